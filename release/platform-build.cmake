# Builds one target of another platform's preset in a folder of the release
# build, configured once, with no tests: the programs the release ships are
# made by the same rules as the ones that preset's workflow tests.
# SETTING (NAME=VALUE), when given, is set in the folder's cache.
#   cmake -D SOURCE=.. -D PRESET=.. -D DIR=.. -D TARGET=.. [-D SETTING=..]
#     -P platform-build.cmake
foreach(name SOURCE PRESET DIR TARGET)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "platform-build: ${name} not given")
  endif()
endforeach()
# A tool it lacks is the release's to install.
set(settings -DVANTO_BUILD_TESTS=OFF -DVANTO_INSTALL_WORKFLOW=release)
if(DEFINED SETTING)
  list(APPEND settings -D${SETTING})
endif()
# Configured again when a setting is given, so that a folder configured
# before it was takes it.
if(NOT EXISTS ${DIR}/CMakeCache.txt OR DEFINED SETTING)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} --preset ${PRESET} -B ${DIR} ${settings}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
# The outer build's make may lend its job server to no one here.
set(ENV{MAKEFLAGS} "")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${DIR} --target ${TARGET}
                COMMAND_ERROR_IS_FATAL ANY)
