# 64-bit IBM Z Linux, big-endian; its programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TELGEN_TRIPLE s390x-linux-gnu)
# Debian's name for the architecture's library directory.
set(TELGEN_MULTIARCH s390x-linux-gnu)
set(TELGEN_EMULATOR qemu-s390x-static)
# The cross toolchain's ld links: LLVM's linker of Debian 12 has no s390x.
# Statically linked, Debian's GoogleTest brings in the C library's getaddrinfo
# (for streaming results to a socket), which GNU ld warns of in every static
# program: the test programs link the C library dynamically, and the emulator
# loads it from the cross toolchain's.
set(TELGEN_TARGET_LIBRARIES /usr/${TELGEN_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
