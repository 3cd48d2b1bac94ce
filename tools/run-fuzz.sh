#!/usr/bin/env bash
# Runs every libFuzzer target in a build folder for a bounded time each, from
# the seed corpus in tests/fuzz/corpus/<target>. Fails on a crash or a leak.
#   tools/run-fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?build folder}
seconds=${2:-30}
status=0
found=0
for target in "$top/$dir"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target")
  corpus=$(mktemp -d)
  [ -d "$top/tests/fuzz/corpus/$name" ] && cp -r "$top/tests/fuzz/corpus/$name/." "$corpus/"
  echo "-- $name for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -max_len=8192 \
       -print_final_stats=0 "$corpus" > "$corpus.log" 2>&1; then
    tail -n 40 "$corpus.log"
    echo "$name: FAILED"
    status=1
  else
    grep -E '^(#[0-9]+\s+DONE|Done)' "$corpus.log" | tail -n 1 || true
    echo "$name: passed"
  fi
  rm -rf "$corpus" "$corpus.log"
done
[ "$found" = 1 ] || { echo "no fuzz targets built" >&2; exit 1; }
exit $status
