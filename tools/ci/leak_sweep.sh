#!/usr/bin/env bash
# Runs a test binary (or the shard of it that GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX name) in one
# process with leak detection on, and fails only on a leak report. Test failures are the
# business of the per-test entries, which run with leak detection off (it costs a scan of
# every process's memory at exit).
#   leak_sweep.sh TEST_BINARY
set -u
ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" LSAN_OPTIONS="exitcode=23:${LSAN_OPTIONS:-}" \
  "$1" --gtest_brief=1 >/dev/null 2>"${TMPDIR:-/tmp}/leak_sweep.$$"
rc=$?
if [ "$rc" -eq 23 ]; then
  cat "${TMPDIR:-/tmp}/leak_sweep.$$" >&2
  rm -f "${TMPDIR:-/tmp}/leak_sweep.$$"
  echo "leak_sweep: $1 leaks memory" >&2
  exit 1
fi
rm -f "${TMPDIR:-/tmp}/leak_sweep.$$"
echo "leak_sweep: $1: no leaks (exit $rc)"
