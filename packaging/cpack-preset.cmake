# A package preset packs build/<telgen_preset>, so that `cpack --preset` works
# before any build: a build that is not there is configured first with the
# program alone (as scripts/run does it), and telgen is brought up to date.
# The generator is set last, once the build is there: a stop before then leaves
# cpack no generator to run, and so no error of its own to print after this
# file's.
set(CPACK_GENERATOR "")
get_filename_component(telgen_source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(telgen_build ${telgen_source}/build/${telgen_preset})
set(telgen_log ${telgen_source}/build/cpack-${telgen_preset}.log)
if(telgen_preset STREQUAL "windows")
  set(telgen_generator ZIP)
  set(telgen_packages windows)
  set(telgen_tools i686-w64-mingw32-gcc-posix i686-w64-mingw32-g++-posix ninja)
else()
  set(telgen_generator DEB)
  set(telgen_packages package)
  set(telgen_tools cc c++ ninja dpkg-shlibdeps)
endif()
string(CONCAT telgen_mend "to install what it needs, run as root (for instance with su or sudo): "
       "${telgen_source}/scripts/install-deps ${telgen_packages}")

# A missing compiler shows in the build's log only among CMake's advice.
set(telgen_missing "")
foreach(tool IN LISTS telgen_tools)
  unset(telgen_tool)
  find_program(telgen_tool ${tool} NO_CACHE)
  if(NOT telgen_tool)
    list(APPEND telgen_missing ${tool})
  endif()
endforeach()
if(telgen_missing)
  list(JOIN telgen_missing ", " telgen_missing)
  message(FATAL_ERROR "cpack: ${telgen_missing} not found, so build/${telgen_preset} cannot be "
                      "made; ${telgen_mend}")
endif()

# A step that fails shows its log from the first error on, and <advice>.
function(telgen_step what advice)
  execute_process(COMMAND ${ARGN} OUTPUT_FILE ${telgen_log} ERROR_FILE ${telgen_log}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(READ ${telgen_log} log)
    set(line "(\n[^\n]*)?")
    string(REGEX MATCH "(CMake Error|FAILED:)[^\n]*${line}${line}${line}${line}${line}${line}${line}"
           excerpt "${log}")
    if(excerpt STREQUAL "")
      string(REGEX MATCH "[^\n]*${line}${line}${line}${line}\n?$" excerpt "${log}")
    endif()
    message(FATAL_ERROR "cpack: ${what} failed (${telgen_log}):\n${excerpt}\n${advice}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${telgen_source}/build)
if(NOT EXISTS ${telgen_build}/CPackConfig.cmake)
  message(STATUS "cpack: configuring build/${telgen_preset} for telgen alone")
  telgen_step("configuring build/${telgen_preset}" "If a package is missing, ${telgen_mend}"
              ${CMAKE_COMMAND} -S ${telgen_source} --preset ${telgen_preset} -DTELGEN_TESTS=OFF
              -DTELGEN_BENCHMARKS=OFF)
endif()
telgen_step("building telgen in build/${telgen_preset}" "" ${CMAKE_COMMAND} --build ${telgen_build}
            --target telgen)
include(${telgen_build}/CPackConfig.cmake)
set(CPACK_GENERATOR ${telgen_generator})
