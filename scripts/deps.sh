#!/usr/bin/env bash
# Installs the Debian packages the project needs (as root), or prints the
# apt-get line to run. Usage: scripts/deps.sh [cross]
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config nlohmann-json3-dev libcjson-dev
          googletest libgtest-dev libgmock-dev libbenchmark-dev)
if [[ "${1:-}" == "cross" ]]; then
  packages+=(g++-aarch64-linux-gnu qemu-user libcjson-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ "${1:-}" == "cross" ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Run as root: dpkg --add-architecture arm64 && apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  dpkg --add-architecture arm64
  apt-get update
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages. Run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
