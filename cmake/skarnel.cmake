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
    # The fuzz targets of the sanitizer build link the library that owns a source they name.
    set_property(GLOBAL PROPERTY SK_LIBRARY_OF_${dir} ${name})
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

# The sanitizer build's test environment: leak detection on, the leaks of system libraries
# suppressed, and quietly (the tests' child processes write their standard error into the
# logs that the tests read). The runtime's interception of __tls_get_addr is off: this
# toolchain's runtime takes a dynamic thread-local block that lies at page offset 16 for an
# older C library's block with a size header before it, reads the allocator's chunk header
# as that size and start, and the leak checker's scan of the made-up range then crashes at
# exit ("Tracer caught signal 11"), in every run of a process whose heap comes out that way
# (a GL test's main thread, with Mesa's libraries). Those blocks still get scanned: the leak
# checker takes every block the dynamic linker allocates as reachable and scans it.
# tests/leak_check pins both.
set(SK_SANITIZER_TEST_ENV
  "ASAN_OPTIONS=string_prepend:detect_leaks=1:intercept_tls_get_addr=0:"
  "LSAN_OPTIONS=string_prepend:suppressions=${CMAKE_SOURCE_DIR}/tools/ci/lsan.supp:print_suppressions=0:")

# sk_test(name dir [TRANSLATED]): a test binary of every .cpp under dir. A TRANSLATED binary
# tests translated code: it links the real dispatch table, its profiler counts feed the check
# that every translated function is entered by a test, and its tests are run a suite per
# process (thousands of small cases would otherwise cost a process each). Every other binary
# links the empty table, so a change of translated code never relinks it, and runs a case per
# process. SHARDS n: the number of shards the sanitizer build splits the binary into.
# SHARED library: the files of dir that a test library (sk_test_library) compiles for this
# binary and others are left out, and the binary links that library.
# COST n: the binary's entries (or shards) are started before those of binaries with a lower
# n (0 by default) while ctest has no times of its own yet, as in a fresh checkout: the
# longest entries then do not start last and leave the other cores idle at the end.
function(sk_test name dir)
  cmake_parse_arguments(ARG "TRANSLATED" "SHARDS;COST" "SHARED;SANITIZER_SKIP" ${ARGN})
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  foreach(lib ${ARG_SHARED})
    get_target_property(shared ${lib} SK_TEST_SOURCES)
    list(REMOVE_ITEM sources ${shared})
  endforeach()
  if(NOT sources)
    return()
  endif()
  sk_test_batches(sources ${name} ${sources})
  add_executable(${name} ${sources})
  # Test code compiles at a lower level than the product: it is most of the build, and its
  # speed does not matter much next to the product code it calls.
  target_compile_options(${name} PRIVATE ${SK_TEST_FILE_OPTIONS})
  sk_test_headers(${name})
  sk_test_launcher(${name})
  target_link_libraries(${name} PRIVATE ${ARG_SHARED})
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
  set(props FIXTURES_REQUIRED guest_prof ENVIRONMENT "${prof_env}" TIMEOUT ${SK_TEST_TIMEOUT} COST ${ARG_COST})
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
    # SANITIZER_SKIP: the cases (GoogleTest patterns) that the sanitizer build leaves out.
    set(skip "")
    if(ARG_SANITIZER_SKIP)
      list(JOIN ARG_SANITIZER_SKIP ":" skip)
      set(skip "--gtest_filter=-${skip}")
    endif()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      # shard.sh: a shard whose only fault is a crash of the leak checker itself runs again.
      add_test(NAME ${name}.shard${i}
        COMMAND ${CMAKE_SOURCE_DIR}/tools/ci/shard.sh $<TARGET_FILE:${name}> --gtest_brief=1 ${skip})
      set_tests_properties(${name}.shard${i} PROPERTIES FIXTURES_REQUIRED guest_prof TIMEOUT ${SK_SHARD_TIMEOUT}
        COST ${ARG_COST}
        ENVIRONMENT "${prof_env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}"
        ENVIRONMENT_MODIFICATION "${env_mod};${SK_SANITIZER_TEST_ENV}")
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

