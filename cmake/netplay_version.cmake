# Writes the online protocol's version tag (generated/netplay_version.h): 17 characters made
# from the program's version and what makes this build: the source commit and its local
# changes, the compiler and the build's options. Two programs race only with equal tags, so
# builds whose code may compute a race differently (the custom-track simulation is float
# code) never meet. The header is rewritten only when the tag changes.
#   cmake -D OUT=file -D SOURCE_DIR=dir -D VERSION=x.y.z -D BUILD="compiler and options" -P netplay_version.cmake
set(commit "no-commit")
set(changes "")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" rev-parse HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(commit "no-commit")
  else()
    execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" diff HEAD --no-ext-diff -- runtime recomp
      OUTPUT_VARIABLE changes RESULT_VARIABLE rc ERROR_QUIET)
  endif()
endif()
string(SHA1 build_hash "${VERSION}|${commit}|${changes}|${BUILD}")
string(SUBSTRING "${build_hash}" 0 9 build_hex)
string(REPLACE "." "" version_digits "${VERSION}000")
string(SUBSTRING "${version_digits}" 0 3 version_digits)
set(tag "SKDR${version_digits}-${build_hex}")
set(text "// Made by cmake/netplay_version.cmake at build time.\n#pragma once\n#define NETPLAY_VERSION_TAG_TEXT \"${tag}\"\n#define NETPLAY_PROGRAM_VERSION_TEXT \"${VERSION}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
