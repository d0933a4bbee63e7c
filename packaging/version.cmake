# telgen_package_version(<out>): the version that the packages carry. A
# release is the commit that gave CHANGELOG.md its version's heading
# ("## 1.0.0 (<day>)") with nothing left under "Unreleased", and carries
# PROJECT_VERSION. Any other build says how far it is from that release, as
# `git describe` does from a tag: <version>+<commits since>.g<commit>, with
# ".dirty" when the work tree has changes not committed. A "+" sorts it after
# the release, and before the next, in Debian's order. Outside a git checkout
# a CHANGELOG.md with items under "Unreleased" gives <version>+unreleased.
function(telgen_package_version out)
  set(changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  file(STRINGS ${changelog} lines)
  set(section "")
  set(unreleased OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      set(section "${line}")
    elseif(section STREQUAL "## Unreleased" AND line MATCHES "^- ")
      set(unreleased ON)
    endif()
  endforeach()

  # The sources are a checkout of their own, not files inside another one's
  # tree (git refuses one of another owner: that is no checkout either).
  find_package(Git QUIET)
  set(in_git OFF)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE status
                    OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH ${PROJECT_SOURCE_DIR} source)
    if(status EQUAL 0 AND EXISTS "${top}")
      file(REAL_PATH "${top}" top)
      if(top STREQUAL source)
        set(in_git ON)
      endif()
    endif()
  endif()
  if(NOT in_git)
    if(unreleased)
      set(${out} ${PROJECT_VERSION}+unreleased PARENT_SCOPE)
    else()
      set(${out} ${PROJECT_VERSION} PARENT_SCOPE)
    endif()
    return()
  endif()

  # A commit, a checkout or a reset moves HEAD and writes its log: configure
  # again then.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path logs/HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE head_log
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(head_log "${head_log}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  if(EXISTS "${head_log}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
  endif()

  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE commit
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%H "-S## ${PROJECT_VERSION} ("
                          -- CHANGELOG.md
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE release
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(since unreleased)
  if(NOT release STREQUAL "")
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count ${release}..HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE since
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE changes
                  COMMAND_ERROR_IS_FATAL ANY)
  set(dirty "")
  if(NOT changes STREQUAL "")
    set(dirty .dirty)
  endif()
  if(since STREQUAL "0" AND dirty STREQUAL "" AND NOT unreleased)
    set(${out} ${PROJECT_VERSION} PARENT_SCOPE)
  else()
    set(${out} ${PROJECT_VERSION}+${since}.g${commit}${dirty} PARENT_SCOPE)
  endif()
endfunction()
