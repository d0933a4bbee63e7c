# 32-bit x86 Linux. An x86-64 kernel runs its programs itself, so they run
# natively (and its x87 unit is the real one), with no emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TELGEN_TRIPLE i686-linux-gnu)
# Debian's name for the architecture's library directory.
set(TELGEN_MULTIARCH i386-linux-gnu)
# LLVM's linker, which links a test program faster than the cross toolchain's
# ld.
set(TELGEN_LINKER lld)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
