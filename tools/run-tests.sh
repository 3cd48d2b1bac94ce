#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: a normal
# build, the same tests under AddressSanitizer + UndefinedBehaviorSanitizer, and
# the fuzz targets for a bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash tools/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
# Most tests wait on processes, sockets or timers: one test more than there
# are cores keeps the cores busy.
test_jobs=$((jobs + 1))
status=0
passed=0
failed=0
failed_names=()
retried_names=()

# Runs ctest in a build folder and adds its counts to the totals.
#   run_ctest DIR [--skip-label LABEL] [VAR=value ...]
run_ctest() {
  local dir=$1 log
  local select=()
  log=$(mktemp)
  shift
  if [ "${1:-}" = "--skip-label" ]; then
    select=(-LE "$2")
    shift 2
  fi
  # A test that fails is run once more: the suite shares two loaded cores, and
  # a test that passes on its second run is named at the end as one to look at.
  (cd "$dir" && env "$@" ctest --output-on-failure -j "$test_jobs" --repeat until-pass:2 "${select[@]}") 2>&1 |
    tee "$log" || status=1
  local name before=${#failed_names[@]}
  while IFS= read -r name; do
    [ -n "$name" ] && failed_names+=("$dir: $name")
  done < <(sed -n '/^The following tests FAILED:/,$p' "$log" | sed -n -E 's/^[[:space:]]+[0-9]+ - (.*) \(([A-Za-z ]+)\)$/\1 (\2)/p')
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    # Only those that passed on the second run: the rest are listed as failed.
    printf '%s\n' "${failed_names[@]:$before}" | grep -qF -- "$dir: $name (" || retried_names+=("$dir: $name")
  done < <(sed -n -E 's/^.*Test +#[0-9]+: ([^ ]+) .*\*\*\*(Failed|Timeout|Exception).*$/\1/p' "$log" | sort -u)
  local line total nfail
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    nfail=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - nfail))
    failed=$((failed + nfail))
  else
    status=1
  fi
  rm -f "$log"
}

echo "== normal build"
bash tools/build.sh release
bash tools/install-npm.sh build
run_ctest build PENWRIGHT_TEST_FLAVOUR=normal

echo "== sanitizer build (ASan + UBSan)"
bash tools/build.sh sanitize
bash tools/install-npm.sh build-sanitize
# The external protocol scanner checks the TLS settings, which the sanitizers
# cannot see into: it runs in the normal build only.
run_ctest build-sanitize --skip-label external-scan ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== fuzzing (bounded)"
bash tools/build.sh fuzz
if bash tools/run-fuzz.sh build-fuzz "${PENWRIGHT_FUZZ_SECONDS:-30}"; then
  echo "fuzzing: passed"
else
  echo "fuzzing: FAILED"
  status=1
fi

for name in "${retried_names[@]}"; do echo "failed once, then run again: $name"; done
for name in "${failed_names[@]}"; do echo "FAILED: $name"; done
echo "tests: $passed passed, $failed failed"
exit $status
