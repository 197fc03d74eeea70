#!/usr/bin/env bash
# smoke.sh [SECONDS]: builds the fuzz targets (the preset fuzz: clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, in build/fuzz) and runs
# each one for SECONDS (default 20) from its seeds. Fails on any crash,
# sanitizer report, leak or timeout. The corpora it grows are thrown away.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
"$root/scripts/install-deps.sh" --fuzz
cd "$root"
build=$root/build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  --target packed_table_fuzzer decompress_fuzzer round_trip_fuzzer frame_fuzzer

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A max_len=([packed_table_fuzzer]=2304 [decompress_fuzzer]=4096 [round_trip_fuzzer]=16384
  [frame_fuzzer]=8192)
status=0
for target in packed_table_fuzzer decompress_fuzzer round_trip_fuzzer frame_fuzzer; do
  mkdir -p "$work/$target"
  echo "== $target: ${seconds}s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
      -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$target-" "$work/$target" "$root/fuzz/seeds/$target" \
      >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    for artifact in "$work/$target"-*; do
      [ -e "$artifact" ] && cp "$artifact" "$root/fuzz/" && echo "reproducer: fuzz/$(basename "$artifact")"
    done
    status=1
  else
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/$target.log" || true
  fi
done
exit $status
