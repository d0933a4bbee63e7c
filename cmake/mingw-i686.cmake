# Cross-compiles the 32-bit Windows build with Debian's MinGW-w64 compiler and
# runs what it builds through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TELGEN_MINGW_TRIPLE i686-w64-mingw32)
# The -posix compilers: the win32 thread model has no std::mutex, which
# GoogleTest needs.
set(CMAKE_C_COMPILER ${TELGEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELGEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TELGEN_MINGW_TRIPLE}-windres)
include(${CMAKE_CURRENT_LIST_DIR}/required-tools.cmake)
telgen_require_program(windows ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})

set(CMAKE_FIND_ROOT_PATH /usr/${TELGEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's run time linked in, so an executable needs no DLL beyond
# Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
