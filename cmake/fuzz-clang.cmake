# The fuzzers: the host's own system, built by the project's LLVM, whose
# clang brings libFuzzer and the sanitizers' runtimes.
include(${CMAKE_CURRENT_LIST_DIR}/llvm-version.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/require.cmake)
vanto_require_compiler(clang++-${VANTO_LLVM_VERSION})
set(CMAKE_CXX_COMPILER clang++-${VANTO_LLVM_VERSION})
