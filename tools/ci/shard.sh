#!/usr/bin/env bash
# Runs one shard of a sanitizer-build test binary: shard.sh BINARY ARGS...
# The leak checker stops every thread at exit from a tracer thread of its own, and that
# tracer now and then crashes by itself ("Tracer caught signal ..."): no leak is found and
# none is ruled out. When that is the only fault of a run, the shard runs once more; a failed
# test, a sanitizer report or a found leak fails the shard at once.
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
