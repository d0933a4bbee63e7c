# 64-bit IBM Z Linux, big-endian; its programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TELGEN_TRIPLE s390x-linux-gnu)
# Debian's name for the architecture's library directory.
set(TELGEN_MULTIARCH s390x-linux-gnu)
set(TELGEN_EMULATOR qemu-s390x-static)
# The cross toolchain's ld links: LLVM's linker of Debian 12 has no s390x.
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
