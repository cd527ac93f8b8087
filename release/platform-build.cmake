# Builds one target of another platform's preset in a folder of the release
# build, configured once, with no tests: the programs the release ships are
# made by the same rules as the ones that preset's workflow tests.
#   cmake -D SOURCE=.. -D PRESET=.. -D DIR=.. -D TARGET=.. -P platform-build.cmake
foreach(name SOURCE PRESET DIR TARGET)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "platform-build: ${name} not given")
  endif()
endforeach()
if(NOT EXISTS ${DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} --preset ${PRESET} -B ${DIR}
            -DVANTO_BUILD_TESTS=OFF
    COMMAND_ERROR_IS_FATAL ANY)
endif()
# The outer build's make may lend its job server to no one here.
set(ENV{MAKEFLAGS} "")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${DIR} --target ${TARGET}
                COMMAND_ERROR_IS_FATAL ANY)
