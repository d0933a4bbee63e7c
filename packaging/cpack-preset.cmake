# A package preset packs build/<telgen_preset>, so that `cpack --preset` works
# before any build: a build that is not there is configured first with the
# program alone (as scripts/run does it), and telgen is brought up to date.
get_filename_component(telgen_source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(telgen_build ${telgen_source}/build/${telgen_preset})
set(telgen_log ${telgen_source}/build/cpack-${telgen_preset}.log)
if(telgen_preset STREQUAL "windows")
  set(telgen_packages windows)
else()
  set(telgen_packages package)
endif()

function(telgen_step what)
  execute_process(COMMAND ${ARGN} OUTPUT_FILE ${telgen_log} ERROR_FILE ${telgen_log}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(READ ${telgen_log} log)
    string(REGEX MATCH "[^\n]*(\n[^\n]*)?(\n[^\n]*)?(\n[^\n]*)?(\n[^\n]*)?\n?$" tail "${log}")
    message(FATAL_ERROR "cpack: ${what} failed (${telgen_log}):\n${tail}\n"
                        "What it needs is installed, as root, by: "
                        "scripts/install-deps ${telgen_packages}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${telgen_source}/build)
if(NOT EXISTS ${telgen_build}/CPackConfig.cmake)
  message(STATUS "cpack: configuring build/${telgen_preset} for telgen alone")
  telgen_step("configuring build/${telgen_preset}" ${CMAKE_COMMAND} -S ${telgen_source}
              --preset ${telgen_preset} -DTELGEN_TESTS=OFF -DTELGEN_BENCHMARKS=OFF)
endif()
telgen_step("building telgen in build/${telgen_preset}" ${CMAKE_COMMAND} --build ${telgen_build}
            --target telgen)
include(${telgen_build}/CPackConfig.cmake)
