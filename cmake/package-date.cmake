# Loaded by CPack before it packs: the .deb's time stamps are the commit's
# (CPack takes them from SOURCE_DATE_EPOCH) unless one was given; outside
# a git checkout they are the time of packing.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND git -C ${CPACK_VANTO_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND NOT epoch STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()
