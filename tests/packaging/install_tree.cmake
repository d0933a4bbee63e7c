# Installs a build into a new prefix and checks what lands there: nothing but
# the program (on Linux also its manual page, the source page compressed, and
# the licence and change log; on Windows the README and the licence), and the
# installed program works from a directory of its own.
#   cmake -DBUILD_DIR=<dir> -DWORK=<dir> -DEXPECTED=<files> -DPROGRAM=<path>
#         -DMANUAL_SOURCE=<page> [-DEMULATOR=<command>] -P install_tree.cmake
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${out}")
endif()

file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
telgen_check_entries("the install prefix" "${installed}" "${EXPECTED}")

if(MANUAL_SOURCE)
  execute_process(COMMAND gzip -dc ${prefix}/share/man/man1/telgen.1.gz
                  OUTPUT_FILE ${WORK}/telgen.1 RESULT_VARIABLE status)
  file(SHA256 ${WORK}/telgen.1 unpacked)
  file(SHA256 ${MANUAL_SOURCE} source)
  if(NOT status EQUAL 0 OR NOT unpacked STREQUAL source)
    message(FATAL_ERROR "the installed manual page is not ${MANUAL_SOURCE}, compressed")
  endif()
endif()

telgen_check_run(${prefix}/${PROGRAM} ${WORK}/run ${EMULATOR})
file(REMOVE_RECURSE ${WORK})
