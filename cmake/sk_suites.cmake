# Writes one add_test per test suite of a GoogleTest binary.
#   cmake -D TEST_EXE=path -D OUT=file -D PROPS="[==[NAME]==] [==[value]==] ..." -P sk_suites.cmake
execute_process(COMMAND ${TEST_EXE} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXE} --gtest_list_tests failed (${rc})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with '.', maybe followed by a comment.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_")
      string(APPEND text "add_test([==[${suite}]==] [==[${TEST_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n")
      string(APPEND text "set_tests_properties([==[${suite}]==] PROPERTIES ${PROPS})\n")
    endif()
  endif()
endforeach()
file(WRITE ${OUT} "${text}")
