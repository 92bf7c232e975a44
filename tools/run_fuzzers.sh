#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build side by side, each for SECONDS with its committed
# corpus and dictionary. New inputs and crashes go to a scratch directory, never to
# fuzz/corpus/: a crash found there is minimised by hand and committed as a regression case.
#
#   tools/run_fuzzers.sh BUILD_DIR/fuzz SECONDS [TARGET...]
#
# FUZZ_SCRATCH names the scratch directory (default BUILD_DIR/fuzz/scratch); FUZZ_WORKERS runs
# that many fuzzing processes per target (libFuzzer's fork mode; default 1).
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bin_dir="${1:?usage: run_fuzzers.sh BUILD_DIR/fuzz SECONDS [TARGET...]}"
seconds="${2:-60}"
shift 2 || shift $#
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_ansi fuzz_keys fuzz_dropfiles fuzz_line_editor fuzz_screen_file)
fi
scratch="${FUZZ_SCRATCH:-$bin_dir/scratch}"
workers="${FUZZ_WORKERS:-1}"

# Per target: dictionary and the longest input. Screen files are given room to cross the file
# reader's 16 KB reads and its 64 KB line limit; watch frames room for two whole screens.
dict_of() {
  case "$1" in
    fuzz_dropfiles) echo "$root/fuzz/dropfiles.dict" ;;
    *) echo "$root/fuzz/ansi.dict" ;;
  esac
}
max_len_of() {
  case "$1" in
    fuzz_screen_file) echo 80000 ;;
    fuzz_ansi) echo 16384 ;;
    fuzz_watch_frames) echo 12000 ;;
    *) echo 4096 ;;
  esac
}

pids=()
for t in "${targets[@]}"; do
  if [ ! -x "$bin_dir/$t" ]; then
    echo "run_fuzzers: no $bin_dir/$t (configure with clang and -DDANKMIRE_FUZZ=ON)" >&2
    exit 2
  fi
  mkdir -p "$scratch/$t/new" "$scratch/$t/artifacts"
  fork=()
  if [ "$workers" -gt 1 ]; then fork=(-fork="$workers"); fi
  # The scratch directory comes first: libFuzzer writes new inputs to its first corpus.
  "$bin_dir/$t" "${fork[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len_of "$t")" -dict="$(dict_of "$t")" -print_final_stats=1 \
    -artifact_prefix="$scratch/$t/artifacts/" \
    "$scratch/$t/new" "$root/fuzz/corpus/$t" >"$scratch/$t.log" 2>&1 &
  pids+=($!)
  echo "run_fuzzers: $t for ${seconds}s (log $scratch/$t.log)"
done

status=0
failed=()
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    failed+=("")
  else
    failed+=("  (run failed, see its log)")
    status=1
  fi
done

# The last progress line of each run gives its executions.
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  last="$(grep -aE '^#[0-9]+' "$scratch/$t.log" | tail -n 1)"
  execs="$(echo "$last" | sed -E 's/^#([0-9]+).*/\1/')"
  rate="$(echo "$last" | sed -nE 's/.*exec\/s:? ([0-9]+).*/\1/p')"
  found="$(find "$scratch/$t/artifacts" -type f | wc -l)"
  printf '%-18s %12s executions  %8s exec/s  %s finding(s)%s\n' "$t" "${execs:-?}" \
    "${rate:-?}" "$found" "${failed[$i]}"
  if [ "$found" -gt 0 ]; then
    status=1
    find "$scratch/$t/artifacts" -type f | sed 's/^/    /'
  fi
done
exit $status
