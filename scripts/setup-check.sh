#!/usr/bin/env bash
# The README's set-up on a fresh Debian 12 machine, measured: makes a
# minimal bookworm root with mmdebstrap (essential packages and apt, none
# of this machine's), copies in the committed source tree (git archive
# HEAD) and runs there, as root, scripts/deps.sh main and
# scripts/run-main.sh -q, timing each; with "tests", also
# scripts/deps.sh tests, then the default preset built and its whole
# suite run there (the first of test-all.sh's builds; the sanitizer,
# fuzz and cross runs are left out for time).
#
#   scripts/setup-check.sh [tests]
#
# Root only (mmdebstrap and chroot). JOBS: parallel jobs of the build
# (default nproc). MIRROR: the Debian mirror (default mmdebstrap's).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

source scripts/fresh-root.sh
tests=0
case "${1:-}" in
  "") ;;
  tests) tests=1 ;;
  *) echo "scripts/setup-check.sh: unknown argument \"$1\" (tests)" >&2; exit 2 ;;
esac
fresh_root_prepare setup-check.sh
mkdir "$work/src"
git archive HEAD | tar -x -C "$work/src"
echo "source: $(git rev-parse --short HEAD)"

# Runs inside the root, as root, with nothing of the caller's environment.
cat >"$work/check.sh" <<CHECK
set -eu
export DEBIAN_FRONTEND=noninteractive JOBS=${JOBS:-$(nproc)} tests=$tests
CHECK
cat >>"$work/check.sh" <<'CHECK'
cd /tmp/check/src
base=$(du -cm /var/cache/apt/archives/*.deb 2>/dev/null | tail -n 1 | cut -f 1)
timed() { # label command...
  local label=$1 start rc=0
  shift
  start=$(date +%s)
  "$@" >/tmp/check/step.log 2>&1 || rc=$?
  echo "$label: $(($(date +%s) - start)) s (exit $rc)"
  if [ "$rc" -ne 0 ]; then
    # A failed test's own output, then the end of the log.
    grep -E -A 40 '\*\*\*(Failed|Timeout|Exception)' /tmp/check/step.log | head -n 200 || true
    tail -n 30 /tmp/check/step.log
    exit 1
  fi
}
timed "scripts/deps.sh main (apt-get update and install)" scripts/deps.sh main
timed "scripts/run-main.sh -q (release build, JOBS=$JOBS, and the run)" scripts/run-main.sh -q
grep -q '"op":"stop","result":true' /tmp/check/step.log
echo "main job's run: $(grep -c '"event":"call"' /tmp/check/step.log) calls, stopped cleanly"
echo "Debian packages downloaded for the main job: $(($(du -cm /var/cache/apt/archives/*.deb | tail -n 1 | cut -f 1) - base)) MB"
if [ "$tests" = 1 ]; then
  timed "scripts/deps.sh tests" scripts/deps.sh tests
  timed "build of the default preset (JOBS=$JOBS)" sh -c \
    "cmake --preset default -B /tmp/check/normal && cmake --build /tmp/check/normal -j $JOBS"
  timed "its suite" ctest --test-dir /tmp/check/normal -j "$JOBS" --output-on-failure
  grep -E '^[0-9]+% tests passed' /tmp/check/step.log
fi
echo "all checks passed"
CHECK

fresh_root_run
echo "setup-check: passed in $((SECONDS - started)) s"
