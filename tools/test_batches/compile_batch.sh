#!/usr/bin/env bash
# Compiles one source of a test binary: compile_batch.sh COMPILE-COMMAND...
# A batch of test files (test_batches.py) that does not compile as one, because two of its
# files declare one name after an edit the packing has not seen yet, is compiled a file at a
# time, and the objects are joined into the one object the build asked for. A real error in
# a file fails that file's compile, with its own message. Any other source is compiled as is.
set -u
args=("$@")
src="" out="" dep=""
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    -c) src=${args[i + 1]} ;;
    -o) out=${args[i + 1]} ;;
    -MF) dep=${args[i + 1]} ;;
  esac
done
case "$src" in
  */test_batches/*_batch*.cpp) ;;
  *) exec "$@" ;;
esac

err=$(mktemp)
pieces=()
trap 'rm -f "$err" "${pieces[@]/%/.o}" "${pieces[@]/%/.d}"' EXIT
root=$(cd "$(dirname "$0")/../.." && pwd)

# A file compiled in a namespace of its own has its includes made before the batch's first such
# namespace. An include it gained after the packing would be read inside its namespace, where a
# header's functions name other symbols than the ones defined elsewhere (the link fails), so
# such a batch is compiled a file at a time until CMake packs it again.
stale=""
head_includes=$(sed -n '/^namespace sk_file_/q;/^#include /p' "$src")
while IFS= read -r file; do
  while IFS= read -r inc; do
    if ! grep -qxF -- "$inc" <<<"$head_includes"; then stale="$file ($inc)"; break 2; fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]' "$root/$file" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+/#include /;s/[[:space:]]*(\/\/.*)?$//')
done < <(sed -n '/^namespace sk_file_/{n;s/^#include "\(.*\.cpp\)"$/\1/p}' "$src")

if [ -z "$stale" ]; then
  if "$@" 2>"$err"; then
    cat "$err" >&2
    exit 0
  fi
  echo "note: $(basename "$src") does not compile as one ($(grep -m1 'error:' "$err" | sed 's/^[^ ]* //')); its files are compiled one at a time" >&2
else
  echo "note: $(basename "$src") was packed before $stale; its files are compiled one at a time" >&2
fi

k=0
while IFS= read -r file; do
  piece="$out.piece$k"
  pieces+=("$piece")
  cmd=()
  for ((i = 0; i < ${#args[@]}; i++)); do
    case "${args[i]}" in
      -c) cmd+=(-c "$root/$file"); i=$((i + 1)) ;;
      -o) cmd+=(-o "$piece.o"); i=$((i + 1)) ;;
      -MF) cmd+=(-MF "$piece.d"); i=$((i + 1)) ;;
      *) cmd+=("${args[i]}") ;;
    esac
  done
  "${cmd[@]}" || exit 1
  k=$((k + 1))
done < <(sed -n 's/^#include "\(.*\.cpp\)"$/\1/p' "$src")

ld -r -o "$out" "${pieces[@]/%/.o}" || exit 1
if [ -n "$dep" ]; then
  # One rule: the object, then every file the pieces read.
  { printf '%s:' "$out"
    for p in "${pieces[@]}"; do sed -e '1s/^[^:]*://' -e 's/\\$//' "$p.d"; done | tr '\n' ' '
    echo; } >"$dep"
fi
