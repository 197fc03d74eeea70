#!/usr/bin/env bash
# large_bench.sh [--inputs DIR] [--files a,b] [--runs N] [--jobs N] [--vli PATH] [--report FILE]
#                [--only REGEX [--reuse TSV]]:
# vli against xz -9e, zstd -19 --long=27, bzip3 -b 64 and brotli -q 11 -w 24
# on large files made on this machine (below), each packed at one thread and
# at every core, then unpacked: sizes, CPU and wall times (the median of
# --runs runs, 1 by default: a run of everything takes hours of CPU), peak
# resident memory (GNU time), and a plot of size against packing CPU time
# (gnuplot). Writes bench/LARGE_RESULTS.md's tables (--report) and
# bench/large.png; the raw rows stay in $WORK/large.tsv.
#
# The files (made in --inputs, /dev/shm/vli-large by default, when missing):
#   tar200     the first 200,000,000 bytes of a tar of /usr/include then /usr/share/doc
#   mixed64    16 MiB each of the tars of /usr/share/doc, /usr/share/man,
#              /usr/include and /usr/lib/python3, one after the other
#   doc16      16 MiB of the text files of /usr/share/doc (no compressed ones)
#   include16  16 MiB of the files of /usr/include
# --jobs runs that many measurements side by side (1 by default): CPU times
# and peaks hold under it, wall times do not; the report states the load.
# --only measures the programs whose name matches REGEX (as grep -E), and
# --reuse takes the other programs' rows from an earlier run's large.tsv.
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$bench/.." && pwd)
inputs=/dev/shm/vli-large
files=tar200,mixed64,doc16,include16
runs=1
jobs=1
vli=
report=$bench/LARGE_RESULTS.md
only=.
reuse=
while [ $# -gt 0 ]; do
  case $1 in
    --inputs) inputs=$2; shift ;;
    --files) files=$2; shift ;;
    --runs) runs=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --vli) vli=$2; shift ;;
    --report) report=$2; shift ;;
    --only) only=$2; shift ;;
    --reuse) reuse=$2; shift ;;
    *) echo "large_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
cores=$(nproc)
work=${WORK:-$inputs/work}
mkdir -p "$inputs" "$work"

if [ -z "$vli" ]; then
  [ "$(id -u)" = 0 ] && "$root/scripts/install-deps.sh" --bench
  (cd "$root" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench -j 2 --target vli_program >/dev/null)
  vli=$root/build/bench/vli
fi
for p in xz zstd bzip3 brotli gnuplot /usr/bin/time; do
  command -v "$p" >/dev/null || { echo "large_bench.sh: $p is missing (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

# --- the files ---
tar_of() { tar cf - -C / --sort=name "$@" 2>/dev/null || true; }
make_file() {
  local name=$1 out=$inputs/$1
  [ -s "$out" ] && return
  case $name in
    tar200) tar_of usr/include usr/share/doc | head -c 200000000 > "$out" ;;
    mixed64)
      for d in usr/share/doc usr/share/man usr/include usr/lib/python3; do
        tar_of "$d" | head -c 16777216
      done > "$out" ;;
    doc16)
      find /usr/share/doc -type f ! -name '*.gz' ! -name '*.bz2' ! -name '*.xz' -print0 | sort -z |
        xargs -0 cat 2>/dev/null | head -c 16777216 > "$out" ;;
    include16)
      find /usr/include -type f -print0 | sort -z | xargs -0 cat 2>/dev/null |
        head -c 16777216 > "$out" ;;
    *) echo "large_bench.sh: no recipe for $name" >&2; exit 2 ;;
  esac
}
IFS=, read -ra names <<< "$files"
for f in "${names[@]}"; do make_file "$f"; done

# --- the programs: name, packing at one thread, at every core, unpacking ---
programs=(
  "vli -6|$vli -6 -T1 -c|$vli -6 -T0 -c|$vli -dc -T1"
  "vli -9|$vli -9 -T1 -c|$vli -9 -T0 -c|$vli -dc -T1"
  "vli -9e|$vli -9e -T1 -c|$vli -9e -T0 -c|$vli -dc -T1"
  "xz -9e|xz -9e -T1 -c|xz -9e -T0 -c|xz -dc -T1"
  "zstd -19 --long=27|zstd -19 --long=27 -T1 -c|zstd -19 --long=27 -T0 -c|zstd -d --long=27 -c"
  "bzip3 -b 64|bzip3 -b 64 -j 1 -c|bzip3 -b 64 -j $cores -c|bzip3 -d -c"
  "brotli -q 11 -w 24|brotli -q 11 -w 24 -c||brotli -dc"
)

