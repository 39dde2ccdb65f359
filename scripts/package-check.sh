#!/usr/bin/env bash
# Installs the Debian packages as a new user would, in a fresh Debian 12
# root made with mmdebstrap (nothing of this machine's installation is
# used): apt-get install of the plug-in, workstation and development
# packages, nmos-host on its built-in sample with the installed plug-in and
# with the testing plug-in as the installed examples README says, the
# find_package(VantoroHost) consumer (tests/install/consumer) built and run
# there, nmos-host's message without the plug-in package, and the purge.
#
#   scripts/package-check.sh [PACKAGE.deb...]
#
# Without packages: builds the release preset (in build/release, or
# $BUILD_ROOT/release; JOBS parallel jobs) and packs it. Root only
# (mmdebstrap and chroot). MIRROR: the Debian mirror (default mmdebstrap's,
# with bookworm-updates and bookworm-security).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

source scripts/fresh-root.sh
fresh_root_prepare package-check.sh

if [[ $# -eq 0 ]]; then
  scripts/deps.sh main
  build=${BUILD_ROOT:-build}/release
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" -j "${JOBS:-$(nproc)}" >/dev/null
  rm -rf "$build/packages"
  cpack --config "$build/CPackConfig.cmake" -B "$build/packages" >/dev/null
  set -- "$build"/packages/*.deb
fi
debs=()
for deb in "$@"; do
  debs+=("$(realpath "$deb")")
  dpkg-deb -W --showformat='package: ${Package} ${Version} ${Architecture}\n' "$deb"
done

mkdir "$work/debs"
cp "${debs[@]}" "$work/debs/"
cp -r tests/install/consumer "$work/consumer"

# Runs inside the root, as root, with nothing of the caller's environment.
cat >"$work/check.sh" <<'CHECK'
set -eu
step() { echo "== $*"; }
export DEBIAN_FRONTEND=noninteractive

step "apt-get install ./*.deb"
cd /tmp/check/debs
apt-get install -y -q ./*.deb >/tmp/check/apt.log 2>&1 || { cat /tmp/check/apt.log; exit 1; }
dpkg-query -W -f='${Package} ${Version} ${Status}\n' 'vantoro-nmos*'
ls -ld /var/opt/vantoro/config/json

step "nmos-host on its built-in sample, installed plug-in"
nmos-host -q >/tmp/check/sample.jsonl
grep -c '"event":"call"' /tmp/check/sample.jsonl | sed 's/^/calls: /'
grep -q '"op":"stop","result":true' /tmp/check/sample.jsonl
ls /var/opt/vantoro/config/json | tr '\n' ' '; echo

step "the installed examples README's commands"
readme=/usr/share/vantoro/examples/README.md
eval "$(grep -E '^    [NEH]=' "$readme" | sed 's/^    //')"
echo "N=$N"; echo "E=$E"; echo "H=$H"
$H --scenario "$E/walkthrough-scenario.json" --files -q >/tmp/check/walkthrough.jsonl 2>/tmp/check/walkthrough.err
echo "walkthrough: exit 0"
grep -c '"event":"files"' /tmp/check/walkthrough.jsonl | sed 's/^/files events: /'
$N --device "$E/single-leg-device.json" --scenario "$E/single-leg-scenario.json" --check
echo "check: exit 0"
test -s /usr/share/man/man1/nmos-host.1.gz

step "find_package(VantoroHost) consumer"
cmake -S /tmp/check/consumer -B /tmp/check/consumer-build -DCMAKE_BUILD_TYPE=Release >/tmp/check/cmake.log 2>&1 ||
  { cat /tmp/check/cmake.log; exit 1; }
cmake --build /tmp/check/consumer-build >>/tmp/check/cmake.log 2>&1 || { cat /tmp/check/cmake.log; exit 1; }
LD_LIBRARY_PATH=/usr/lib/vantoro-platform /tmp/check/consumer-build/consumer

step "nmos-host without the plug-in package"
dpkg --remove --force-depends vantoro-nmos-plugin >/dev/null 2>&1
rc=0
nmos-host -q >/dev/null 2>/tmp/check/err || rc=$?
cat /tmp/check/err
test "$rc" = 1
grep -q 'vantoro-nmos-plugin' /tmp/check/err
grep -q '/usr/lib/vantoro/libvantoro_plugin.so' /tmp/check/err

step "purge"
apt-get purge -y -q vantoro-nmos-dev vantoro-nmos-workstation vantoro-nmos-plugin >/tmp/check/apt.log 2>&1 ||
  { cat /tmp/check/apt.log; exit 1; }
left=$(dpkg-query -W -f='${Package} ${Status}\n' 'vantoro-nmos*' 2>/dev/null | grep -v 'not-installed' || true)
test -z "$left" || { echo "still installed: $left"; exit 1; }
for dir in /usr/lib/vantoro /usr/lib/vantoro-platform /usr/share/vantoro /usr/include/Nmos /usr/share/doc/vantoro-nmos-plugin; do
  test ! -e "$dir" || { echo "left behind: $dir"; exit 1; }
done
echo "left in /var/opt/vantoro (the node's files stay): $(find /var/opt/vantoro -type f | wc -l) files"
# What apt fetched into this root and still holds in its cache.
echo "Debian packages in apt's cache: $(du -cm /var/cache/apt/archives/*.deb | tail -n 1 | cut -f 1) MB"
echo "all checks passed"
CHECK

fresh_root_run cmake,g++,make
echo "package-check: passed in $((SECONDS - started)) s"
