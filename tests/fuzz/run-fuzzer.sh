#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time from its seed corpus:
#   run-fuzzer.sh <fuzzer> <seed folder> <dictionary> <work folder> [libFuzzer options...]
# VELUN_FUZZ_SECONDS sets the time (default 60). New inputs go to <work>/corpus,
# never into the repository's seeds. A crash or a broken invariant fails, and
# the input is kept in <work>/crashes; the log names it and shows it in base64.
set -euo pipefail
fuzzer=$1 seeds=$2 dictionary=$3 work=$4
shift 4
seconds=${VELUN_FUZZ_SECONDS:-60}
mkdir -p "$work/corpus" "$work/crashes"
log=$work/fuzz.log
# Stack traces name source lines through addr2line when LLVM's symbolizer is absent.
if ! command -v llvm-symbolizer >/dev/null; then
  export ASAN_OPTIONS="external_symbolizer_path=/usr/bin/addr2line${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi

status=0
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict="$dictionary" -artifact_prefix="$work/crashes/" "$@" "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?

if [ "$status" -eq 0 ]; then
  echo "$(basename "$fuzzer"): no finding in ${seconds} s"
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)|^Done ' "$log" || true
  exit 0
fi

tail -n 60 "$log"
echo
echo "FUZZING FAILED: $(basename "$fuzzer") exited with $status; full log: $log"
shopt -s nullglob
for input in "$work/crashes"/*; do
  echo "input kept at $input (reproduce: $fuzzer $input), base64:"
  base64 -w 76 "$input"
done
exit 1
