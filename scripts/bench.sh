#!/usr/bin/env bash
# Runs every comparison declared in bench/ratios.tsv and prints one table:
# goal, ratio, max, pass/FAIL, what; then the scaling rows counted in
# instructions (under Valgrind's callgrind, with the wall-time ratio beside
# them), the counter rows and the medians.
# Each executable named in the file runs once, with its repetitions
# interleaved, limited to the benchmark families the rows name. A row whose
# executable is not built, or whose benchmark the executable does not report,
# is skipped with a line saying so.
#
# Usage: scripts/bench.sh [--no-build] [--repetitions N] [--min-time SECONDS]
#                         [--goals REGEX] [--json-dir DIR] [--no-instructions]
#   --no-build      use the executables already in the build folder
#   --repetitions   repetitions of each benchmark (default 5)
#   --min-time      minimum time of one repetition in seconds (default 0.2)
#   --goals         only the rows whose goal matches REGEX
#   --json-dir      keep each executable's JSON output there
#   --no-instructions  leave out the callgrind runs (their rows show wall
#                   time only and have no result)
# Environment: BUILD_DIR (default build/bench), JOBS (default 4),
# CALLGRIND_JOBS (callgrind runs at a time, default 4).
# Exit status: 0 when no row failed, 1 when a goal was missed or a benchmark
# reported an error, 2 for a bad argument or file.
set -euo pipefail
cd "$(dirname "$0")/.."

build=1
repetitions=5
min_time=0.2
goals=
json_dir=
instructions=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --no-build) build=0 ;;
    --repetitions) repetitions=${2:?--repetitions needs a number}; shift ;;
    --min-time) min_time=${2:?--min-time needs seconds}; shift ;;
    --goals) goals=${2:?--goals needs a regular expression}; shift ;;
    --json-dir) json_dir=${2:?--json-dir needs a folder}; shift ;;
    --no-instructions) instructions=0 ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
