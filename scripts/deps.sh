#!/usr/bin/env bash
# Installs the Debian packages a job needs when run as root, or prints the
# exact apt-get line to run and fails.
#
#   scripts/deps.sh [SET...]
#
# Sets (each includes the ones above it):
#   main           the release build of the plug-in and nmos-host (scripts/run-main.sh)
#   tests          every test build and test: GoogleTest, the benchmarks'
#                  libraries, Chromium, lintian, valgrind (the default)
#   cross          the aarch64 cross build and its tests under qemu-user
#                  (scripts/cross-test.sh)
# and, on its own:
#   package-check  mmdebstrap for scripts/package-check.sh
set -euo pipefail

main=(build-essential cmake ninja-build nlohmann-json3-dev libcjson-dev libssl-dev
      libcurl4-openssl-dev libc-ares-dev libcpp-httplib-dev libboost-dev)
tests=(pkg-config libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev python3
       chromium-headless-shell lintian valgrind libcurl4-openssl-dev)
# dpkg-shlibdeps reads the arm64 packages' binaries against libc6,
# libgcc-s1 and libstdc++6 of arm64.
cross=(g++-aarch64-linux-gnu qemu-user libcjson-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
       libbenchmark-dev:arm64 libssl-dev:arm64 libc6:arm64 libgcc-s1:arm64 libstdc++6:arm64
       libcurl4-openssl-dev:arm64 libc-ares-dev:arm64 libboost-dev:arm64 libcpp-httplib-dev:arm64)
package_check=(mmdebstrap)

[[ $# -eq 0 ]] && set -- tests
packages=()
foreign=
for set in "$@"; do
  case "$set" in
    main) packages+=("${main[@]}") ;;
    tests) packages+=("${main[@]}" "${tests[@]}") ;;
    cross) packages+=("${main[@]}" "${tests[@]}" "${cross[@]}"); foreign=arm64 ;;
    package-check) packages+=("${package_check[@]}") ;;
    *) echo "scripts/deps.sh: unknown set \"$set\" (main, tests, cross, package-check)" >&2; exit 2 ;;
  esac
done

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
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  installed "$p" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

need_arch=
if [[ -n "$foreign" ]] && ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
  need_arch="dpkg --add-architecture $foreign && "
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages. Run as root:" >&2
  echo "  ${need_arch}apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
[[ -n "$need_arch" ]] && dpkg --add-architecture "$foreign"
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
