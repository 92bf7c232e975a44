#!/usr/bin/env bash
# Makes sure the Debian packages a build needs are installed, and installs the missing ones
# from the archive with apt-get when run as root (a CI machine, a container). Anyone else is
# told the command to run. Installed packages cost one dpkg-query and nothing else.
#
#   tools/need_debs.sh PACKAGE...
set -euo pipefail

# Elsewhere than Debian and its derivatives the names mean nothing: the build says what it
# misses itself.
command -v dpkg-query >/dev/null || exit 0

missing=()
for package in "$@"; do
  status="$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)"
  [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# A fresh machine may have no package lists yet.
apt-get install -y --no-install-recommends "${missing[@]}" ||
  { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
