# Loaded by CPack before it packs: the .deb's time stamps are the commit's
# (CPack takes them from SOURCE_DATE_EPOCH) unless one was given, from a
# git checkout or from the source archive, which carries the commit's time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND sh ${CPACK_VANTO_SOURCE_DIR}/release/source-date.sh ${CPACK_VANTO_SOURCE_DIR}
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(status EQUAL 0 AND NOT epoch STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()
