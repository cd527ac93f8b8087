# The one LLVM (clang, lld and its tools, compiler-rt) that builds the DOS
# program, the page's module and the fuzzers. scripts/install-deps.sh reads
# this line for the packages' names; the toolchain files include it.
set(VANTO_LLVM_VERSION 14)
