#!/usr/bin/env bash
# Fails, naming each file, when a C/C++ source differs from what the repository's
# .clang-format makes of it. One clang-format run over all of them: seconds, not minutes.
#
#   tools/format_check.sh CLANG_FORMAT FILE...
set -euo pipefail
clang_format="$1"
shift
# Each violation is reported as FILE:LINE:COL: error: ... [-Wclang-format-violations];
# the output is only read, so a failing run must not stop the script here.
report="$("$clang_format" --dry-run --Werror "$@" 2>&1 || true)"
violation='s/^\([^:]*\):[0-9]*:[0-9]*: error: .*\[-Wclang-format-violations\]$/\1/p'
unformatted="$(printf '%s\n' "$report" | sed -n "$violation" | sort -u)"
if [ -n "$unformatted" ]; then
  printf '%s\n' "$unformatted"
  count="$(printf '%s\n' "$unformatted" | wc -l)"
  echo "$count file(s) not formatted; \`make format\` formats them" >&2
  exit 1
fi
# Anything else clang-format complained about (a missing file, a bad .clang-format).
if [ -n "$report" ]; then
  printf '%s\n' "$report" >&2
  exit 1
fi
