# The page's WebAssembly module: clang for wasm32-wasi, with Debian's WASI
# headers and libc++ (header-only parts) and wasi-libc for memcpy and the
# like. No WASI call is used, so the module imports nothing.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

include(${CMAKE_CURRENT_LIST_DIR}/llvm-version.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/require.cmake)
set(llvm ${VANTO_LLVM_VERSION})
vanto_require_compiler(clang++-${llvm})
set(CMAKE_CXX_COMPILER clang++-${llvm})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# GNU ar cannot index WebAssembly objects, and wasm-ld wants the index.
set(CMAKE_AR llvm-ar-${llvm})
set(CMAKE_RANLIB llvm-ranlib-${llvm})
# The module is embedded in the page, whose size is bounded: the smallest
# code, optimised across the core and the module together.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti -fno-threadsafe-statics -flto")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "Flags of the MinSizeRel build")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-flto -Oz -nostartfiles -Wl,--no-entry -Wl,--strip-all")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(VANTO_WEB ON CACHE BOOL "Build the page" FORCE)
