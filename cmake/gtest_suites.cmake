# Writes the ctest entries of one GoogleTest binary: one entry per test suite, each running the suite's tests in one
# process. Starting a sanitized test binary costs about half a second of CPU; a process per suite instead of per test
# case cuts the processes of a run by three quarters, and ctest still runs the suites in parallel.
#   cmake -DTEST_BINARY=<file> -DTEST_PREFIX=<name> -DWORKING_DIR=<dir> -DTIMEOUT=<s> -DOUT=<file> -P gtest_suites.cmake
execute_process(COMMAND "${TEST_BINARY}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}" OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${TEST_BINARY} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends with its dot (a typed suite adds "  # TypeParam = ...").
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([==[${TEST_PREFIX}.${suite}]==] [==[${TEST_BINARY}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${TEST_PREFIX}.${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] TIMEOUT ${TIMEOUT})\n")
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${TEST_BINARY} lists no test suite")
endif()
file(WRITE "${OUT}" "${script}")
