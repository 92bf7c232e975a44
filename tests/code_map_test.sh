#!/bin/sh
# CODE-MAP.md names every source file in backquotes; fails on a file it does not name, and on a
# file it names that is gone (renamed or moved without the map).
#
#   tests/code_map_test.sh SOURCE_DIR
set -eu
cd "$1"
map=CODE-MAP.md
folders="app door platform game nodes watch server tests fuzz bench tools cmake"
status=0

# shellcheck disable=SC2086
sources="$(find $folders -type f \( -name '*.h' -o -name '*.cc' -o -name '*.c' -o -name '*.py' \
  -o -name '*.sh' -o -name '*.cmake' -o -name CMakeLists.txt \) | sort)
CMakeLists.txt"
named="$(grep -o '`[^` ]*`' "$map" | tr -d '`' | sort -u)"

for file in $sources; do
  printf '%s\n' "$named" | grep -qxF "$file" || { echo "$map does not name $file"; status=1; }
done
for file in $named; do
  case "$file" in
    */*.h | */*.cc | */*.c | */*.py | */*.sh | */*.cmake | */CMakeLists.txt)
      [ -f "$file" ] || { echo "$map names $file, which is not there"; status=1; } ;;
  esac
done
exit "$status"