[[ "$repetitions" =~ ^[1-9][0-9]*$ ]] || { echo "bench.sh: --repetitions must be a positive number" >&2; exit 2; }
[[ "$min_time" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "bench.sh: --min-time must be a number of seconds" >&2; exit 2; }

table=bench/ratios.tsv
[[ -f "$table" ]] || { echo "bench.sh: $table is missing" >&2; exit 2; }
command -v python3 >/dev/null || { echo "bench.sh: python3 is needed (scripts/deps.sh installs it)" >&2; exit 2; }
build_dir=${BUILD_DIR:-build/bench}

if [[ $build -eq 1 ]]; then
  scripts/deps.sh tests >&2
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  # Optimised as shipped, with line tables for profiles. The tests are
  # configured too: a benchmark may use their support library.
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORO_BUILD_BENCH=ON \
        -DVANTORO_BUILD_TESTS=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "${launcher[@]}" >&2
  cmake --build "$build_dir" -j "${JOBS:-4}" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vantoro-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
out_dir=${json_dir:-$work}
mkdir -p "$out_dir"

# The rows: goal, executable, numerator, denominator, max, what.
rows="$work/rows.tsv"
python3 - "$table" "$goals" >"$rows" <<'EOF'
import re, sys
path, goals = sys.argv[1], sys.argv[2]
seen = set()

def fail(message):
    print(message, file=sys.stderr)
    sys.exit(2)

for number, line in enumerate(open(path, encoding="utf-8"), 1):
    line = line.rstrip("\n")
    if not line.strip() or line.lstrip().startswith("#"):
        continue
    fields = line.split("\t")
    if len(fields) not in (6, 7) or not all(f.strip() for f in fields[:5]) or \
            (len(fields) == 7 and not fields[6].strip()):
        fail(f"bench.sh: {path}:{number}: expected 6 or 7 tab-separated fields: {line!r}")
    if len(fields) == 7 and fields[2].startswith("counter:"):
        fail(f"bench.sh: {path}:{number}: a counter row counts no instructions: {line!r}")
    if len(fields) == 6:
        fields.append("")
    goal = fields[0].strip()
    if goal in seen:
        fail(f"bench.sh: {path}:{number}: goal {goal} declared twice")
    seen.add(goal)
    limit = fields[4].strip()
    if limit != "-":
        try:
            float(limit)
        except ValueError:
            fail(f"bench.sh: {path}:{number}: max must be a number or '-': {limit!r}")
    if goals and not re.search(goals, goal):
        continue
    print("\t".join(f.strip() for f in fields))
EOF

cpu=$(sed -n 's/^model name[[:space:]]*:[[:space:]]*//p' /proc/cpuinfo 2>/dev/null | head -n 1)
echo "machine: $(uname -m), ${cpu:-unknown CPU}, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $build_dir; $repetitions repetitions of at least $min_time s each, interleaved"
[[ -d .git || -f .git ]] && echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"

# One run per executable, only the benchmark families its rows name.
skipped="$work/skipped"
: >"$skipped"
for exe in $(cut -f2 "$rows" | sort -u); do
  path="$build_dir/bin/$exe"
  if [[ ! -x "$path" ]]; then
    echo "$exe: not built (no $path)" >>"$skipped"
    continue
  fi
  families=$(awk -F'\t' -v exe="$exe" '$2 == exe { print $3; print $4 }' "$rows" |
             grep -v '^counter:' | sed 's|/.*||' | sort -u | paste -sd'|' -)
  echo "running $exe ($families)" >&2
  start=$SECONDS
  if ! "$path" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
       --benchmark_min_time="$min_time" --benchmark_filter="^($families)(/|\$)" \
       --benchmark_out="$out_dir/$exe.json" --benchmark_out_format=json >"$work/$exe.log" 2>&1; then
    echo "$exe: exited with an error; its last lines:" >&2
    tail -n 5 "$work/$exe.log" >&2
  fi
  echo "  $exe took $((SECONDS - start)) s" >&2
done

# The instruction counts: one callgrind run per benchmark and size, only the
# calls of the row's function collected (inclusive of what it calls), so a
# count is the work of one call whatever the machine's load or caches.
counted="$work/instructions.tsv"
: >"$counted"
if [[ $instructions -eq 1 ]] && awk -F'\t' '$7 != "" { found = 1 } END { exit !found }' "$rows"; then
  if ! command -v valgrind >/dev/null; then
    echo "valgrind: not installed (scripts/deps.sh installs it); the scaling rows show wall time only" >>"$skipped"
  else
    runs="$work/callgrind-runs.tsv"
    awk -F'\t' '$7 != "" { print $2 "\t" $3 "\t" $7; print $2 "\t" $4 "\t" $7 }' "$rows" | sort -u >"$runs"
    echo "counting instructions under callgrind ($(wc -l <"$runs") runs, ${CALLGRIND_JOBS:-4} at a time)" >&2
    start=$SECONDS
    n=0
    while IFS=$'\t' read -r exe bench function; do
      n=$((n + 1))
      [[ -x "$build_dir/bin/$exe" ]] || continue
      name=$(sed 's|/real_time$||' <<<"$bench")
      (
        out="$work/callgrind.$n"
        # One iteration is enough: the count is exact.
        if valgrind --tool=callgrind --toggle-collect="$function" --callgrind-out-file="$out.out" \
             "$build_dir/bin/$exe" --benchmark_filter="^${name}(/real_time)?\$" --benchmark_min_time=0 \
             --benchmark_repetitions=1 >"$out.log" 2>&1; then
          printf '%s\t%s\t%s\t%s\n' "$exe" "$bench" "$function" "$out.out" >"$out.done"
        else
          echo "callgrind: $exe $bench failed; its last lines:" >&2
          tail -n 5 "$out.log" >&2
        fi
      ) &
      while [[ $(jobs -rp | wc -l) -ge ${CALLGRIND_JOBS:-4} ]]; do sleep 0.2; done
    done <"$runs"
    wait
    cat "$work"/callgrind.*.done >"$counted" 2>/dev/null || true
    echo "  callgrind took $((SECONDS - start)) s" >&2
  fi
fi
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

python3 - "$rows" "$out_dir" "$skipped" "$counted" "$instructions" <<'EOF'
import json, os, re, statistics, sys

rows_path, out_dir, skipped_path, counted_path, with_instructions = sys.argv[1:6]
rows = [line.rstrip("\n").split("\t") for line in open(rows_path, encoding="utf-8") if line.strip()]
unbuilt = {line.split(":")[0]: line.strip() for line in open(skipped_path, encoding="utf-8") if line.strip()}
to_ns = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

def normal(name):
    return re.sub(r"/(real_time|process_time|manual_time)(?=/|$)", "", name)

# Per executable: benchmark name -> real times (ns), counters, error.
results = {}
for exe in {row[1] for row in rows}:
    path = os.path.join(out_dir, exe + ".json")
    if exe in unbuilt or not os.path.exists(path):
        continue
    try:
        data = json.load(open(path, encoding="utf-8"))
    except ValueError as error:
        results[exe] = {"__error__": f"unreadable output: {error}"}
        continue
    runs = {}
    for bench in data.get("benchmarks", []):
        if bench.get("run_type", "iteration") != "iteration":
            continue
        name = bench.get("run_name", bench["name"])
        run = runs.setdefault(name, {"times": [], "counters": {}, "error": None})
        if bench.get("error_occurred"):
            run["error"] = bench.get("error_message", "error")
            continue
        run["times"].append(bench["real_time"] * to_ns[bench.get("time_unit", "ns")])
        run.setdefault("cpu", []).append(bench["cpu_time"] * to_ns[bench.get("time_unit", "ns")])
        standard = {"name", "run_name", "run_type", "family_index", "per_family_instance_index", "repetitions",
                    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
                    "error_occurred", "error_message", "aggregate_name", "aggregate_unit", "label"}
        for key, value in bench.items():
            if key not in standard and isinstance(value, (int, float)):
                run["counters"].setdefault(key, []).append(value)
    results[exe] = {normal(name): run for name, run in runs.items()}

def find(exe, name):
    runs = results.get(exe, {})
    return runs.get(normal(name))

def short(value):
    if value == 0:
        return "0"
    if abs(value) >= 100 or abs(value) < 0.001:
        return f"{value:.3g}" if abs(value) >= 0.001 else f"{value:.1e}"
    return f"{value:.3g}"

def duration(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"

# Instructions per call of a row's function, from its callgrind output: the
# events collected, over the calls of the function that callgrind saw.
def per_call(path, function):
    pattern = re.compile("^" + re.escape(function).replace("\\*", ".*").replace("\\?", ".") + "$")
    names, total, calls = {}, None, 0
    current_cfn = None
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        match = re.match(r"^c?fn=\((\d+)\)(?: (.*))?$", line)
        if match:
            if match.group(2) is not None:
                names[match.group(1)] = match.group(2)
            if line.startswith("cfn="):
                current_cfn = names.get(match.group(1))
            continue
        if line.startswith("calls=") and current_cfn is not None and pattern.match(current_cfn):
            calls += int(line.split("=")[1].split()[0])
        elif line.startswith("summary:") or line.startswith("totals:"):
            total = int(line.split()[1])
    if not total or not calls:
        return None
    return total / calls

instructions = {}
for line in open(counted_path, encoding="utf-8"):
    exe, bench, function, path = line.rstrip("\n").split("\t")
    try:
        instructions[(exe, normal(bench))] = per_call(path, function)
    except (OSError, ValueError):
        instructions[(exe, normal(bench))] = None

table, counters, notes, medians, scaling = [], [], [], [], []
failed = False
for goal, exe, numerator, denominator, limit, what, function in rows:
    if exe in unbuilt:
        notes.append(f"skip {goal}: {unbuilt[exe]}")
        continue
    if exe not in results:
        notes.append(f"skip {goal}: {exe} wrote no results")
        continue
    if "__error__" in results[exe]:
        notes.append(f"ERROR {goal}: {exe}: {results[exe]['__error__']}")
        failed = True
        continue
    if numerator.startswith("counter:"):
        counter = numerator[len("counter:"):]
        run = find(exe, denominator)
        if run is None or (not run["error"] and counter not in run["counters"]):
            notes.append(f"skip {goal}: {exe} reports no counter {counter} for {denominator}")
            continue
        if run["error"]:
            notes.append(f"ERROR {goal}: {denominator}: {run['error']}")
            failed = True
            continue
        value = statistics.median(run["counters"][counter])
        result = "-" if limit == "-" else ("pass" if value <= float(limit) else "FAIL")
        failed |= result == "FAIL"
        counters.append((goal, short(value), limit, result, what))
        continue
    runs = [(name, find(exe, name)) for name in (numerator, denominator)]
    missing = [name for name, run in runs if run is None]
    if missing:
        notes.append(f"skip {goal}: {exe} reports no benchmark {' or '.join(missing)}")
        continue
    errors = [f"{name}: {run['error'] or 'no times'}" for name, run in runs if run["error"] or not run["times"]]
    if errors:
        notes.append(f"ERROR {goal}: " + "; ".join(errors))
        failed = True
        continue
    top, bottom = (statistics.median(run["times"]) for _, run in runs)
    ratio = top / bottom
    if function:
        # Counted in instructions: the wall-time ratio is shown beside it;
        # a benchmark whose thread ran less than 60 % of its real time
        # waited, for a file system's sync in these benchmarks.
        waits = []
        for name, run in runs:
            share = statistics.median(run["cpu"]) / statistics.median(run["times"])
            if share < 0.6:
                waits.append(f"{name.split('/')[1] if '/' in name else name}: CPU {share:.0%} of real time")
        wait = "; fsync-bound (" + ", ".join(waits) + ")" if waits else ""
        counts = [instructions.get((exe, normal(name))) for name in (numerator, denominator)]
        if with_instructions != "1" or None in counts:
            if with_instructions == "1":
                notes.append(f"ERROR {goal}: no instruction count for "
                             + " or ".join(n for n, c in zip((numerator, denominator), counts) if c is None))
                failed = True
            scaling.append((goal, "-", limit, "-", f"{ratio:.3g}", what + wait))
        else:
            counted = counts[0] / counts[1]
            result = "-" if limit == "-" else ("pass" if counted <= float(limit) else "FAIL")
            failed |= result == "FAIL"
            scaling.append((goal, f"{counted:.3g}", limit, result, f"{ratio:.3g}", what + wait))
            medians.append(f"  {goal}: {function} {counts[0]:.4g} / {counts[1]:.4g} instructions per call")
        medians.append(f"  {goal}: {numerator} {duration(top)} / {denominator} {duration(bottom)}"
                       f" ({len(runs[0][1]['times'])} and {len(runs[1][1]['times'])} repetitions)")
        continue
    result = "-" if limit == "-" else ("pass" if ratio <= float(limit) else "FAIL")
    failed |= result == "FAIL"
    table.append((goal, f"{ratio:.3g}", limit, result, what))
    medians.append(f"  {goal}: {numerator} {duration(top)} / {denominator} {duration(bottom)}"
                   f" ({len(runs[0][1]['times'])} and {len(runs[1][1]['times'])} repetitions)")

def show(title, lines):
    if not lines:
        return
    last = len(title) - 1
    widths = [max(len(str(line[i])) for line in lines + [title]) for i in range(last)]
    for line in [title] + lines:
        print("  ".join(str(line[i]).ljust(widths[i]) for i in range(last)) + "  " + line[last])

show(("goal", "ratio", "max", "result", "what"), table)
if scaling:
    print()
    show(("scaling", "instructions", "max", "result", "wall", "what"), scaling)
if counters:
    print()
    show(("counter", "value", "max", "result", "what"), counters)
if medians:
    print()
    print("medians of real time:")
    print("\n".join(medians))
if notes:
    print()
    print("\n".join(notes))
figures = table + scaling + counters
passed = sum(1 for line in figures if line[3] == "pass")
missed = sum(1 for line in figures if line[3] == "FAIL")
print()
print(f"figures: {len(figures)} ({passed} pass, {missed} FAIL, "
      f"{len(figures) - passed - missed} without a goal); skipped or in error: {len(notes)}")
sys.exit(1 if failed else 0)
EOF
