#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each over its checked-in corpus for a
# bounded time. A crash, a sanitizer report or a broken invariant fails, and
# the input that caused it is kept under <build>/fuzz/artifacts/.
#
#   scripts/fuzz.sh [seconds-per-target]     (default 30, or $FUZZ_SECONDS)
#
# New inputs the fuzzer finds go to <build>/fuzz/corpus/, not into the
# checked-in corpus; copy the ones worth keeping to fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-30}}
scripts/deps.sh

# clang and its fuzzer runtime.
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages. Run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

build=${BUILD_ROOT:-build}/fuzz
# The fuzz preset: clang, ASan+UBSan, no tests. Warnings are the gcc
# builds' business; clang does not know all of them.
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target host_operations_fuzzer node_messages_fuzzer http_requests_fuzzer \
  registry_answers_fuzzer recording_reader_fuzzer

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The plug-in fsyncs every file it writes: keep its scratch files in memory.
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR=${FUZZ_TMPDIR:-/dev/shm}

status=0
summary=()
for target in host_operations node_messages http_requests registry_answers recording_reader; do
  echo "== fuzzing $target for ${seconds}s"
  mkdir -p "$build/corpus/$target" "$build/artifacts"
  # -entropic=0: an input here reaches tens of thousands of coverage
  # features, and the entropic schedule's bookkeeping of them took about
  # half of every run's time.
  if ! "$build/bin/${target}_fuzzer" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -entropic=0 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$build/corpus/$target" "fuzz/corpus/$target" 2>"$build/$target.log"; then
    tail -n 60 "$build/$target.log" >&2
    echo "fuzz target $target failed; its input is in $build/artifacts/" >&2
    status=1
    continue
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$build/$target.log" || true
  # A target whose inputs keep memory in global state makes libFuzzer stop
  # looking for leaks after each input; that is a finding too.
  if grep -q 'libFuzzer disabled leak detection' "$build/$target.log"; then
    echo "fuzz target $target: libFuzzer turned leak detection off (an input keeps memory)" >&2
    status=1
  fi
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/$target.log" || true)
  coverage=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/$target.log" |
             sed -E 's/.* cov: ([0-9]+) ft: ([0-9]+).*/\1 edges, \2 features/' || true)
  summary+=("$(printf '%-16s %6s inputs/s   coverage %s' "$target" "${rate:-?}" "${coverage:-?}")")
done
echo "== fuzzing summary (${seconds}s per target, one core each)"
printf '%s\n' "${summary[@]}"
exit $status
