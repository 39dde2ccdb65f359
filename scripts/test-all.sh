#!/usr/bin/env bash
# Builds and runs every test: the whole suite in a normal build (with the
# benchmarks built) and in an AddressSanitizer + UndefinedBehaviorSanitizer
# build, and the concurrency suites (label "concurrency") in a
# ThreadSanitizer build, each configured from its preset in
# CMakePresets.json. Warnings are errors. Any test failure or sanitizer
# report fails the run.
#
# Environment: BUILD_ROOT (default build), JOBS (default nproc),
# VANTORO_WERROR (default ON).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh tests

jobs=${JOBS:-$(nproc)}
root=${BUILD_ROOT:-build}
werror=${VANTORO_WERROR:-ON}
mkdir -p "$root"
root=$(cd "$root" && pwd)

# Sanitizer reports go to files as well as failing the process, so that a
# report from a child process or a test that swallows its exit code still
# fails the run.
reports="$root/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# intercept_tls_get_addr=0: GCC 12's leak checker misreads the dynamic TLS
# of dlopen()ed libraries now and then (seen in nmos-host's replay since the
# simulated node serves with Boost.Asio, whose thread keys live there): its
# tracer dies at exit with "Tracer caught signal 11" (google/sanitizers#1322).
# Without it such TLS is not scanned for pointers, so a leak check can only
# report more, never less.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan"

passed=0
failed=0
status=0

build() { # dir preset extra-cmake-args...
  local dir=$1 preset=$2 start=$SECONDS
  shift 2
  # The preset's binary folder moves below $root.
  cmake --preset "$preset" -B "$root/$dir" -DVANTORO_WERROR="$werror" "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs"
  echo "-- $dir built in $((SECONDS - start)) s"
}

check_reports() { # label
  local files
  files=$(find "$reports" -type f 2>/dev/null | sort)
  [[ -z "$files" ]] && return 0
  echo "!! $1: sanitizer reports:"
  for f in $files; do
    echo "--- $f"
    cat "$f"
  done
  rm -f $files
  return 1
}

run_tests() { # label dir ctest-args...
  local label=$1 dir=$2 log rc=0 start=$SECONDS
  shift 2
  log="$root/$dir/ctest.log"
  ctest --test-dir "$root/$dir" -j "$jobs" --output-on-failure --no-tests=error "$@" 2>&1 | tee "$log" || rc=$?
  local line p f n
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ -n "$line" ]]; then
    f=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
    n=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    p=$((n - f))
    passed=$((passed + p))
    failed=$((failed + f))
  else
    failed=$((failed + 1))
    rc=1
  fi
  check_reports "$label" || rc=1
  echo "-- $label tests ran in $((SECONDS - start)) s"
  if [[ $rc -ne 0 ]]; then
    echo "!! $label: FAILED"
    status=1
  fi
}

echo "== normal build"
build normal default -DVANTORO_BUILD_BENCH=ON
check_reports "normal build" || status=1
run_tests "normal" normal

echo "== address and undefined behaviour sanitizers"
build asan asan-ubsan
check_reports "asan build" || status=1
run_tests "asan+ubsan" asan

echo "== thread sanitizer (concurrency suites)"
build tsan tsan
check_reports "tsan build" || status=1
run_tests "tsan" tsan -L concurrency

# The fuzz targets sharing a short bounded time, and the whole suite
# cross-built for the device (aarch64) under qemu. VANTORO_SKIP_FUZZ=1 and
# VANTORO_SKIP_CROSS=1 leave them out of a local run.
if [[ "${VANTORO_SKIP_FUZZ:-0}" != 1 ]]; then
  echo "== fuzzing"
  start=$SECONDS
  if BUILD_ROOT="$root" JOBS="$jobs" scripts/fuzz.sh "${FUZZ_SECONDS:-45}"; then
    passed=$((passed + 1))
  else
    echo "!! fuzzing: FAILED"
    failed=$((failed + 1))
    status=1
  fi
  echo "-- fuzzing took $((SECONDS - start)) s"
fi

if [[ "${VANTORO_SKIP_CROSS:-0}" != 1 ]]; then
  echo "== aarch64 cross build under qemu"
  start=$SECONDS
  log="$root/aarch64-ctest.log"
  if BUILD_ROOT="$root" JOBS="$jobs" scripts/cross-test.sh 2>&1 | tee "$log"; then
    :
  else
    echo "!! aarch64: FAILED"
    status=1
  fi
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ -n "$line" ]]; then
    f=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
    n=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + n - f))
    failed=$((failed + f))
  else
    failed=$((failed + 1))
    status=1
  fi
  echo "-- aarch64 took $((SECONDS - start)) s"
fi

echo
echo "tests: $passed passed, $failed failed"
exit $status
