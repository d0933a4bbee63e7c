# How the test programs are built, included by tests/CMakeLists.txt, which
# lists the tests. The rules, each setting below naming the one it follows:
#
# 1. What is tested is built as shipped: the libraries of src/ keep the
#    build's level and flags, whatever a test program's own sources get.
# 2. Test code is compiled for a short build, not for a fast run: its own
#    sources are not optimised, each program is one translation unit, and all
#    share one precompiled GoogleTest header.
# 3. Where a program's own code is most of its run, its run comes first: a
#    reference model run over its samples is compiled at -O1 apart from the
#    program's cases, which stay test code (telgen_add_harness); a loop of
#    whole runs is compiled at -O1 with its cases (OPTIMISED_HARNESS); a
#    program of so many whole runs that their speed is its time is compiled
#    and linked as telgen is (AS_SHIPPED).
# 4. Where starting a process costs more than a small test (under an emulator,
#    or a sanitizer's run time), a process is started for a share of a
#    program's cases rather than for each.
# 5. A coverage build counts what the code does, so there every test program
#    is built one way, the plain one: an optimised copy of a shared header
#    function, which the linker may keep, counts other branches.

# GoogleTest's main where it is built here from its sources, set below.
set(telgen_googletest_main "")
if(CMAKE_CROSSCOMPILING)
  # GoogleTest for the target: Debian's own build for its architecture where it
  # is installed (libgtest-dev:<architecture>, a Linux target), with the
  # headers of the same version's sources; otherwise those sources, built with
  # the cross compiler.
  set(TELGEN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(WIN32)
    set(telgen_purpose windows)
  else()
    set(telgen_purpose cross)
  endif()
  if(NOT EXISTS ${TELGEN_GOOGLETEST_SOURCE}/CMakeLists.txt)
    telgen_missing("GoogleTest's sources (${TELGEN_GOOGLETEST_SOURCE})" ${telgen_purpose})
  endif()
  set(prebuilt /usr/lib/${TELGEN_MULTIARCH})
  if(TELGEN_MULTIARCH AND EXISTS ${prebuilt}/libgtest.a AND EXISTS ${prebuilt}/libgtest_main.a)
    message(STATUS "GoogleTest: Debian's build in ${prebuilt}")
    add_library(GTest::gtest STATIC IMPORTED)
    set_target_properties(
      GTest::gtest PROPERTIES IMPORTED_LOCATION ${prebuilt}/libgtest.a
                              INTERFACE_INCLUDE_DIRECTORIES
                              ${TELGEN_GOOGLETEST_SOURCE}/googletest/include
                              INTERFACE_LINK_OPTIONS -pthread)
    add_library(GTest::gtest_main STATIC IMPORTED)
    set_target_properties(GTest::gtest_main PROPERTIES IMPORTED_LOCATION ${prebuilt}/libgtest_main.a
                                                       INTERFACE_LINK_LIBRARIES GTest::gtest)
  else()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${TELGEN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                     SYSTEM)
    foreach(target gtest gtest_main)
      if(NOT TARGET GTest::${target})
        add_library(GTest::${target} ALIAS ${target})
      endif()
    endforeach()
    # GoogleTest is not what is tested (rule 1 is not for it), and little of a
    # case's run is its own: -Og, the level that GCC compiles it fastest at
    # (-O0's bigger code takes longer). Its main is compiled as a test source
    # (below), sharing their header.
    target_compile_options(gtest PRIVATE -Og)
    set(telgen_googletest_main gtest_main)
  endif()
  # The tests run in the emulator, which may need to set itself up first.
  set(telgen_discovery_timeout 120)
  if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
                 ${PROJECT_SOURCE_DIR}/tests/prepare-wine.cmake)
  endif()
else()
  find_package(GTest)
  if(NOT GTest_FOUND)
    telgen_missing("GoogleTest, which the tests need," test
                   "or configure telgen alone, with -DTELGEN_TESTS=OFF")
  endif()
  set(telgen_discovery_timeout 5)
endif()
include(GoogleTest)

if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(telgen_sanitized ON)
else()
  set(telgen_sanitized OFF)
endif()
# The tests that look at the C library's own heap run only where it is the
# host's glibc with nothing in front of it: not under a sanitizer, which brings
# its own allocator, and not in an emulator or on Windows.
if(telgen_sanitized OR CMAKE_CROSSCOMPILING OR WIN32)
  set(telgen_host_heap OFF)
else()
  set(telgen_host_heap ON)
endif()

# Rule 4: under an emulator or a sanitizer each test program runs as a few
# CTest tests, each a share of its cases (GoogleTest's sharding) in one
# process; a failing share's output names the case. Elsewhere each case is a
# CTest test.
if(CMAKE_CROSSCOMPILING_EMULATOR OR telgen_sanitized)
  set(telgen_shards 4)
