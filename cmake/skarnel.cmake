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
  target_link_libraries(${name} PRIVATE sk_testsupport)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES FIXTURES_REQUIRED guest_prof ENVIRONMENT "SK_PROF_DIR=${SK_PROF_DIR};SK_NOLOG=1")
endfunction()
