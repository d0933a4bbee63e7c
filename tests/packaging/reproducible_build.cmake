# Copies the sources to a directory of another name and length, builds telgen
# there with this build's settings, in a build directory beside the copy (a
# preset's lies inside the sources), and fails unless the executable is byte
# for byte this build's. A build of telgen alone, as scripts/run makes it,
# must also install.
#   cmake -DSOURCE_DIR=<dir> -DBUILD_DIR=<this build> -DWORK=<dir> -DGENERATOR=<generator>
#         -DSETTINGS=<initial cache> -DPROGRAM=<src/telgen> -P reproducible_build.cmake
file(REMOVE_RECURSE ${WORK})
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/* ${SOURCE_DIR}/.*)
list(REMOVE_ITEM entries build .git)

file(READ ${SETTINGS} settings)
set(source ${WORK}/second-tree/telgen-sources)
set(build ${source}-build)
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

execute_process(COMMAND cmp ${BUILD_DIR}/${PROGRAM} ${build}/${PROGRAM} RESULT_VARIABLE differ
                OUTPUT_VARIABLE where ERROR_VARIABLE where)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "two builds of the same sources differ: ${where}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${WORK}/prefix
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a build of telgen alone does not install:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
