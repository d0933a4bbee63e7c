# The hardening that a distribution's build flags give a package
# (TELGEN_HARDENING), for the code of src/ and the telgen executable. Included
# by src/CMakeLists.txt before its libraries, so that the options reach every
# object telgen is linked from; the test programs' own sources go without.
#
# On Linux, each where the compiler and the linker take it for the target:
# the stack protector (strong), stack-clash probes, Intel CET marks on x86,
# position-independent code, and full RELRO; _FORTIFY_SOURCE where the build
# optimises (glibc warns of it otherwise). The Windows build is linked with
# ASLR and DEP.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# telgen_harden_compiling(<flag>): compiles with <flag> where the compiler
# takes it for the target without a word (-Werror: GCC only warns of a stack
# protector that the target lacks, as for PA-RISC and Alpha, and clang 14 of
# stack-clash probes it ignores outside x86 and s390x).
function(telgen_harden_compiling flag)
  string(MAKE_C_IDENTIFIER "telgen_compiles${flag}" taken)
  set(CMAKE_REQUIRED_FLAGS -Werror)
  check_cxx_compiler_flag(${flag} ${taken})
  if(${taken})
    add_compile_options(${flag})
  endif()
endfunction()

# telgen_harden_linking(<target> <flag>): links <target> with <flag> where
# the linker takes it.
function(telgen_harden_linking target flag)
  string(MAKE_C_IDENTIFIER "telgen_links${flag}" taken)
  set(CMAKE_REQUIRED_FLAGS -Werror)
  check_linker_flag(CXX "${flag}" ${taken})
  if(${taken})
    target_link_options(${target} PRIVATE ${flag})
  endif()
endfunction()

if(TELGEN_HARDENING AND NOT WIN32)
  telgen_harden_compiling(-fstack-protector-strong)
  telgen_harden_compiling(-fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
    telgen_harden_compiling(-fcf-protection)
  endif()
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # -fPIE, not POSITION_INDEPENDENT_CODE, which compiles a static library
  # with -fPIC: these libraries go only into executables, and code for a
  # shared library reaches thread-local data through the general-dynamic
  # model and cannot inline a global function that another module might
  # replace.
  telgen_harden_compiling(-fPIE)

  # A static PIE needs the C library's start file for it, which Debian 12
  # has for x86-64, i686 and aarch64 but not for s390x: there telgen is
  # linked static at a fixed address. The check runs what it links (in the
  # emulator where there is one): lld 14's static PIE for i686 jumps to main
  # unrelocated, so where the build's linker fails it, GNU ld is tried.
  # telgen_static_pie_linker: build (the build's linker), bfd or none.
  if(TELGEN_STATIC_EXECUTABLE AND NOT DEFINED CACHE{telgen_static_pie_linker})
    set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/telgen_static_pie)
    file(WRITE ${dir}/main.c "int main(void) { return 0; }\n")
    set(linker none)
    foreach(candidate build bfd)
      set(options -static-pie)
      if(candidate STREQUAL "bfd")
        list(APPEND options -fuse-ld=bfd)
      endif()
      try_compile(linked ${dir}/${candidate} SOURCES ${dir}/main.c COMPILE_DEFINITIONS -fPIE
                  LINK_OPTIONS ${options} COPY_FILE ${dir}/${candidate}.out)
      if(linked)
        execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${dir}/${candidate}.out
                        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
        if(status EQUAL 0)
          set(linker ${candidate})
          break()
        endif()
      endif()
    endforeach()
    set(telgen_static_pie_linker ${linker} CACHE INTERNAL "The linker of a static PIE that runs")
    if(linker STREQUAL "build")
      message(STATUS "telgen: a static PIE")
    elseif(linker STREQUAL "bfd")
      message(STATUS "telgen: a static PIE, linked by GNU ld: the build's linker makes one "
                     "that does not run")
    else()
      message(STATUS "telgen: no static PIE runs here: linked static at a fixed address")
    endif()
  endif()
endif()

# telgen_link_as_shipped(<target>): links the executable <target> as telgen
# is shipped: static where TELGEN_STATIC_EXECUTABLE asks for it, and hardened
# where TELGEN_HARDENING does.
function(telgen_link_as_shipped target)
  if(NOT TELGEN_HARDENING)
    if(TELGEN_STATIC_EXECUTABLE)
      target_link_options(${target} PRIVATE -static)
    endif()
  elseif(WIN32)
    if(TELGEN_STATIC_EXECUTABLE)
      target_link_options(${target} PRIVATE -static)
    endif()
    target_link_options(${target} PRIVATE -Wl,--dynamicbase -Wl,--nxcompat)
  else()
    if(NOT TELGEN_STATIC_EXECUTABLE)
      telgen_harden_linking(${target} -pie)
    elseif(telgen_static_pie_linker STREQUAL "build")
      target_link_options(${target} PRIVATE -static-pie)
    elseif(telgen_static_pie_linker STREQUAL "bfd")
      target_link_options(${target} PRIVATE -static-pie -fuse-ld=bfd)
    else()
      target_link_options(${target} PRIVATE -static)
    endif()
    telgen_harden_linking(${target} LINKER:-z,relro)
    telgen_harden_linking(${target} LINKER:-z,now)
  endif()
endfunction()
