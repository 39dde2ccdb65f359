#!/usr/bin/env bash
# The device is 64-bit ARM: installs the cross compiler, qemu-user and the
# arm64 development packages (when run as root; otherwise prints the
# apt-get line), cross-builds everything with warnings as errors and runs
# the whole test suite under qemu-user.
#
#   scripts/cross-test.sh        (build in build/aarch64, or $BUILD_ROOT/aarch64;
#                                 JOBS parallel jobs, default nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cross

build=${BUILD_ROOT:-build}/aarch64
jobs=${JOBS:-$(nproc)}
started=$(date +%s)

# The aarch64 preset: line tables only, as in the native test builds.
cmake --preset aarch64 -B "$build" -DVANTORO_WERROR="${VANTORO_WERROR:-ON}" >/dev/null
cmake --build "$build" -j "$jobs"
built=$(date +%s)

# Emulation makes every test slower; tests without a limit of their own
# get a generous one.
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 900
finished=$(date +%s)
echo "aarch64: build $((built - started)) s, tests under qemu $((finished - built)) s"