# sk_test_launcher(target): the target's sources are compiled through compile_batch.sh.
function(sk_test_launcher target)
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(NOT launcher)
    set(launcher "")
  endif()
  set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
               ${CMAKE_SOURCE_DIR}/tools/test_batches/compile_batch.sh ${launcher})
endfunction()

# sk_test_library(name SOURCES files...): test fixtures that several binaries share, compiled
# once into a static library, in batches like test files and optimised like the test support
# (some benchmarks time code of them). A binary whose folder holds the files leaves them out
# with sk_test(... SHARED name).
function(sk_test_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  sk_test_batches(sources ${name} ${ARG_SOURCES})
  add_library(${name} STATIC ${sources})
  set_property(TARGET ${name} PROPERTY SK_TEST_SOURCES ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC sk_testsupport sk_recomp_code)
  target_compile_options(${name} PRIVATE ${SK_TEST_COMPILE_OPTIONS})
  add_dependencies(${name} sk_generated)
  sk_test_headers(${name})
  sk_test_launcher(${name})
endfunction()

# sk_test_batches(out_var target sources...): the test files of a binary packed into batches,
# each compiled as one translation unit (tools/test_batches/test_batches.py): the test
# framework's and the standard library's headers and their templates, most of a test file's
# compile, are then compiled once a batch rather than once a file. Packed again when the
# folder's files change; compile_batch.sh compiles a batch that an edit has made collide a
# file at a time. SK_TEST_BATCH_FILES=1 compiles every file on its own.
set(SK_TEST_BATCH_FILES 16 CACHE STRING "Test files compiled as one translation unit (1: each alone)")
set(SK_TEST_BATCH_LINES 8000 CACHE STRING "Most lines of test code in one batch")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/tools/test_batches/test_batches.py)
function(sk_test_batches out_var target)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/test_batches/test_batches.py
            --root ${CMAKE_SOURCE_DIR} --out ${CMAKE_BINARY_DIR}/test_batches --name ${target}
            --files ${SK_TEST_BATCH_FILES} --lines ${SK_TEST_BATCH_LINES} ${ARGN}
    OUTPUT_VARIABLE batches RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "test_batches.py failed for ${target}")
  endif()
  # GCC warns of a test's class whose base lies in an anonymous namespace when the class is
  # not in the main file, as every class of a batch is not.
  foreach(src ${batches})
    if(src MATCHES "/test_batches/")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS
                                  $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
  set(${out_var} ${batches} PARENT_SCOPE)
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

# Test code compiles at a lower level than the product. The test files themselves are not
# optimised at all: optimising them is two thirds of their compile, and their cases spend
# their time in the product and the test support they call. The test support (fixture
# builders, fakes) is optimised a little, except in the sanitizer build, where its
# instrumented code takes two to three times longer to optimise than to compile.
# Test code is built with the store views' check (SK_VIEW_CHECKS, runtime/guest/guest.h), as
# the whole sanitizer build is.
set(SK_TEST_FILE_OPTIONS -O0 -g1 -DSK_VIEW_CHECKS)
if(SK_SANITIZE)
  set(SK_TEST_COMPILE_OPTIONS -O0 -g1 -DSK_VIEW_CHECKS)
else()
  set(SK_TEST_COMPILE_OPTIONS -O1 -g1 -DSK_VIEW_CHECKS)
endif()

# sk_test_headers(target): the test framework and the standard headers that most test files
# include, precompiled. They are most of what a test file costs to compile beyond its own
# code; project headers stay out, so a change of one does not remake the header of them all.
# Targets compiled with the same flags share one precompiled header (decided once every
# target is declared, as flags may be added after the target). ccache takes a compile that
# reads a precompiled header only with these two sloppinesses, given to the test code alone
# (the program's start-up prints its build time).
# On in the Clang builds (the sanitizer and fuzz build), where the headers are most of a test
# file's compile; GCC's precompiled header saves less (about a seventh of a test file's
# compile), and is taken with -DSK_TEST_PCH=ON.
set(SK_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <cstdint> <cstdio> <cstdlib> <cstring>
    <functional> <map> <string> <vector>)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  option(SK_TEST_PCH "Precompile the test framework's headers for the test binaries" ON)
else()
  option(SK_TEST_PCH "Precompile the test framework's headers for the test binaries" OFF)
