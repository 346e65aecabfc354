# sk_library(name dir DEPS ...): a static library of every .cpp under dir, or an interface
# library while the folder has no sources yet.
function(sk_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    add_dependencies(${name} sk_generated) # the generated headers come first
    sk_fuzz_instrument(${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Every ctest entry has a time-out, so a routine that waits for ever fails its own entry, by
# name, instead of stalling the run. The longest entries take about 9 s (a case) and 2 s (a
# translated suite) on 8 cores, and a sanitizer shard about 17 s on 2; the limits leave a
# slow, loaded two-core machine room several times over.
set(SK_TEST_TIMEOUT 60)
set(SK_SHARD_TIMEOUT 180)

# sk_test(name dir [TRANSLATED]): a test binary of every .cpp under dir. A TRANSLATED binary
# tests translated code: it links the real dispatch table, its profiler counts feed the check
# that every translated function is entered by a test, and its tests are run a suite per
# process (thousands of small cases would otherwise cost a process each). Every other binary
# links the empty table, so a change of translated code never relinks it, and runs a case per
# process. SHARDS n: the number of shards the sanitizer build splits the binary into.
function(sk_test name dir)
  cmake_parse_arguments(ARG "TRANSLATED" "SHARDS" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # Test code compiles at a lower level than the product: it is most of the build, and its
  # speed does not matter much next to the product code it calls.
  target_compile_options(${name} PRIVATE ${SK_TEST_COMPILE_OPTIONS})
  if(ARG_TRANSLATED)
    target_link_libraries(${name} PRIVATE sk_table)
    set_property(GLOBAL APPEND PROPERTY SK_TRANSLATED_TEST_BINARIES $<TARGET_FILE:${name}>)
  else()
    target_link_libraries(${name} PRIVATE sk_table_empty)
  endif()
  target_link_libraries(${name} PRIVATE sk_testsupport)
  # Every test process writes its profiler counts for the coverage check, and logs to the
  # terminal only.
  set(prof_env "SK_PROF_DIR=${SK_PROF_DIR}")
  set(props FIXTURES_REQUIRED guest_prof ENVIRONMENT "${prof_env}" TIMEOUT ${SK_TEST_TIMEOUT})
  set(env_mod "SK_NOLOG=set:1")
  if(SK_SANITIZE)
    # The sanitizer build runs each binary whole, in shards (GoogleTest's own sharding), each
    # shard a test of its own with leak detection on: a shard fails on a failed test, a
    # sanitizer report or a leak. Leak detection scans each process's memory at exit (the
    # guest stores are tens of megabytes), which costs more than most tests, so a process per
    # case (the normal build's way) would spend most of the run on it.
    if(NOT ARG_SHARDS)
      set(ARG_SHARDS 2)
    endif()
    # The leaks of system libraries are suppressed, and quietly: the tests' child processes
    # write their standard error into the logs that the tests read.
    set(lsan "LSAN_OPTIONS=string_prepend:suppressions=${CMAKE_SOURCE_DIR}/tools/ci/lsan.supp:print_suppressions=0:")
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      # shard.sh: a shard whose only fault is a crash of the leak checker itself runs again.
      add_test(NAME ${name}.shard${i}
        COMMAND ${CMAKE_SOURCE_DIR}/tools/ci/shard.sh $<TARGET_FILE:${name}> --gtest_brief=1)
      set_tests_properties(${name}.shard${i} PROPERTIES FIXTURES_REQUIRED guest_prof TIMEOUT ${SK_SHARD_TIMEOUT}
        ENVIRONMENT "${prof_env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}"
        ENVIRONMENT_MODIFICATION "${env_mod};ASAN_OPTIONS=string_prepend:detect_leaks=1:;${lsan}")
    endforeach()
  elseif(ARG_TRANSLATED)
    sk_discover_suites(${name} PROPERTIES ${props} ENVIRONMENT_MODIFICATION "${env_mod}")
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES ${props} ENVIRONMENT_MODIFICATION "${env_mod}")
  endif()
endfunction()

# sk_discover_suites(target PROPERTIES ...): one ctest entry per test suite of a GoogleTest
# binary (named after the suite), listed after every build of the binary.
function(sk_discover_suites target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(props "")
  foreach(p IN LISTS ARG_PROPERTIES)
    string(APPEND props " [==[${p}]==]")
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXE=$<TARGET_FILE:${target}> -D OUT=${list_file}
            -D PROPS=${props} -P ${CMAKE_SOURCE_DIR}/cmake/sk_suites.cmake
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS [==[${list_file}]==])\n  include([==[${list_file}]==])\nelse()\n"
    "  add_test([==[${target}_NOT_BUILT]==] ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Test code compiles at a lower level than the product; in the sanitizer build it is not
# optimised at all, which halves its compile time there (the instrumented test bodies take
# two to three times longer to optimise than to compile).
if(SK_SANITIZE)
  set(SK_TEST_COMPILE_OPTIONS -O0 -g1)
else()
  set(SK_TEST_COMPILE_OPTIONS -O1 -g1)
endif()

# sk_fuzz_instrument(targets...): in the fuzz build, the targets' code is compiled with the
# fuzzer's coverage instrumentation and the sanitizers.
function(sk_fuzz_instrument)
  if(SK_FUZZ)
    foreach(t ${ARGN})
      target_compile_options(${t} PRIVATE ${SK_FUZZ_INSTRUMENT})
    endforeach()
  endif()
endfunction()

# sk_plain_tool(targets...): the build's own tools (run while building) link no sanitizer
# runtime in the fuzz build; their code is not instrumented.
function(sk_plain_tool)
  if(SK_FUZZ)
    foreach(t ${ARGN})
      target_link_options(${t} PRIVATE -fno-sanitize=all)
    endforeach()
  endif()
endfunction()

# sk_fuzz_target(name SOURCES product sources... LIBS libraries...): a libFuzzer program of
# fuzz/<name>_fuzz.cpp, the options every target shares (fuzz/fuzz_options.cpp) and the
# given sources, instrumented and sanitized. Its options file fuzz/<name>_fuzz.options is
# copied beside the program as fuzz_<name>.options, where the program reads it at start.
function(sk_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp
                 ${CMAKE_SOURCE_DIR}/fuzz/fuzz_options.cpp ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  add_dependencies(fuzz_${name} sk_generated)
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  configure_file(${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.options ${CMAKE_BINARY_DIR}/fuzz_${name}.options
                 COPYONLY)
endfunction()
