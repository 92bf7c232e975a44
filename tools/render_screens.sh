#!/usr/bin/env bash
# Renders every screen of the game directory to docs/screens/NAME.png, to review the art
# without a BBS terminal. Needs ansilove, which it installs from Debian's archive if missing.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

if ! command -v ansilove >/dev/null 2>&1; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get install -y ansilove ||
    { "${sudo_cmd[@]}" apt-get update && "${sudo_cmd[@]}" apt-get install -y ansilove; }
fi

mkdir -p "$root/docs/screens"
for screen in "$root"/data/*.ans; do
  name="$(basename "$screen" .ans)"
  ansilove -q -o "$root/docs/screens/$name.png" "$screen"
done
echo "rendered $(ls "$root"/data/*.ans | wc -l) screens to $root/docs/screens"
