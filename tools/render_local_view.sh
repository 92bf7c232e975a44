#!/usr/bin/env bash
# Draws docs/local-view.png: the sysop's local view of a local game at the main menu, status bar
# included, taken from the program's own in-memory screen by the LocalView test. Needs a build
# (BUILD, default build/) and ansilove, which it installs from Debian's archive if missing.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"

if ! command -v ansilove >/dev/null 2>&1; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get install -y ansilove ||
    { "${sudo_cmd[@]}" apt-get update && "${sudo_cmd[@]}" apt-get install -y ansilove; }
fi

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target dankmire_tests -j "$(nproc)" >/dev/null
ans="$(mktemp --suffix=.ans)"
trap 'rm -f "$ans"' EXIT
DANKMIRE_LOCAL_VIEW_ANS="$ans" "$build/tests/dankmire_tests" \
  --gtest_filter='LocalView.MainMenuWithTheSysopsStatusBar' >/dev/null
mkdir -p "$root/docs"
ansilove -q -o "$root/docs/local-view.png" "$ans"
echo "rendered the local view to $root/docs/local-view.png"
