#!/usr/bin/env bash
# Runs one shard of a sanitizer-build test binary: shard.sh BINARY ARGS...
# The leak checker stops every thread at exit from a tracer thread of its own. Should that
# tracer crash by itself ("Tracer caught signal ..."), no leak is found and none is ruled out.
# The crash that a loaded library's thread-local block caused in every run of a process is
# avoided by the tests' environment (SK_SANITIZER_TEST_ENV in cmake/skarnel.cmake); for any
# other, when it is the only fault of a run, the shard runs once more. A failed test, a
# sanitizer report or a found leak fails the shard at once, and so does a second crash.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
  "$@" >"$out" 2>&1
  rc=$?
  cat "$out"
  [ "$rc" -eq 0 ] && exit 0
  if [ "$attempt" -eq 1 ] &&
     grep -q "LeakSanitizer has encountered a fatal error" "$out" &&
     ! grep -q -e "detected memory leaks" -e "\[  FAILED  \]" -e "ERROR: AddressSanitizer" \
               -e "runtime error:" "$out"; then
    echo "shard: the leak checker itself failed, no test did; the shard runs once more"
    continue
  fi
  exit "$rc"
done
