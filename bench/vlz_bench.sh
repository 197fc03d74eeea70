#!/usr/bin/env bash
# vlz_bench.sh [--families a,b] [--no-report] [--reuse-peers] [--runs N] [--baseline COMMIT]:
# vli against xz -9e -T0, xz -6 -T0, zstd -19 -T0, bzip2 -9 and gzip -9 on
# 16 MiB of every bench family and of four corpora made on this machine
# (bench/transform_corpora.py: documentation text, a tar of /usr/include, a
# tar of /usr/bin's executables, generated syslog lines); every time the
# median of --runs runs (3) taken in turns; writes its section of
# bench/RESULTS.md (bench/vlz_bench.py). Inputs and outputs go to /dev/shm
# (VLZ_BENCH_DIR overrides). --baseline builds vli at COMMIT (in a worktree
# beside the build) and times it on the corpora, for the unpacking speed-up.
# On two idle cores one run of every compressor over every input takes about
# 25 minutes (gzip -9 alone takes minutes on the binary families);
# --families restricts it, and --reuse-peers times only vli where
# bench/vlz_results.json already holds the other compressors' rows.
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$bench/.." && pwd)
families=
report=$bench/RESULTS.md
extra=()
baseline=
while [ $# -gt 0 ]; do
  case $1 in
    --families) families=$2; shift ;;
    --no-report) report= ;;
    --reuse-peers) extra+=(--reuse-peers) ;;
    --runs) extra+=(--runs "$2"); shift ;;
    --baseline) baseline=$2; shift ;;
    *) echo "vlz_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

"$root/scripts/install-deps.sh" --bench
cd "$root"
build=$root/build/bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target vli_program >/dev/null

work=${VLZ_BENCH_DIR:-/dev/shm/vlz-bench}
mkdir -p "$work/inputs" "$work/out"
trap 'rm -rf "$work/out"' EXIT
if [ ! -e "$work/inputs/text-16777216" ]; then
  python3 "$bench/generate_inputs.py" --out "$work/inputs" --sizes 4194304,16777216 \
    --sample "$root/samples/sample.txt" >/dev/null
fi
# Real corpora, made on this machine.
if [ ! -e "$work/inputs/corpus-syslog" ]; then
  python3 "$bench/transform_corpora.py" "$work/inputs" --size 16777216 --prefix corpus-
fi
for corpus in "$work"/inputs/corpus-*; do
  [ -s "$corpus" ] || { echo "vlz_bench.sh: $corpus is empty" >&2; exit 1; }
done

if [ -n "$baseline" ]; then
  # COMMIT's tree, with its own preset bench (every commit since the .vlz
  # frame has it), checked out in build/baseline-src.
  base_src=$root/build/baseline-src
  [ -d "$base_src" ] || git -C "$root" worktree add -f --detach "$base_src" "$baseline" >/dev/null
  git -C "$base_src" checkout -q --detach "$baseline"
  (cd "$base_src" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench -j 2 --target vli_program >/dev/null)
  extra+=(--baseline "$base_src/build/bench/vli"
    --baseline-name "vli $(git -C "$root" rev-parse --short "$baseline")")
fi

python3 "$bench/vlz_bench.py" --vli "$build/vli" --inputs "$work/inputs" --work "$work/out" \
  ${families:+--families "$families"} ${report:+--report "$report"} "${extra[@]}"
