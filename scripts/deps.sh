#!/usr/bin/env bash
# Installs the Debian packages the project needs when run as root, or prints
# the exact apt-get line to run and fails. Usage: scripts/deps.sh [cross]
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config nlohmann-json3-dev libcjson-dev
          libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
          libboost-dev libspdlog-dev python3 chromium-headless-shell valgrind
          libcurl4-openssl-dev libc-ares-dev libcpp-httplib-dev)
if [[ "${1:-}" == "cross" ]]; then
  packages+=(g++-aarch64-linux-gnu qemu-user libcjson-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
            libbenchmark-dev:arm64 libssl-dev:arm64 libcurl4-openssl-dev:arm64 libc-ares-dev:arm64
            libcpp-httplib-dev:arm64)
fi

native=$(dpkg --print-architecture)

# True when the package is installed for the given architecture (the native
# one unless the name carries ":arch"), or for all.
installed() {
  local name=${1%%:*} arch=$native
  [[ "$1" == *:* ]] && arch=${1#*:}
  dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -Eq "^install ok installed ($arch|all)\$"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

need_arch=
if [[ "${1:-}" == "cross" ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  need_arch="dpkg --add-architecture arm64 && "
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages. Run as root:" >&2
  echo "  ${need_arch}apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
[[ -n "$need_arch" ]] && dpkg --add-architecture arm64
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
