# Sourced by the scripts that check something in a fresh Debian 12 root
# (package-check.sh, setup-check.sh): nothing of this machine's
# installation is used there.
#
#   fresh_root_prepare NAME   root only; mmdebstrap installed; $work, an
#                             empty folder removed on exit, to fill with
#                             check.sh and what it needs
#   fresh_root_run [PACKAGES] a minimal bookworm root (essential packages,
#                             apt and the comma-separated PACKAGES) with
#                             $work as /tmp/check, in which check.sh runs
#                             as root with a clean environment
#
# MIRROR: the Debian mirror (default mmdebstrap's).

fresh_root_prepare() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "scripts/$1: run as root (mmdebstrap builds the root, chroot runs in it)" >&2
    exit 1
  fi
  scripts/deps.sh package-check
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

fresh_root_run() {
  echo "== mmdebstrap bookworm (fresh root)"
  mmdebstrap --quiet --variant=apt ${1:+--include="$1"} \
    --customize-hook="copy-in $work /tmp" \
    --customize-hook="mv \"\$1/tmp/$(basename "$work")\" \"\$1/tmp/check\"" \
    --customize-hook='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 sh /tmp/check/check.sh' \
    bookworm /dev/null ${MIRROR:+"$MIRROR"}
}
