#!/usr/bin/env bash
# Builds the plug-in and the host simulator and runs the simulator on its
# built-in sample device and scenario. Extra arguments go to nmos-host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh >&2
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORO_BUILD_TESTS=OFF >&2
cmake --build build/main -j "$(nproc)" >&2
exec build/main/bin/nmos-host "$@"