else()
  set(telgen_shards 0)
endif()

# The emulator that runs the build's programs here, for the tests that start
# one of them: its words as string literals, none where the host runs them
# itself. A Windows test program starts Windows programs itself, inside Wine.
set(telgen_emulator_literals "")
if(NOT WIN32)
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND telgen_emulator_literals "\"${word}\",")
  endforeach()
endif()

# Rule 2: GoogleTest's header, which is most of what a test source parses, is
# precompiled once for all the test programs. A precompiled header serves only
# sources compiled with the macros and options it was made with, so every test
# program is compiled as the platform layer's users are (its
# _FILE_OFFSET_BITS), the definitions that differ between the programs stay
# out of it, and the programs compiled otherwise (rule 3) do without it.
# Written only when missing: a new time stamp would rebuild the header.
if(NOT EXISTS ${CMAKE_CURRENT_BINARY_DIR}/googletest_header.cpp)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/googletest_header.cpp "")
endif()
add_library(telgen_googletest_header OBJECT ${CMAKE_CURRENT_BINARY_DIR}/googletest_header.cpp)
target_link_libraries(telgen_googletest_header PRIVATE telgen_platform GTest::gtest telgen_warnings)
# Clang reads only what a source uses of a precompiled header, GCC all of it:
# so with clang the standard headers that many test sources include go in
# too, and with GCC GoogleTest's alone.
set(telgen_shared_headers <gtest/gtest.h>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND telgen_shared_headers <algorithm> <array> <atomic> <chrono> <cstdint> <cstring>
       <filesystem> <functional> <optional> <set> <string> <thread> <vector>)
endif()
target_precompile_headers(telgen_googletest_header PRIVATE ${telgen_shared_headers})
# Rule 2: the test programs' own sources, and so the header they share, are not
# optimised.
set(telgen_test_optimisation -O0)
target_compile_options(telgen_googletest_header PRIVATE ${telgen_test_optimisation})

if(telgen_googletest_main)
  target_precompile_headers(${telgen_googletest_main} REUSE_FROM telgen_googletest_header)
  target_compile_options(${telgen_googletest_main} PRIVATE ${telgen_test_optimisation})
endif()

