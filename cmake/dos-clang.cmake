# The DOS program: clang compiles C++20 for 16-bit real mode, lld links it
# with the project's own script, and objcopy makes the flat .COM image of
# it. There is no C library; the program brings its own start-up and DOS
# calls. The code of 16-bit real mode is large (every 32-bit operation has
# a prefix), and a .COM program must stay small: the whole program is
# optimised at once (LTO), which also turns the calls through the file
# operations' interface into direct ones; arguments go in registers, the
# stack is aligned to 4 bytes, -Os gives smaller code here than -Oz, and
# the decoder goes without its fast path (VANTO_SMALL_CODE).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

include(${CMAKE_CURRENT_LIST_DIR}/llvm-version.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/require.cmake)
set(llvm ${VANTO_LLVM_VERSION})
vanto_require_compiler(clang++-${llvm})
set(CMAKE_CXX_COMPILER clang++-${llvm})
set(CMAKE_CXX_COMPILER_TARGET i386-linux-gnu)
# The archive holds LLVM bitcode, which only LLVM's own tools index.
set(CMAKE_AR llvm-ar-${llvm})
set(CMAKE_RANLIB llvm-ranlib-${llvm})
set(CMAKE_OBJCOPY llvm-objcopy-${llvm})
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -mregparm=3 -ffreestanding -fno-exceptions -fno-rtti \
-fno-asynchronous-unwind-tables -fno-stack-protector -fno-pic \
-fno-threadsafe-statics -ffunction-sections -fdata-sections \
-flto -fvisibility=hidden -fwhole-program-vtables -DVANTO_SMALL_CODE")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os -mstack-alignment=4 -DNDEBUG")
# At the link, where LTO decides what to inline, a lower threshold than
# -Os's keeps more small functions called rather than copied, and
# identical functions (the file operations' alike members) are folded.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -fuse-ld=lld -Wl,--gc-sections \
-Wl,--icf=all -Wl,-mllvm,-inline-threshold=20")

# Nothing can be linked and run before the program's own start-up exists.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(VANTO_DOS ON CACHE BOOL "Build the DOS program" FORCE)
