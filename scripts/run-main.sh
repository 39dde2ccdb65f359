#!/usr/bin/env bash
# Builds the plug-in and the host simulator and runs the simulator on its
# built-in sample device and scenario (the release preset, in build/main
# or $BUILD_ROOT/main; JOBS parallel jobs, default nproc). Extra arguments
# go to nmos-host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh main >&2
build=${BUILD_ROOT:-build}/main
cmake --preset release -B "$build" >&2
cmake --build "$build" -j "${JOBS:-$(nproc)}" >&2
exec "$build/bin/nmos-host" "$@"