# Rules 2 and 3: where the build optimises at link time, only the AS_SHIPPED
# programs are; the others link the machine code that the libraries' objects
# also carry (-ffat-lto-objects).
if(CMAKE_INTERPROCEDURAL_OPTIMIZATION)
  set_target_properties(telgen_googletest_header PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
endif()

# Every test program is watched: a case that runs for more than
# HangSeconds() (tests/support/watchdog.h) ends the program, naming the case,
# long before CTest's limit would, which names only the program or a share.
# The watchdog is built as the libraries are, without GoogleTest. Its objects
# come before a program's own in the link, so where both hold a copy of a
# function of the standard headers that a library calls rather than inlines
# (a string's construction), the library's calls reach the watchdog's: an
# unoptimised copy slowed the sampled fault sweep under qemu-aarch64 by a
# twentieth (rule 3). The listener that arms it for each case is test code
# (rule 2), and builds no string.
add_library(telgen_watchdog OBJECT ${PROJECT_SOURCE_DIR}/tests/support/watchdog.cpp)
target_include_directories(telgen_watchdog PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(telgen_watchdog PRIVATE telgen_warnings)
set_target_properties(telgen_watchdog PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
add_library(telgen_watchdog_listener OBJECT
            ${PROJECT_SOURCE_DIR}/tests/support/watchdog_listener.cpp)
target_include_directories(telgen_watchdog_listener PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(telgen_watchdog_listener PRIVATE telgen_platform GTest::gtest
                                                       telgen_warnings)
target_precompile_headers(telgen_watchdog_listener REUSE_FROM telgen_googletest_header)
target_compile_options(telgen_watchdog_listener PRIVATE ${telgen_test_optimisation})
set_target_properties(telgen_watchdog_listener PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)

# telgen_add_harness(<name> SOURCES <files...> [LIBRARIES <targets...>])
# Rule 3: the loops that are most of some test programs' run (a reference
# model run over its samples), parted from their cases into an object library
# that the programs link (telgen_add_test's LIBRARIES): compiled at -O1, under
# the sanitizers too, and without GoogleTest, whose header it then need not
# parse, while the cases are test code (rule 2). The linker puts its objects
# before the program's own, so where both hold a copy of a header function it
# keeps the optimised one. In a coverage build its sources are plain sources
# of each program that links it (rule 5).
function(telgen_add_harness name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  if(telgen_instrumented)
    add_library(${name} INTERFACE)
    target_sources(${name} INTERFACE ${ARG_SOURCES})
    target_link_libraries(${name} INTERFACE ${ARG_LIBRARIES})
    return()
  endif()
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBRARIES} telgen_platform PRIVATE telgen_warnings)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -O1)
  set_target_properties(${name} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
endfunction()

# telgen_add_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [LABELS <labels...>]
#                 [PROGRAMS <macro>=<target>...] [TEST_PREFIX <prefix>]
#                 [ENVIRONMENT_MODIFICATION <modification>...]
#                 [OPTIMISED_HARNESS | AS_SHIPPED])
# PROGRAMS names what the test starts or loads: each macro is defined as the
# path of its target's file, which is built before the test program.
# ENVIRONMENT_MODIFICATION is CTest's test property of that name.
# OPTIMISED_HARNESS (rule 3): a loop of whole runs, compiled at -O1 without
# the precompiled header (the build's level would cost compile time for
# little more speed). Its runs are the libraries' code, but a function of the
# standard headers that a library calls rather than inlines (a string's
# append) is linked from the first object that has a copy, the program's own:
# unoptimised, those copies slowed the sampled sweep by a sixth where clang
# compiles it (linux-i686, and under the emulators).
# AS_SHIPPED (rule 3): whole runs of the
# program, so many that their speed is the test's time: compiled at the
# build's level, and at least at -O1, and optimised at link time where telgen
# is; there the header functions it shares with the libraries may come from
# either, so an unoptimised copy would slow them too. Under the sanitizers
# only OPTIMISED_HARNESS applies, and an AS_SHIPPED program is test code (rule
# 2): there optimising whole runs costs more build time than it saves run
# time. Neither applies in a coverage build (rule 5).
function(telgen_add_test name)
  cmake_parse_arguments(ARG "OPTIMISED_HARNESS;AS_SHIPPED" "TEST_PREFIX"
                        "SOURCES;LIBRARIES;LABELS;PROGRAMS;ENVIRONMENT_MODIFICATION" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Rule 2: one translation unit a program, whose sources share what
  # GoogleTest's templates make of them rather than each compiling them again.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} telgen_platform GTest::gtest
                                        GTest::gtest_main telgen_watchdog telgen_watchdog_listener
                                        telgen_warnings)
  if(telgen_instrumented OR (telgen_sanitized AND NOT ARG_OPTIMISED_HARNESS))
    set(level test)
  elseif(ARG_AS_SHIPPED)
    set(level shipped)
  elseif(ARG_OPTIMISED_HARNESS)
    set(level harness)
  else()
    set(level test)
  endif()
  if(level STREQUAL "test")
    target_precompile_headers(${name} REUSE_FROM telgen_googletest_header)
    target_compile_options(${name} PRIVATE ${telgen_test_optimisation})
  elseif(level STREQUAL "harness")
    target_compile_options(${name} PRIVATE -O1)
  else()
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O1>)
  endif()
  if(CMAKE_INTERPROCEDURAL_OPTIMIZATION AND NOT level STREQUAL "shipped")
    set_target_properties(${name} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
    # Objects with code beside it are linked from their code only if told.
    target_link_options(${name} PRIVATE -fno-lto)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(telgen_instrumented)
    target_compile_definitions(${name} PRIVATE TELGEN_COVERAGE=1)
  endif()
  target_compile_definitions(${name} PRIVATE "TELGEN_EMULATOR=${telgen_emulator_literals}")
  foreach(program IN LISTS ARG_PROGRAMS)
    string(REGEX MATCH "^([A-Z0-9_]+)=(.+)$" matched "${program}")
    if(NOT matched)
      message(FATAL_ERROR
              "telgen_add_test(${name}): PROGRAMS takes <macro>=<target>, not ${program}")
    endif()
    target_compile_definitions(${name}
                               PRIVATE "${CMAKE_MATCH_1}=\"$<TARGET_FILE:${CMAKE_MATCH_2}>\"")
    add_dependencies(${name} ${CMAKE_MATCH_2})
  endforeach()
  set(environment "")
  if(ARG_ENVIRONMENT_MODIFICATION)
    set(environment ENVIRONMENT_MODIFICATION "${ARG_ENVIRONMENT_MODIFICATION}")
  endif()
  if(telgen_shards)
    foreach(shard RANGE 1 ${telgen_shards})
      math(EXPR index "${shard} - 1")
      set(test ${ARG_TEST_PREFIX}${name}/${shard}-of-${telgen_shards})
      add_test(NAME ${test} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(
        ${test} PROPERTIES LABELS "${ARG_LABELS}" ${environment} ENVIRONMENT
                           "GTEST_TOTAL_SHARDS=${telgen_shards};GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${ARG_TEST_PREFIX}"
                         DISCOVERY_TIMEOUT ${telgen_discovery_timeout}
                         PROPERTIES LABELS "${ARG_LABELS}" ${environment})
  endif()
endfunction()
