# Run by CTest before the tests (see m42_test_groups in M42Area.cmake): lists
# the tests of one GoogleTest program and writes one CTest test per suite,
# which runs the suite's tests in one process.
#
# Starting a sanitizer build of a test program costs most of a second before
# the first test runs (loading and relocating the libraries, registering the
# globals), more than most tests take themselves; one process per suite pays
# it once. Suites with many tests are cut into parts of at most
# M42_GROUP_MAX_TESTS, so that the parts spread over the cores and none
# comes near the per-test timeout.
#
# Names: "<folder>/<Suite>" for a suite in one part, "<folder>/<Suite>.part<N>"
# otherwise; `ctest -R <folder>` picks a folder, `ctest -R <Suite>` a suite.
# The tests of a part still report one by one in the output of the part.
#
# In a folder of short tests (PACK) the start of a process costs more than
# most suites' tests: suites with few tests share one process, up to
# M42_GROUP_MAX_TESTS tests, named "<folder>/<Suite>+<Suite>+...".

set(M42_GROUP_MAX_TESTS 16)

function(m42_write_test_groups)
  cmake_parse_arguments(A "PACK" "EXE;PREFIX;WORKDIR;OUT;TIMEOUT" "FIXTURES" ${ARGN})
  execute_process(
    COMMAND "${A_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${A_WORKDIR}"
    TIMEOUT ${A_TIMEOUT}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${A_EXE} failed (${result}):\n${output}\n${errors}")
  endif()

  # One line per suite ("Suite." or "Prefix/Suite.  # TypeParam = ...") followed by
  # its tests, indented ("  Name" or "  Name/0  # GetParam() = ..."). Only the
  # names are kept; the comments may hold any characters.
  string(REPLACE ";" "" output "${output}")
  string(REPLACE "[" "" output "${output}")
  string(REPLACE "]" "" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      list(APPEND suites "${suite}")
      set(tests_${key} "")
    elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
      list(APPEND tests_${key} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(script "")
  set(count 0)
  # One CTest test: NAME runs the tests FILTER selects in one process.
  macro(m42_group_test name filter)
    string(APPEND script
      "add_test([==[${name}]==] [==[${A_EXE}]==] [==[--gtest_filter=${filter}]==])\n"
      # No skip pattern: CTest lets a matching pattern override a failing
      # exit code, and a part whose tests all failed also prints
      # "[  PASSED  ] 0 tests". A part whose tests all skipped themselves
      # counts as passed; the program's exit code decides.
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${A_WORKDIR}]==])\n")
    if(NOT A_FIXTURES STREQUAL "")
      string(APPEND script
        "set_tests_properties([==[${name}]==] PROPERTIES FIXTURES_REQUIRED [==[${A_FIXTURES}]==])\n")
    endif()
    math(EXPR count "${count} + 1")
  endmacro()
  # The suites gathered for one shared process (PACK).
  set(pack_name "")
  set(pack_filter "")
  set(pack_tests 0)
  macro(m42_flush_pack)
    if(pack_tests GREATER 0)
      m42_group_test("${A_PREFIX}${pack_name}" "${pack_filter}")
    endif()
    set(pack_name "")
    set(pack_filter "")
    set(pack_tests 0)
  endmacro()
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(LENGTH tests_${key} n)
    if(n EQUAL 0)
      continue()
    endif()
    if(A_PACK AND NOT n GREATER M42_GROUP_MAX_TESTS)
      math(EXPR total "${pack_tests} + ${n}")
      if(total GREATER M42_GROUP_MAX_TESTS)
        m42_flush_pack()
      endif()
      if(pack_tests EQUAL 0)
        set(pack_name "${suite}")
        set(pack_filter "${suite}.*")
      else()
        string(APPEND pack_name "+${suite}")
        string(APPEND pack_filter ":${suite}.*")
      endif()
      math(EXPR pack_tests "${pack_tests} + ${n}")
      continue()
    endif()
    set(parts 1)
    if(n GREATER M42_GROUP_MAX_TESTS)
      math(EXPR parts "(${n} + ${M42_GROUP_MAX_TESTS} - 1) / ${M42_GROUP_MAX_TESTS}")
    endif()
    # Even parts: 17 tests become 9 + 8, not 16 + 1.
    math(EXPR per "(${n} + ${parts} - 1) / ${parts}")
    set(part 1)
    set(filter "")
    set(inpart 0)
    set(i 0)
    foreach(test IN LISTS tests_${key})
      if(filter STREQUAL "")
        set(filter "${suite}.${test}")
      else()
        string(APPEND filter ":${suite}.${test}")
      endif()
      math(EXPR inpart "${inpart} + 1")
      math(EXPR i "${i} + 1")
      if(inpart EQUAL per OR i EQUAL n)
        if(parts EQUAL 1)
          m42_group_test("${A_PREFIX}${suite}" "${suite}.*")
        else()
          m42_group_test("${A_PREFIX}${suite}.part${part}" "${filter}")
        endif()
        math(EXPR part "${part} + 1")
        set(filter "")
        set(inpart 0)
      endif()
    endforeach()
  endforeach()
  m42_flush_pack()
  if(count EQUAL 0)
    message(FATAL_ERROR "No tests listed by ${A_EXE}")
  endif()
  file(WRITE "${A_OUT}" "${script}")
endfunction()
