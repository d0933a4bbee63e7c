# Makes the Windows zip with the build's CPack configuration and checks that it
# holds telgen.exe as built, the README and the licence, in one folder, and
# nothing else.
#   cmake -DBUILD_DIR=<dir> -DWORK=<dir> -DPACKAGE_VERSION=<version>
#         -DPROGRAM=<telgen.exe> -DREADME=<README.md> -DLICENSE=<LICENSE> -P windows_zip.cmake
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND cpack -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(folder telgen-${PACKAGE_VERSION}-win32)
set(zip ${WORK}/${folder}.zip)
if(NOT status EQUAL 0 OR NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack made no ${zip}: ${out}")
endif()

set(unpacked ${WORK}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${unpacked})
file(GLOB_RECURSE entries RELATIVE ${unpacked} ${unpacked}/*)
telgen_check_entries("${zip}" "${entries}"
                     "${folder}/telgen.exe;${folder}/README.md;${folder}/LICENSE")
foreach(pair "telgen.exe=${PROGRAM}" "README.md=${README}" "LICENSE=${LICENSE}")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 original)
  file(SHA256 ${unpacked}/${folder}/${name} packed)
  file(SHA256 ${original} expected)
  if(NOT packed STREQUAL expected)
    message(FATAL_ERROR "${zip}: ${name} is not ${original}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
