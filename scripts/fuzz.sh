#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each over its checked-in corpus, one
# after the other on one core each, sharing a total time in equal parts. A
# crash, a sanitizer report, a broken invariant or an input that runs for
# more than 10 s fails, and the input that caused it is kept under
# <build>/fuzz/artifacts/ (an input slower than 1 s is kept there too, as
# slow-unit-*). Each target's rate, coverage and slowest input are printed
# at the end.
#
#   scripts/fuzz.sh [total-seconds]     (default 60, or $FUZZ_SECONDS)
#
# A target gets at least 3 s however many there are.
#
# New inputs the fuzzer finds go to <build>/fuzz/corpus/, not into the
# checked-in corpus; copy the ones worth keeping to fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-${FUZZ_SECONDS:-60}}
[[ "$total" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: the total time must be a positive number of seconds" >&2; exit 2; }

# The targets: host_operations starts nodes; host_registry runs the same
# sessions with every start refused by the node; node_messages drives one
# running node; http_requests sends requests to the APIs of another;
# registry_answers what DNS servers answer its unicast DNS-SD browse;
# registry_http what a registry answers its registration over HTTP;
# recording_reader reads, plans and compares recordings.
targets=(host_operations host_registry node_messages http_requests registry_answers registry_http recording_reader)
seconds=$(( total / ${#targets[@]} ))
[[ $seconds -ge 3 ]] || seconds=3
scripts/deps.sh tests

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
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]/%/_fuzzer}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The plug-in fsyncs every file it writes: keep its scratch files in memory.
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR=${FUZZ_TMPDIR:-/dev/shm}

status=0
summary=()
for target in "${targets[@]}"; do
  echo "== fuzzing $target for ${seconds}s"
  mkdir -p "$build/corpus/$target" "$build/artifacts"
  # -entropic=0: an input here reaches tens of thousands of coverage
  # features, and the entropic schedule's bookkeeping of them took about
  # half of every run's time.
  if ! "$build/bin/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -report_slow_units=1 \
        -rss_limit_mb=4096 -entropic=0 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$build/corpus/$target" "fuzz/corpus/$target" 2>"$build/$target.log"; then
    tail -n 60 "$build/$target.log" >&2
    echo "fuzz target $target failed; its input is in $build/artifacts/" >&2
    status=1
    continue
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|slowest_unit_time_sec)' \
       "$build/$target.log" || true
  # A target whose inputs keep memory in global state makes libFuzzer stop
  # looking for leaks after each input; that is a finding too.
  if grep -q 'libFuzzer disabled leak detection' "$build/$target.log"; then
    echo "fuzz target $target: libFuzzer turned leak detection off (an input keeps memory)" >&2
    status=1
  fi
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/$target.log" || true)
  coverage=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/$target.log" |
             sed -E 's/.* cov: ([0-9]+) ft: ([0-9]+).*/\1 edges, \2 features/' || true)
  slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$build/$target.log" || true)
  summary+=("$(printf '%-16s %6s inputs/s   coverage %s   slowest input %s s' \
               "$target" "${rate:-?}" "${coverage:-?}" "${slowest:-?}")")
done
echo "== fuzzing summary (${seconds}s per target of ${total}s, one core each)"
printf '%s\n' "${summary[@]}"
exit $status
