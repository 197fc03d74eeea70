#!/usr/bin/env bash
# vlz_bench.sh [--families a,b] [--no-report] [--reuse-peers] [--runs N]: vli against xz -9e -T0,
# zstd -19 -T0, bzip2 -9 and gzip -9 on 16 MiB of every bench family and on
# two real corpora taken from this system (executables from /usr/bin and text
# from /usr/share), packed and unpacked once each; writes its section of
# bench/RESULTS.md (bench/vlz_bench.py). Inputs and outputs go to /dev/shm
# (VLZ_BENCH_DIR overrides). On two idle cores the whole run takes about
# 25 minutes (gzip -9 alone takes minutes on the binary families); --families
# restricts it, and --reuse-peers times vli alone, taking the other
# compressors' figures from the last run (bench/vlz_results.json).
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$bench/.." && pwd)
families=
report=$bench/RESULTS.md
extra=()
while [ $# -gt 0 ]; do
  case $1 in
    --families) families=$2; shift ;;
    --no-report) report= ;;
    --reuse-peers) extra+=(--reuse-peers) ;;
    --runs) extra+=(--runs "$2"); shift ;;
    *) echo "vlz_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

need=()
for p in g++ cmake libgmp-dev libxxhash-dev pkg-config python3 xz-utils zstd bzip2 gzip time gnuplot-nox; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

build=$root/build-bench-vlz
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVLI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target vli_program >/dev/null

work=${VLZ_BENCH_DIR:-/dev/shm/vlz-bench}
mkdir -p "$work/inputs" "$work/out"
trap 'rm -rf "$work/out"' EXIT
if [ ! -e "$work/inputs/text-16777216" ]; then
  python3 "$bench/generate_inputs.py" --out "$work/inputs" --sizes 4194304,16777216 \
    --sample "$root/samples/sample.txt" >/dev/null
fi
# Real corpora: the first 16 MiB of a tar of /usr/bin's regular files and of
# /usr/share's text (man pages excluded: they are compressed already).
if [ ! -e "$work/inputs/corpus-usr-bin" ]; then
  (cd /usr/bin && find . -maxdepth 1 -type f | sort | head -n 400 |
    tar cf - -T - 2>/dev/null | head -c 16777216) > "$work/inputs/corpus-usr-bin" || true
fi
if [ ! -e "$work/inputs/corpus-usr-share-text" ]; then
  (cd /usr/share && find perl5 perl python3 doc -type f \( -name '*.pm' -o -name '*.py' \
    -o -name '*.txt' -o -name 'copyright' \) 2>/dev/null | sort |
    tar cf - -T - 2>/dev/null | head -c 16777216) > "$work/inputs/corpus-usr-share-text" || true
fi
# (|| true: head closes the pipe early, and a missing folder fails find.)
for corpus in "$work"/inputs/corpus-*; do
  [ -s "$corpus" ] || { echo "vlz_bench.sh: $corpus is empty" >&2; exit 1; }
done

python3 "$bench/vlz_bench.py" --vli "$build/vli" --inputs "$work/inputs" --work "$work/out" \
  ${families:+--families "$families"} ${report:+--report "$report"} "${extra[@]}"
