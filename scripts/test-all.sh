#!/usr/bin/env bash
# Builds and runs every test: the whole suite in a normal build and in an
# AddressSanitizer + UndefinedBehaviorSanitizer build, and the concurrency
# suites in a ThreadSanitizer build. Any failure or sanitizer report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
root=${BUILD_ROOT:-build}
werror=${VANTORO_WERROR:-ON}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

build() { # dir sanitize extra-args...
  local dir=$1 san=$2; shift 2
  cmake -S . -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORO_WERROR="$werror" \
        -DVANTORO_SANITIZE="$san" "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs"
}

echo "== normal build"
build normal "" -DVANTORO_BUILD_BENCH=ON
ctest --test-dir "$root/normal" -j "$jobs" --output-on-failure

echo "== address and undefined behaviour sanitizers"
build asan "address,undefined"
ctest --test-dir "$root/asan" -j "$jobs" --output-on-failure

echo "== thread sanitizer (concurrency suites)"
build tsan "thread"
ctest --test-dir "$root/tsan" -j "$jobs" --output-on-failure -R Concurrency