# One measurement: prints "cpu wall peak_kib" of `cmd < in > out`.
measure() {
  local cmd=$1 in=$2 out=$3 t
  t=$(mktemp)
  /usr/bin/time -f "%U %S %e %M" -o "$t" sh -c "$cmd < '$in' > '$out'"
  awk '{ printf "%.2f %.2f %d\n", $1 + $2, $3, $4 }' "$t"
  rm -f "$t"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One row: file, program, size, then cpu/wall/peak for -T1, every core, unpacking.
row() {
  local f=$1 spec=$2 name p1 pn dec in=$inputs/$1 tag
  IFS='|' read -r name p1 pn dec <<< "$spec"
  tag=$(echo "$f-$name" | tr -c 'a-zA-Z0-9\n' '_')
  local packed=$work/$tag.out r cols=()
  for cmd in "$p1" "$pn"; do
    if [ -z "$cmd" ]; then cols+=(- - -); continue; fi
    local c=() w=() m=()
    for ((r = 0; r < runs; ++r)); do
      read -r a b d < <(measure "$cmd" "$in" "$packed")
      c+=("$a"); w+=("$b"); m+=("$d")
    done
    cols+=("$(printf '%s\n' "${c[@]}" | median)" "$(printf '%s\n' "${w[@]}" | median)"
      "$(printf '%s\n' "${m[@]}" | median)")
  done
  local size
  size=$(stat -c %s "$packed")
  local c=() w=() m=()
  for ((r = 0; r < runs; ++r)); do
    read -r a b d < <(measure "$dec" "$packed" "$work/$tag.back")
    c+=("$a"); w+=("$b"); m+=("$d")
  done
  cmp -s "$in" "$work/$tag.back" || { echo "large_bench.sh: $name does not restore $f" >&2; exit 1; }
  cols+=("$(printf '%s\n' "${c[@]}" | median)" "$(printf '%s\n' "${w[@]}" | median)"
    "$(printf '%s\n' "${m[@]}" | median)")
  rm -f "$packed" "$work/$tag.back"
  printf '%s\t%s\t%s\t%s\n' "$f" "$name" "$size" "$(IFS=$'\t'; echo "${cols[*]}")"
}
export -f row measure median
export inputs work runs

tsv=$work/large.tsv
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for f in "${names[@]}"; do
  for spec in "${programs[@]}"; do
    if echo "${spec%%|*}" | grep -Eq -- "$only"; then printf '%s\0%s\0' "$f" "$spec"; fi
  done
done | xargs -0 -r -n 2 -P "$jobs" bash -c 'row "$0" "$1"' > "$tsv.part"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
if [ -n "$reuse" ]; then
  awk -F'\t' -v only="$only" '$2 !~ only' "$reuse" >> "$tsv.part"
fi
sort -t$'\t' -k1,1 -k3,3n "$tsv.part" > "$tsv"
rm -f "$tsv.part"

# --- the plot: size against packing CPU time at one thread, one panel per file ---
gp=$work/large.gp
{
  echo 'set terminal pngcairo size 1400,1000 font "sans,11"'
  echo "set output '$bench/large.png'"
  echo 'set datafile separator "\t"'
  echo 'set logscale x; set grid; set key top right font "sans,9"'
  echo 'set xlabel "packing CPU time at one thread (s)"; set ylabel "bytes"'
  echo "set multiplot layout 2,2 title 'Size against packing time (medians; $(hostname), load $load_before)'"
  for f in "${names[@]}"; do
    echo "set title '$f'"
    echo "plot '$tsv' using (strcol(1) eq '$f' ? \$4 : 1/0):3:2 with labels point pt 7 offset 0.5,0.5 left notitle"
  done
  echo 'unset multiplot'
} > "$gp"
gnuplot "$gp"

# --- the report's tables ---
python3 - "$tsv" "$report" "$load_before" "$load_after" "$cores" "$runs" "$jobs" \
  "$(git -C "$root" rev-parse --short HEAD)" <<'EOF'
import sys, collections
tsv, report, before, after, cores, runs, jobs, commit = sys.argv[1:]
rows = collections.defaultdict(list)
for line in open(tsv):
    f, name, size, *t = line.rstrip("\n").split("\t")
    rows[f].append((name, int(size), t))
out = [f"Commit {commit}; {cores} cores; the median of {runs} run(s), {jobs} side by side; "
       f"load average {before} before, {after} after (other work on the machine: wall "
       "times are loose, CPU times and peaks hold).", ""]
for f, entries in rows.items():
    vli6 = next((s for n, s, _ in entries if n == "vli -6"), None)
    out += [f"### {f}", "",
            "| program | bytes | ÷ vli -6 | pack -T1 CPU s | wall s | peak MiB | pack every core CPU s"
            " | wall s | peak MiB | unpack CPU s | wall s | peak MiB |",
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for name, size, t in sorted(entries, key=lambda e: e[1]):
        cells = [v if v == "-" else (f"{int(v) / 1024:.0f}" if i % 3 == 2 else v)
                 for i, v in enumerate(t)]
        ratio = f"{size / vli6:.3f}" if vli6 else ""
        out.append(f"| {name} | {size:,} | {ratio} | " + " | ".join(cells) + " |")
    out.append("")
text = open(report).read() if report and __import__("os").path.exists(report) else ""
start, end = "<!-- large_bench.sh: begin -->", "<!-- large_bench.sh: end -->"
block = start + "\n" + "\n".join(out) + end
if start in text:
    text = text[:text.index(start)] + block + text[text.index(end) + len(end):]
else:
    text += ("\n" if text else "") + block + "\n"
open(report, "w").write(text)
EOF
echo "large_bench.sh: $tsv, $report, $bench/large.png"
