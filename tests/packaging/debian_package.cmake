# Makes the build's Debian package with its CPack configuration and checks it
# as apt would see it: the file name, the control fields, the dependencies
# computed from what the binary links, the files, the packed program at work,
# and lintian's word on it: no error and no warning, down to the pedantic
# ones. The packed program carries no .comment section either (lintian only
# informs of one).
#   cmake -DBUILD_DIR=<dir> -DWORK=<dir> -DPACKAGE_VERSION=<version> -DOBJDUMP=<objdump>
#         -P debian_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${out}")
endif()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(deb ${WORK}/telgen_${PACKAGE_VERSION}_${arch}.deb)
if(NOT EXISTS ${deb})
  file(GLOB made ${WORK}/*.deb)
  message(FATAL_ERROR "no ${deb}; cpack made ${made}")
endif()

function(field name out)
  execute_process(COMMAND dpkg-deb --field ${deb} ${name} OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
foreach(pair "Package=telgen" "Version=${PACKAGE_VERSION}" "Architecture=${arch}")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 expected)
  field(${name} value)
  if(NOT value STREQUAL expected)
    message(FATAL_ERROR "${deb}: ${name} is \"${value}\", not \"${expected}\"")
  endif()
endforeach()

# The files, with the owners and modes a package gives them.
execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE listing)
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(files "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " +" ";" columns "${line}")
  list(GET columns 0 mode)
  list(GET columns 1 owner)
  list(GET columns -1 path)
  if(NOT owner STREQUAL "root/root")
    message(FATAL_ERROR "${deb}: ${path} belongs to ${owner}")
  endif()
  if(NOT mode MATCHES "^d")
    list(APPEND files "${mode} ${path}")
  endif()
endforeach()
set(expected "-rwxr-xr-x ./usr/bin/telgen" "-rw-r--r-- ./usr/share/man/man1/telgen.1.gz"
             "-rw-r--r-- ./usr/share/doc/telgen/copyright"
             "-rw-r--r-- ./usr/share/doc/telgen/changelog.gz")

# Depends, read off the program by dpkg-shlibdeps: nothing for a static
# program, the C library at least for one that loads shared libraries.
set(root ${WORK}/root)
execute_process(COMMAND dpkg-deb --extract ${deb} ${root} RESULT_VARIABLE status)
execute_process(COMMAND file -b ${root}/usr/bin/telgen OUTPUT_VARIABLE kind)
if(kind MATCHES "statically linked|static-pie linked")
  set(static ON)
else()
  set(static OFF)
endif()
field(Depends depends)
if(static)
  if(NOT depends STREQUAL "")
    message(FATAL_ERROR "${deb}: a static telgen, yet Depends: ${depends}")
  endif()
elseif(NOT depends MATCHES "(^|, )libc6 \\(>= [0-9.]+\\)")
  message(FATAL_ERROR "${deb}: telgen is ${kind}, yet Depends: \"${depends}\"")
endif()
if(NOT kind MATCHES ", stripped")
  message(FATAL_ERROR "${deb}: the packed telgen is not stripped: ${kind}")
endif()

if(static)
  list(APPEND expected "-rw-r--r-- ./usr/share/lintian/overrides/telgen")
endif()
telgen_check_entries("${deb}" "${files}" "${expected}")

execute_process(COMMAND ${OBJDUMP} -h ${root}/usr/bin/telgen OUTPUT_VARIABLE sections
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR sections MATCHES " \\.comment ")
  message(FATAL_ERROR "${deb}: the packed telgen has a .comment section, or objdump failed:\n"
                      "${sections}")
endif()

telgen_check_run(${root}/usr/bin/telgen ${WORK}/run)

find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is missing (scripts/install-deps package)")
endif()
execute_process(COMMAND ${LINTIAN} --pedantic ${deb} OUTPUT_VARIABLE verdict ERROR_VARIABLE errors)
if(verdict MATCHES "(^|\n)[EW]: " OR errors MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian --pedantic on ${deb}:\n${verdict}${errors}")
endif()
file(REMOVE_RECURSE ${WORK})
