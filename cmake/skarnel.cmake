# sk_library(name dir DEPS ...): a static library of every .cpp under dir, or an interface
# library while the folder has no sources yet.
function(sk_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# sk_test(name dir): a test binary of every .cpp under dir, each test case its own ctest entry.
function(sk_test name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_property(GLOBAL APPEND PROPERTY SK_TEST_BINARIES $<TARGET_FILE:${name}>)
  # Test code compiles at a lower level than the product: it is most of the build, and its
  # speed does not matter much next to the product code it calls.
  target_compile_options(${name} PRIVATE ${SK_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE sk_testsupport)
  set(env_mod "SK_NOLOG=set:1")
  if(SK_SANITIZE)
    # Leak detection scans each process's memory at exit, which costs more than most tests;
    # one leak sweep per binary runs instead (below).
    set(env_mod "ASAN_OPTIONS=string_prepend:detect_leaks=0:")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES FIXTURES_REQUIRED guest_prof ENVIRONMENT "SK_PROF_DIR=${SK_PROF_DIR}"
                 ENVIRONMENT_MODIFICATION "${env_mod}" ENVIRONMENT_MODIFICATION "SK_NOLOG=set:1")
    add_test(NAME LeakSweep.${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/ci/leak_sweep.sh $<TARGET_FILE:${name}>)
    set_tests_properties(LeakSweep.${name} PROPERTIES ENVIRONMENT "SK_NOLOG=1" TIMEOUT 900)
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES FIXTURES_REQUIRED guest_prof ENVIRONMENT "SK_PROF_DIR=${SK_PROF_DIR}" ENVIRONMENT_MODIFICATION "${env_mod}")
endfunction()

set(SK_TEST_COMPILE_OPTIONS -O1 -g1)

# sk_fuzz_target(name SOURCES product sources... LIBS libraries...): a libFuzzer program of
# fuzz/<name>_fuzz.cpp and the given sources, instrumented and sanitized.
function(sk_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
