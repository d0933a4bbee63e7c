# Makes the Windows zip with the build's CPack configuration and checks that it
# holds telgen.exe as built, the README for Windows and the licence, in one
# folder, and nothing else; and that the README is a Windows user's: CR LF line
# ends, how to run telgen and read its status there, the table of statuses of
# <exit-status.tsv>, and nothing that only a checkout has.
#   cmake -DBUILD_DIR=<dir> -DWORK=<dir> -DPACKAGE_VERSION=<version>
#         -DPROGRAM=<telgen.exe> -DREADME=<the build's README.txt> -DLICENSE=<LICENSE>
#         -DSTATUSES=<exit-status.tsv> -P windows_zip.cmake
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
                     "${folder}/telgen.exe;${folder}/README.txt;${folder}/LICENSE")
foreach(pair "telgen.exe=${PROGRAM}" "README.txt=${README}" "LICENSE=${LICENSE}")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 original)
  file(SHA256 ${unpacked}/${folder}/${name} packed)
  file(SHA256 ${original} expected)
  if(NOT packed STREQUAL expected)
    message(FATAL_ERROR "${zip}: ${name} is not ${original}")
  endif()
endforeach()

set(readme_file ${unpacked}/${folder}/README.txt)
# Every line ends with CR LF, and no CR stands elsewhere: read as bytes, for
# file(READ) reads a CR LF as LF.
file(READ ${readme_file} bytes HEX)
string(REGEX REPLACE "(..)" " \\1" bytes "${bytes}")
string(REPLACE " 0d 0a" "" bare "${bytes}")
if(bare MATCHES " 0[ad]" OR NOT bytes MATCHES " 0d 0a$")
  message(FATAL_ERROR "${readme_file} has a line that does not end with CR LF")
endif()
file(READ ${readme_file} lines)
string(REPEAT "[^\n]" 79 wide)
if(lines MATCHES "(^|\n)(${wide}[^\n]*)")
  message(FATAL_ERROR "${readme_file}: a line wider than 78 columns: ${CMAKE_MATCH_2}")
endif()
foreach(needed "telephone.txt" "telephon2.txt" "start /wait telgen.exe" "echo %errorlevel%"
               "$LASTEXITCODE" "current directory")
  string(FIND "${lines}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${readme_file} does not say ${needed}")
  endif()
endforeach()
foreach(unwanted "scripts/" "docs/" ".md" "su -c" "sudo" "cmake")
  string(FIND "${lines}" "${unwanted}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${readme_file} speaks of ${unwanted}, which a Windows user has not")
  endif()
endforeach()
# Each status with its meaning, in the README's words, blanks and line breaks
# as one blank.
string(REGEX REPLACE "[ \n]+" " " words " ${lines} ")
file(STRINGS ${STATUSES} rows REGEX "^[0-9]+\t")
if(NOT rows)
  message(FATAL_ERROR "${STATUSES} lists no status")
endif()
foreach(row IN LISTS rows)
  string(REPLACE "\t" " " row "${row}")
  string(FIND "${words}" " ${row} " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${readme_file} does not give the status \"${row}\" of ${STATUSES}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
