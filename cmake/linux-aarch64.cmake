# 64-bit Arm Linux, little-endian; its programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TELGEN_TRIPLE aarch64-linux-gnu)
# Debian's name for the architecture's library directory.
set(TELGEN_MULTIARCH aarch64-linux-gnu)
set(TELGEN_EMULATOR qemu-aarch64-static)
# LLVM's linker, which links a test program faster than the cross toolchain's
# ld.
set(TELGEN_LINKER lld)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
