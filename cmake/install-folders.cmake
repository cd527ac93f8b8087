# Run first by `cmake --install`: notes in RECORD (beside the install
# manifest) each folder that the install is about to make, so that the
# uninstall target takes away those folders again, once empty, and no
# folder that was there before. FOLDERS are the install's destinations,
# relative to the prefix or absolute. A staged install (DESTDIR: CPack's)
# makes nothing on this machine and notes nothing.
#   install(CODE "set(FOLDERS ...) set(RECORD ...)") then install(SCRIPT this)
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(made "")
if(EXISTS "${RECORD}")
  file(STRINGS "${RECORD}" made)
endif()
foreach(folder IN LISTS FOLDERS)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  cmake_path(NORMAL_PATH folder)
  # Every missing folder on the way down is made too (the prefix itself,
  # perhaps); the first one that is there stops the walk.
  while(NOT EXISTS "${folder}" AND NOT IS_SYMLINK "${folder}")
    list(APPEND made "${folder}")
    cmake_path(GET folder PARENT_PATH parent)
    if(parent STREQUAL folder)
      break()
    endif()
    set(folder "${parent}")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" text)
file(WRITE "${RECORD}" "${text}\n")
