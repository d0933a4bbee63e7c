# Copies the sources to two directories of different names and lengths,
# builds telgen in each with this build's settings, and fails unless the two
# executables are byte for byte the same. A build of telgen alone, as
# scripts/run makes it, must also install.
#   cmake -DSOURCE_DIR=<dir> -DWORK=<dir> -DGENERATOR=<generator> -DSETTINGS=<initial cache>
#         -DPROGRAM=<src/telgen> -P reproducible_build.cmake
file(REMOVE_RECURSE ${WORK})
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/* ${SOURCE_DIR}/.*)
list(REMOVE_ITEM entries build .git)

file(READ ${SETTINGS} settings)
set(programs "")
set(builds "")
foreach(tree a/telgen second-tree/telgen-sources)
  set(source ${WORK}/${tree})
  set(build ${WORK}/${tree}-build)
  file(MAKE_DIRECTORY ${source})
  foreach(entry IN LISTS entries)
    file(COPY ${SOURCE_DIR}/${entry} DESTINATION ${source})
  endforeach()
  # A toolchain file of the sources is taken from the copy.
  string(REPLACE "${SOURCE_DIR}/" "${source}/" tree_settings "${settings}")
  file(WRITE ${build}-settings.cmake "${tree_settings}")

  execute_process(COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} -C ${build}-settings.cmake -S ${source}
                          -B ${build}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target telgen
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building telgen in ${build} failed:\n${out}")
  endif()
  list(APPEND programs ${build}/${PROGRAM})
  list(APPEND builds ${build})
endforeach()

list(GET programs 0 first)
list(GET programs 1 second)
execute_process(COMMAND cmp ${first} ${second} RESULT_VARIABLE differ OUTPUT_VARIABLE where
                ERROR_VARIABLE where)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "two builds of the same sources differ: ${where}")
endif()

list(GET builds 0 build)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${WORK}/prefix
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a build of telgen alone does not install:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
