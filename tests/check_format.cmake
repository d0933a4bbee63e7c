# Fails when a C or C++ file git tracks differs from what clang-format makes of
# it with the project's .clang-format, and names those files. The version is
# pinned, as versions lay some code out differently: Debian 12's
# clang-format-14 (scripts/install-deps test). Outside a git checkout there is
# no list of tracked files, and the check is skipped.
#   cmake -DSOURCE_DIR=<the sources> -P check_format.cmake
# The test passes this line to CTest as its skip.
set(skip "format check skipped:")
find_program(GIT git)
if(NOT GIT)
  message("${skip} no git to list the tracked files")
  return()
endif()
execute_process(COMMAND ${GIT} ls-files -- *.c *.cc *.cpp *.cxx *.h *.hh *.hpp
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE listed
                ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message("${skip} ${SOURCE_DIR} is not a git checkout: ${error}")
  return()
endif()
string(REPLACE "\n" ";" listed "${listed}")
set(files "")
foreach(file IN LISTS listed)
  if(EXISTS ${SOURCE_DIR}/${file})  # a deletion not yet committed is tracked still
    list(APPEND files ${file})
  endif()
endforeach()
if(NOT files)
  message("${skip} git tracks no C or C++ file in ${SOURCE_DIR}")
  return()
endif()
find_program(CLANG_FORMAT clang-format-14)
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format-14 is missing (Debian's clang-format-14; "
                      "scripts/install-deps test)")
endif()

# --dry-run --Werror: an error for each place that would change, and no file
# written.
execute_process(COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${files}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status ERROR_VARIABLE report)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error: code should be clang-formatted" places
               "${report}")
  set(differing "")
  foreach(place IN LISTS places)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" file "${place}")
    list(APPEND differing ${file})
  endforeach()
  list(REMOVE_DUPLICATES differing)
  if(differing)
    list(JOIN differing "\n  " differing)
    message(FATAL_ERROR "these files differ from what ${CLANG_FORMAT} makes of them "
                        "(clang-format-14 -i <file> formats one):\n  ${differing}")
  endif()
  message(FATAL_ERROR "${CLANG_FORMAT} failed (status ${status}):\n${report}")
endif()
list(LENGTH files count)
message("${count} files as clang-format lays them out")
