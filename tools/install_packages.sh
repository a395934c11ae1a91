#!/usr/bin/env bash
# Installs the Debian packages named in the lists that are missing.
#   tools/install_packages.sh [--build] LIST...
# A list names one package a line ("#" starts a comment); with --build the
# lines marked "test" (a second word) are left out. As root it runs apt-get,
# waiting while another installation holds the package manager's locks;
# otherwise it prints the apt-get line to run and exits 1. Its output goes to
# stderr.
set -euo pipefail
build_only=0
if [ "${1:-}" = --build ]; then
  build_only=1
  shift
fi
packages=()
for list in "$@"; do
  [ -f "$list" ] || continue
  while read -r p kind; do
    case "$p" in
      ''|'#'*) ;;
      *) [ $build_only -eq 1 ] && [ "$kind" = test ] || packages+=("$p") ;;
    esac
  done < "$list"
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; as root run:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# apt-get waits for dpkg's lock by itself (DPkg::Lock::Timeout); a lock it
# does not wait for (the package lists') is tried again until the deadline.
wait_seconds=${QV_APT_WAIT_SECONDS:-600}
apt_get() {
  local deadline=$((SECONDS + wait_seconds)) log rc
  log=$(mktemp)
  while true; do
    rc=0
    apt-get -o DPkg::Lock::Timeout=$wait_seconds "$@" >&2 2>"$log" || rc=$?
    cat "$log" >&2
    if [ $rc -eq 0 ] || ! grep -q -i 'could not get lock\|unable to lock\|unable to acquire' "$log" ||
       [ $SECONDS -ge $deadline ]; then
      rm -f "$log"
      return $rc
    fi
    echo "install_packages: another installation holds the package manager; waiting" >&2
    sleep 5
  done
}
apt_get update
apt_get install -y "${missing[@]}"
