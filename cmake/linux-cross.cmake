# Shared part of the Linux cross builds: clang for TELGEN_TRIPLE, with the
# C and C++ libraries, linker and binary tools of Debian's cross toolchain for
# it, everything linked statically, and TELGEN_EMULATOR (a qemu-user program)
# to run what is built, unless the host runs it itself. (clang builds the test
# programs faster than the cross GCC.)
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TELGEN_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${TELGEN_TRIPLE})
set(CMAKE_OBJCOPY ${TELGEN_TRIPLE}-objcopy CACHE FILEPATH "objcopy for the target")
# clang finds the target's libraries and linker through the cross GCC.
include(${CMAKE_CURRENT_LIST_DIR}/required-tools.cmake)
telgen_require_program(cross clang clang++ ${TELGEN_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TELGEN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the emulator then needs no target libraries. TELGEN_LINKER, where
# the target file names one, is the linker clang is told to use. Where the
# target file sets TELGEN_TARGET_LIBRARIES, programs but those that are shipped
# (TELGEN_STATIC_EXECUTABLE) link the target's C library dynamically, and the
# emulator finds its libraries there.
if(TELGEN_TARGET_LIBRARIES)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "")
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
if(TELGEN_LINKER)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -fuse-ld=${TELGEN_LINKER}")
endif()

if(TELGEN_EMULATOR)
  find_program(TELGEN_EMULATOR_PATH ${TELGEN_EMULATOR})
  if(NOT TELGEN_EMULATOR_PATH)
    telgen_missing(${TELGEN_EMULATOR} cross)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TELGEN_EMULATOR_PATH})
  if(TELGEN_TARGET_LIBRARIES)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L ${TELGEN_TARGET_LIBRARIES})
  endif()
endif()
