# The version that the packages carry (packaging/version.cmake), worked out
# for a small project of its own: without git, then as a git checkout before
# its release, at the release, with changes not committed, and after it.
#   cmake -DWORK=<dir> -DVERSION_SCRIPT=<version.cmake> -P package_version.cmake
include(${VERSION_SCRIPT})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(PROJECT_SOURCE_DIR ${WORK})
set(PROJECT_VERSION 2.1.0)

# Nothing of the user's git configuration (signing, hooks, a default branch).
set(ENV{GIT_CONFIG_GLOBAL} /dev/null)
set(ENV{GIT_CONFIG_NOSYSTEM} 1)
foreach(who AUTHOR COMMITTER)
  set(ENV{GIT_${who}_NAME} telgen)
  set(ENV{GIT_${who}_EMAIL} telgen@users.noreply.invalid)
endforeach()

function(changelog unreleased release_heading)
  set(text "# Changelog\n\n## Unreleased\n\n")
  if(unreleased)
    string(APPEND text "- ${unreleased}\n\n")
  endif()
  if(release_heading)
    string(APPEND text "## ${release_heading}\n\n- The second release.\n\n")
  endif()
  string(APPEND text "## 2.0.0 (2026-06-01)\n\n- The first release.\n")
  file(WRITE ${WORK}/CHANGELOG.md "${text}")
endfunction()

function(git)
  execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN} WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ${ARGN}: ${err}")
  endif()
  set(git_out "${out}" PARENT_SCOPE)
endfunction()

function(expect what expected)
  telgen_package_version(version)
  if(NOT version STREQUAL expected)
    message(FATAL_ERROR "${what}: the version is \"${version}\", not \"${expected}\"")
  endif()
endfunction()

# Without git, only CHANGELOG.md tells.
changelog("" "2.1.0 (2027-01-01)")
expect("a source tree of the release" 2.1.0)
changelog("A change." "2.1.0 (2027-01-01)")
expect("a source tree with a change not released" 2.1.0+unreleased)

find_package(Git QUIET)
if(NOT GIT_FOUND)
  message("SKIPPED: git is missing, so the versions of a checkout are not worked out")
  return()
endif()
git(init -q)
changelog("A change." "")
git(add CHANGELOG.md)
git(commit -q -m "Before the release")
git(rev-parse --short HEAD)
expect("a checkout before its version's release" 2.1.0+unreleased.g${git_out})

changelog("" "2.1.0 (2027-01-01)")
git(commit -q -a -m "Release 2.1.0")
expect("the release" 2.1.0)
git(rev-parse --short HEAD)
changelog("" "2.1.0 (2027-01-02)")
expect("the release with a change not committed" 2.1.0+0.g${git_out}.dirty)

# A later fix of the release's day leaves the release where it was.
git(commit -q -a -m "The day of the release")
changelog("A change." "2.1.0 (2027-01-02)")
git(commit -q -a -m "A change")
git(rev-parse --short HEAD)
expect("two commits after the release" 2.1.0+2.g${git_out})
file(REMOVE_RECURSE ${WORK})