endif()
function(sk_test_headers target)
  if(NOT SK_TEST_PCH)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY SK_TEST_PCH_TARGETS)
  if(NOT targets)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL sk_test_headers_share)
  endif()
  set_property(GLOBAL APPEND PROPERTY SK_TEST_PCH_TARGETS ${target})
  if(SK_CCACHE)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${SK_CCACHE})
  endif()
endfunction()

# The first target of each set of compile flags makes the precompiled header, the others of
# the set reuse it. The two tables link the same libraries' flags.
function(sk_test_headers_share)
  get_property(targets GLOBAL PROPERTY SK_TEST_PCH_TARGETS)
  set(keys "")
  foreach(t ${targets})
    get_target_property(defs ${t} COMPILE_DEFINITIONS)
    get_target_property(opts ${t} COMPILE_OPTIONS)
    get_target_property(libs ${t} LINK_LIBRARIES)
    list(REMOVE_ITEM libs sk_table sk_table_empty)
    string(SHA1 key "${defs}|${opts}|${libs}")
    if(DEFINED owner_${key})
      target_precompile_headers(${t} REUSE_FROM ${owner_${key}})
    else()
      set(owner_${key} ${t})
      target_precompile_headers(${t} PRIVATE ${SK_TEST_PCH_HEADERS})
    endif()
  endforeach()
endfunction()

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
# runtime in a fuzz-only build; their code is not instrumented. In the sanitizer build they
# are compiled sanitized like everything else, and so linked.
function(sk_plain_tool)
  if(SK_FUZZ AND NOT SK_SANITIZE)
    foreach(t ${ARGN})
      target_link_options(${t} PRIVATE -fno-sanitize=all)
    endforeach()
  endif()
endfunction()

# sk_fuzz_target(name SOURCES product sources... LIBS libraries...): a libFuzzer program of
# fuzz/<name>_fuzz.cpp, the options every target shares (fuzz/fuzz_options.cpp) and the
# given sources, instrumented and sanitized. Its options file fuzz/<name>_fuzz.options is
# copied beside the program as fuzz_<name>.options, where the program reads it at start.
# In the sanitizer build (SK_SANITIZE with SK_FUZZ, the one Clang build that CI makes for
# both) the product is compiled once: a named source of a product library or of the test
# support is not compiled again, the target links the library that holds it, and the
# targets are left out of the default build (CI builds them as a stage of their own).
function(sk_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(sources "")
  set(libs ${ARG_LIBS})
  foreach(src ${ARG_SOURCES})
    set(owner "")
    if(SK_SANITIZE)
      if(src MATCHES "^tests/support/")
        set(owner sk_testsupport)
      elseif(src MATCHES "^([^/]+/[^/]+)/")
        get_property(owner GLOBAL PROPERTY SK_LIBRARY_OF_${CMAKE_MATCH_1})
      endif()
    endif()
    if(owner)
      list(APPEND libs ${owner})
    else()
      list(APPEND sources ${CMAKE_SOURCE_DIR}/${src})
    endif()
  endforeach()
  # A library's code may call into the translated code's slots: a target that names no
  # table gets the empty one.
  if(SK_SANITIZE AND NOT sources STREQUAL "${ARG_SOURCES}" AND NOT "sk_table" IN_LIST libs
     AND NOT "sk_table_empty" IN_LIST libs)
    list(APPEND libs sk_table_empty)
  endif()
  list(REMOVE_DUPLICATES libs)
  set(exclude "")
  if(SK_SANITIZE)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  # The shared start is compiled once for every target.
  if(NOT TARGET sk_fuzz_options)
    add_library(sk_fuzz_options OBJECT ${exclude} ${CMAKE_SOURCE_DIR}/fuzz/fuzz_options.cpp)
    target_compile_options(sk_fuzz_options PRIVATE ${fuzz_flags})
  endif()
  add_executable(fuzz_${name} ${exclude} ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${sources})
  target_link_libraries(fuzz_${name} PRIVATE sk_fuzz_options ${libs})
  add_dependencies(fuzz_${name} sk_generated)
  target_compile_options(fuzz_${name} PRIVATE ${fuzz_flags})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  configure_file(${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.options ${CMAKE_BINARY_DIR}/fuzz_${name}.options
                 COPYONLY)
endfunction()
