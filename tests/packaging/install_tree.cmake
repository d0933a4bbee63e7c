# Installs a build into a new prefix and checks what lands there: nothing but
# the program (on Linux also its manual page, the source page compressed, and
# the licence and change log; on Windows the README and the licence), and the
# installed program works from a directory of its own. Then the README's
# removal, by the manifest, takes away all that the install made.
#   cmake -DBUILD_DIR=<dir> -DWORK=<dir> -DEXPECTED=<files> -DPROGRAM=<path>
#         -DMANUAL_SOURCE=<page> [-DEMULATOR=<command>] -P install_tree.cmake
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# The default component alone is everything, under a manifest of its own: the
# build's install_manifest.txt is the user's.
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                        --component Unspecified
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

# The prefix and every directory in it were made by the install; the work
# directory above it was not.
set(manifest ${BUILD_DIR}/install_manifest_Unspecified.txt)
execute_process(COMMAND xargs -d "\n" rm -d -- INPUT_FILE ${manifest} RESULT_VARIABLE status
                ERROR_VARIABLE err)
file(GLOB_RECURSE left LIST_DIRECTORIES true ${prefix}/*)
if(NOT status EQUAL 0 OR EXISTS ${prefix} OR NOT IS_DIRECTORY ${WORK})
  file(READ ${manifest} listed)
  message(FATAL_ERROR "removing what ${manifest} lists: ${err}left ${left} (${prefix});"
                      " it lists\n${listed}")
endif()
file(REMOVE ${manifest})
file(REMOVE_RECURSE ${WORK})
