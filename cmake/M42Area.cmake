# A library's files build in batches of M42_AREA_UNITY_BATCH (one unit per
# batch): the headers they share are parsed once per batch, and the inline
# code they share is compiled once. File-local names therefore differ between
# the files of one library.
function(m42_unity_batches target)
  if(M42_AREA_UNITY_BATCH GREATER_EQUAL 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${M42_AREA_UNITY_BATCH})
  endif()
endfunction()

# One static library per source area. Sources are picked up by glob so that a
# new file in an area needs no edit here; the include root is src/, so code
# writes #include "system/Log.h".
# RECURSE takes the area's subfolders in too (the race keeps one per concern).
function(m42_area target dir)
  cmake_parse_arguments(A "RECURSE" "" "DEPS;EXCLUDE" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.c)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.c)
  endif()
  foreach(ex ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${A_DEPS} m42_external)
    m42_unity_batches(${target})
    set_property(GLOBAL APPEND PROPERTY M42_AREA_LIBS ${target})
  endif()
endfunction()

# The areas call each other both ways (the device reset calls hooks of the
# player and the race, start-up calls everything), so consumers link all area
# libraries as one group that the linker rescans.
function(m42_make_all)
  get_property(libs GLOBAL PROPERTY M42_AREA_LIBS)
  add_library(m42_all INTERFACE)
  target_include_directories(m42_all INTERFACE ${CMAKE_SOURCE_DIR}/src)
  if(libs)
    list(JOIN libs "," joined)
    target_link_libraries(m42_all INTERFACE "$<LINK_GROUP:RESCAN,${joined}>" m42_external)
  else()
    target_link_libraries(m42_all INTERFACE m42_external)
  endif()
endfunction()

# In the tests' own code the undefined-behaviour checks on every pointer use
# (null, alignment, object size, bounds, dynamic type) are left out: they cost
# about a third of the compile time of the test code, which is glue around the
# areas' code, and that code keeps them all. The arithmetic checks stay in the
# tests too.
set(M42_TEST_GLUE_CHECKS -fno-sanitize=null,alignment,object-size,bounds,vptr)

# The test framework's headers, precompiled once for every test program (one
# header of more than a hundred megabytes per program would fill a small disk
# and cost each program its own compile). It is built with the test programs'
# own options, which the compiler checks before it takes the header.
function(m42_test_pch)
  if(TARGET m42_test_pch)
    return()
  endif()
  add_library(m42_test_pch OBJECT ${CMAKE_SOURCE_DIR}/tests/support/pch/TestPch.cpp)
  target_link_libraries(m42_test_pch PRIVATE m42_external GTest::gtest GTest::gmock)
  target_compile_options(m42_test_pch PRIVATE -O0 ${M42_TEST_GLUE_CHECKS})
  if(M42_TEST_UNITY_BATCH GREATER_EQUAL 0 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(m42_test_pch PRIVATE -Wno-subobject-linkage)
  endif()
  target_precompile_headers(m42_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector>)
endfunction()

# One GoogleTest executable per test folder; the shared test main makes every
# test run headless. FIXTURES names CTest set-up steps (the sample content)
# that every test of the program waits for. PACK: the folder's tests are
# short, and its suites with few tests share a process (M42TestGroupsAdd.cmake).
function(m42_tests target dir)
  cmake_parse_arguments(A "RECURSE;PACK" "" "DEPS;FIXTURES" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/content)
  # Each test folder names the areas it needs, so that work in progress in
  # one area does not stop another area's tests from building.
  if(NOT A_DEPS)
    get_property(A_DEPS GLOBAL PROPERTY M42_AREA_LIBS)
  endif()
  # A test program with the race gets the race's links before its tests run,
  # as the game gets them at start-up.
  if("m42_race" IN_LIST A_DEPS)
    target_link_libraries(${target} PRIVATE m42_race_links_at_start)
  endif()
  # The sample content's generators serve every test folder as fixtures.
  list(PREPEND A_DEPS m42_content)
  list(JOIN A_DEPS "," joined)
  target_link_libraries(${target} PRIVATE m42_testsupport "$<LINK_GROUP:RESCAN,${joined}>" m42_external
                        GTest::gtest GTest::gmock)
  if(M42_SANITIZE)
    # The tests' own code is glue around the areas' code: compiled without
    # optimisation it builds in about half the time, and the areas it calls
    # keep their optimised, instrumented build. The test framework's headers
    # are parsed once per program instead of once per file.
    target_compile_options(${target} PRIVATE -O0 ${M42_TEST_GLUE_CHECKS})
    m42_test_pch()
    target_precompile_headers(${target} REUSE_FROM m42_test_pch)
    # Each test process starts once per suite, hundreds of times a run: a
    # position-dependent program has no pointers for the loader to relocate,
    # which halves the page faults of a start and a tenth of its time.
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  # The files of a test program build in batches, each batch one unit: the
  # headers they share are parsed once per batch. File-local names therefore
  # differ between the files of one folder.
  if(M42_TEST_UNITY_BATCH GREATER_EQUAL 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${M42_TEST_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # A test class whose fixture lives in an unnamed namespace is reported
      # once the file is included by the batch file rather than compiled itself.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(A_PACK)
    m42_test_groups(${target} "${dir}/" PACK FIXTURES ${A_FIXTURES})
  else()
    m42_test_groups(${target} "${dir}/" FIXTURES ${A_FIXTURES})
  endif()
endfunction()

# Registers the tests of a GoogleTest program with CTest one suite per test
# (see M42TestGroupsAdd.cmake), listed when CTest starts, so that a rebuilt
# program brings its new tests without a new configure.
function(m42_test_groups target prefix)
  cmake_parse_arguments(A "PACK" "" "FIXTURES" ${ARGN})
  set(pack "")
  if(A_PACK)
    set(pack PACK)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups")
  set(script "${CMAKE_SOURCE_DIR}/cmake/M42TestGroupsAdd.cmake")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"set(exe [==[$<TARGET_FILE:${target}>]==])
set(out [==[${base}_tests.cmake]==])
if(EXISTS \"\${exe}\")
  if(NOT EXISTS \"\${out}\" OR NOT \"\${out}\" IS_NEWER_THAN \"\${exe}\" OR
     NOT \"\${out}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT \"\${out}\" IS_NEWER_THAN [==[${script}]==])
    include([==[${script}]==])
    m42_write_test_groups(EXE \"\${exe}\" PREFIX [==[${prefix}]==]
                          WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==] OUT \"\${out}\" TIMEOUT 120
                          FIXTURES [==[${A_FIXTURES}]==] ${pack})
  endif()
  include(\"\${out}\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

