# The DOS program: clang compiles C++20 for 16-bit real mode, and GNU ld
# links it with the project's own script into a flat .COM image. There is no
# C library; the program brings its own start-up and DOS calls.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET i386-linux-gnu)
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti \
-fno-asynchronous-unwind-tables -fno-stack-protector -fno-pic \
-fno-threadsafe-statics -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -fuse-ld=bfd -Wl,--gc-sections")

# Nothing can be linked and run before the program's own start-up exists.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(VANTO_DOS ON CACHE BOOL "Build the DOS program" FORCE)
