#!/usr/bin/env bash
# The benchmark, in one command:
#
#   bench/run.sh            full run (about 10 minutes; best on an otherwise idle
#                           machine); writes bench/RESULTS.md and growth.png
#   bench/run.sh --quick    two families (binary-50, uniform-200), 16000 and
#                           64000 bytes, 3 runs per time, the reference at
#                           16000 bytes (about a minute); writes
#                           BUILD/bench-quick/RESULTS.md and growth.png
#   --runs N                least number of runs per time (median; default 5,
#                           quick 3); short ones are repeated until a second
#                           has gone into them (full run only)
#   --static                the preset bench-static: the programs link GMP,
#                           xxHash and the C++ runtime statically
#                           (-DVLI_STATIC_PROGRAMS=ON); also
#                           VLI_STATIC_PROGRAMS=ON in the environment. The
#                           default is the preset bench, GMP as a shared
#                           library, as distributions link.
#   --build DIR             build directory (default the preset's:
#                           build/bench/, or build/bench-static/)
#
# It installs what it needs (scripts/install-deps.sh --bench), builds the
# preset (Release, -DVLI_BUILD_BENCH=ON), generates the inputs
# (bench/generate_inputs.py) on /dev/shm and measures:
#   - growth: compressor and decompressor wall and CPU time per family and
#     size, stdout to /dev/null (bench/time_runs.py, median of N runs);
#   - in-process vli::Compress and vli::Decompress, with the trace formatted
#     to /dev/null and with no observer (bench/core_timing.cc), on one
#     thread, and at 64000 bytes also on two (timed in turns with one);
#   - the coding's tasks one by one and the critical path they give on 2 to
#     16 cores (bench/thread_model.cc);
#   - at 64000 bytes: sizes against the Shannon and multinomial bounds
#     (bench/entropy_bounds.py), gzip/bzip2/xz/zstd size and time, the
#     printing floor of both traces (bench/print_floor.cc), peak memory,
#     and, timed in turns for the targets' ratios, both programs, xz -9e,
#     both programs at 16000 bytes (the growth) and the in-process calls;
#   - the reference arithmetic against the fast one (one run each of the
#     reference programs, with a time limit);
# then plots the growth (bench/plot_growth.gp) and writes the report
# (bench/write_results.py), naming the commit (with -dirty when the tree has
# uncommitted changes) and the link mode. Every compressor run is followed by
# a decompressor run whose output must equal the input byte for byte; the
# reference programs must write the same .vli files as the fast ones. Any
# mismatch stops the run.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$bench/.." && pwd)

mode=full
runs=
build=
case ${VLI_STATIC_PROGRAMS:-OFF} in
  ON|on|1|TRUE|true|YES|yes) link=static ;;
  OFF|off|0|FALSE|false|NO|no|"") link=dynamic ;;
  *) echo "run.sh: VLI_STATIC_PROGRAMS=$VLI_STATIC_PROGRAMS: ON or OFF" >&2; exit 2 ;;
esac
while [ $# -gt 0 ]; do
  case $1 in
    --quick) mode=quick ;;
    --runs) runs=$2; shift ;;
    --static) link=static ;;
    --dynamic) link=dynamic ;;
    --build) build=$2; shift ;;
    -h|--help) sed -n '2,44p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done
if [ "$link" = static ]; then preset="bench-static"; else preset="bench"; fi
[ -n "$build" ] || build=$root/build/$preset
mkdir -p "$build"
build=$(cd "$build" && pwd)

families="binary-50 binary-10 dna-4 geometric-16 uniform-200 text"
top=64000
growth_from=16000  # the growth targets compare the programs at top and at this size
ref_timeout=300
if [ "$mode" = quick ]; then
  # Every table of the report, on the least that fills it: binary-50 for the
  # speed-up over the reference, uniform-200 for the printing floor.
  families="binary-50 uniform-200"
  runs=${runs:-3}
  min_seconds=0
  floor_rounds=1
  sizes="16000 64000"
  ref_sizes="16000"
  data=$build/bench-quick
  report=$data/RESULTS.md
  plot=$data/growth.png
else
  runs=${runs:-5}
  min_seconds=1
  floor_rounds=5
  sizes="1000 2000 4000 8000 16000 32000 64000"
  ref_sizes="4000 8000 16000"
  data=$build/bench-data
  report=$bench/RESULTS.md
  plot=$bench/growth.png
fi

started=$(date +%s)
# The commit measured, with -dirty when the work tree differs from it
# (untracked files included); --no-optional-locks leaves the index alone.
if commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null); then
  [ -z "$(git -C "$root" --no-optional-locks status --porcelain 2>/dev/null)" ] ||
    commit=$commit-dirty
else
  commit=unknown
fi
log() { echo "[$(date +%H:%M:%S)] $*" >&2; }
# Stops the run; the files it worked on are kept in $data/failed-work.
fail() {
  echo "run.sh: FAILED: $*" >&2
  if [ -n "${inputs:-}" ] && [ "$inputs" != "$data/failed-work" ]; then
    cp -r "$inputs" "$data/failed-work" 2>/dev/null || true
  fi
  exit 1
}

# --- tools --------------------------------------------------------------------
log "checking packages"
"$root/scripts/install-deps.sh" --bench
py=/usr/bin/python3

log "building (preset $preset, $link link) in $build"
(cd "$root" && cmake --preset "$preset" -B "$build" >/dev/null)
cmake --build "$build" -j 2 >/dev/null
compressor=$build/compressor
decompressor=$build/decompressor
compressor_ref=$build/bench/compressor_reference
decompressor_ref=$build/bench/decompressor_reference
# What the programs were linked against, as the loader sees it: GMP shared
# (dynamic) or in the program (static, which loads only the C library).
loaded=$(ldd "$compressor" | awk '$1 !~ /^linux-vdso/ {print $1}' | tr '\n' ' ')
if grep -q libgmp <<<"$loaded"; then
  linked="dynamic: $(grep -o 'libgmp[^ ]*' <<<"$loaded")"
  [ "$link" = dynamic ] || fail "asked for static programs, got $linked"
else
  linked="static GMP, xxHash and C++ runtime; shared: ${loaded% }"
  [ "$link" = static ] || fail "asked for dynamic programs, got $linked"
fi

rm -rf "$data"
mkdir -p "$data"
# Inputs and the programs' outputs live on a RAM file system where there is
# one, so that the times are the programs' and not the disk's: rewriting an
# existing file on ext4 waits for its old blocks to reach the disk, several ms
# per run on this machine, while xz and the others write to /dev/null.
shm_inputs=
load_sampler=
cleanup() {
  [ -z "$load_sampler" ] || kill "$load_sampler" 2>/dev/null || true
  [ -z "$shm_inputs" ] || rm -rf "$shm_inputs"
}
trap cleanup EXIT
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  inputs=$(mktemp -d /dev/shm/vli-bench.XXXXXX)
  shm_inputs=$inputs
else
  inputs=$data/inputs
  mkdir -p "$inputs"
fi
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
# The 1-minute load average every 5 s, for the report's note on a busy machine.
( while sleep 5; do cut -d' ' -f1 /proc/loadavg; done ) > "$data/load.txt" &
load_sampler=$!

log "generating inputs: $families at sizes $sizes"
"$py" "$bench/generate_inputs.py" --out "$inputs" --sizes "${sizes// /,}" \
  --families "${families// /,}"
cp "$inputs/families.tsv" "$data/families.tsv"

# measure [time_runs.py options] -- COMMAND...: sets $wall and $cpu (seconds,
# medians of the runs, or "timeout").
measure() {
  local out
  out=$("$py" "$bench/time_runs.py" "$@") || fail "timing $*"
  wall=${out%%$'\t'*}
  cpu=${out##*$'\t'}
}

# middle VALUES...: the median of an odd number of values.
middle() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

# The decompressor's output must be the input, byte for byte.
check_round_trip() {
  cmp -s "$1" "$1.decom" || fail "round trip: $1.decom differs from $1"
}

# --- growth: whole-process times per family and size --------------------------
log "process start-up: both programs on a 2-byte file"
printf ab > "$inputs/start-up"
measure --runs "$runs" --min-seconds "$min_seconds" -- "$compressor" "$inputs/start-up"
startup="$wall\t$cpu"
measure --runs "$runs" --min-seconds "$min_seconds" -- "$decompressor" "$inputs/start-up.vli"
check_round_trip "$inputs/start-up"
echo -e "compressor_s\tcompressor_cpu_s\tdecompressor_s\tdecompressor_cpu_s" \
  > "$data/start-up.tsv"
echo -e "$startup\t$wall\t$cpu" >> "$data/start-up.tsv"

log "growth: at least $runs run(s) and ${min_seconds}s per program and size"
echo -e "family\tsize\tcompressor_s\tcompressor_cpu_s\tdecompressor_s\tdecompressor_cpu_s" \
  > "$data/growth.tsv"
for family in $families; do
  for size in $sizes; do
    f=$inputs/$family-$size
    rm -f "$f.vli" "$f.decom"
    measure --runs "$runs" --min-seconds "$min_seconds" -- "$compressor" "$f"
    compressed="$wall\t$cpu"
    [ -s "$f.vli" ] || fail "compressor wrote no $f.vli"
    cp "$f.vli" "$f.vli.fast"
    measure --runs "$runs" --min-seconds "$min_seconds" -- "$decompressor" "$f.vli"
    check_round_trip "$f"
    echo -e "$family\t$size\t$compressed\t$wall\t$cpu" >> "$data/growth.tsv"
  done
  log "  $family done"
done

# --- in-process encode and decode ---------------------------------------------
log "core timing: vli::Compress and vli::Decompress in-process"
core_files=()
for family in $families; do
  for size in $sizes; do core_files+=("$inputs/$family-$size"); done
done
"$build/bench/core_timing" --repeat "$runs" --min-seconds "$min_seconds" "${core_files[@]}" \
  > "$data/core.tsv"

# What more cores would give: every task of the coding timed on one thread.
log "thread model: the coding's tasks at $top bytes, critical paths on 2 to 16 cores"
model_files=()
for family in $families; do model_files+=("$inputs/$family-$top"); done
"$build/bench/thread_model" --repeat "$runs" "${model_files[@]}" > "$data/thread_model.tsv"

# --- at 64000 bytes: sizes, printing floor, memory, other compressors ----------
log "sizes, printing floor and peak memory at $top bytes"
echo -e "family\tvli_bytes\ttable_bytes\tencoded_bytes\tshannon_bytes\tmultinomial_bytes" \
  > "$data/sizes.tsv"
printf '%s\t' family trace integers digits floor_s floor_cpu_s program_s > "$data/floor.tsv"
echo program_cpu_s >> "$data/floor.tsv"
echo -e "family\tcompressor_kib\tdecompressor_kib" > "$data/memory.tsv"
printf '%s\t' family compressor_s compressor_cpu_s decompressor_s decompressor_cpu_s xz_s \
  xz_cpu_s compressor_from_s compressor_from_cpu_s decompressor_from_s decompressor_from_cpu_s \
  call_compress_s call_compress_cpu_s call_decompress_s > "$data/paired.tsv"
echo call_decompress_cpu_s >> "$data/paired.tsv"
# The trace-free calls on one and on two threads, timed in turns.
printf '%s\t' family call_compress_s call_compress_cpu_s call_decompress_s \
  call_decompress_cpu_s call2_compress_s call2_compress_cpu_s call2_decompress_s \
  > "$data/threads.tsv"
echo call2_decompress_cpu_s >> "$data/threads.tsv"
for family in $families; do
  f=$inputs/$family-$top
  rm -f "$f.vli" "$f.decom"
  "$compressor" "$f" > "$f.ctrace"
  "$decompressor" "$f.vli" > "$f.dtrace"
  check_round_trip "$f"
  table=$(sed -n 's/^Frequency table size (bytes): //p' "$f.ctrace")
  encoded=$(sed -n 's/^Encoded data (bytes): //p' "$f.ctrace")
  bounds=$("$py" "$bench/entropy_bounds.py" "$f" | tail -n 1)
  echo -e "$family\t$(stat -c %s "$f.vli")\t$table\t$encoded\t$bounds" >> "$data/sizes.tsv"
  # The floor and the program that prints the trace are timed in turns, so
  # that a change in the machine's load between the two does not skew their
  # ratio; each side's median over the rounds is kept.
  for trace in ctrace dtrace; do
    if [ "$trace" = ctrace ]; then
      program=("$compressor" "$f")
    else
      program=("$decompressor" "$f.vli")
    fi
    floors=() floor_cpus=() walls=() cpus=()
    for ((round = 0; round < floor_rounds; round++)); do
      IFS=$'\t' read -r integers digits _ floor floor_cpu < <(
        "$build/bench/print_floor" --repeat "$runs" --min-seconds "$min_seconds" \
          "$f.$trace" | tail -n 1)
      [ -n "${floor_cpu:-}" ] || fail "print_floor on $f.$trace"
      floors+=("$floor") floor_cpus+=("$floor_cpu")
      measure --runs "$runs" --min-seconds "$min_seconds" -- "${program[@]}"
      walls+=("$wall") cpus+=("$cpu")
    done
    printf '%s\t' "$family" "$trace" "$integers" "$digits" "$(middle "${floors[@]}")" \
      "$(middle "${floor_cpus[@]}")" "$(middle "${walls[@]}")" >> "$data/floor.tsv"
    middle "${cpus[@]}" >> "$data/floor.tsv"
  done
  check_round_trip "$f"
  # Everything a target compares, timed in turns: both programs and xz -9e
  # (the targets against xz), both programs on the file of the growth's
  # first size (the growth targets) and the trace-free calls in process (the
  # calls against xz). A change in the machine's speed during the run then
  # moves both sides of every ratio.
  g=$inputs/$family-$growth_from
  c_walls=() c_cpus=() d_walls=() d_cpus=() x_walls=() x_cpus=()
  cf_walls=() cf_cpus=() df_walls=() df_cpus=() cc_walls=() cc_cpus=() cd_walls=() cd_cpus=()
  tc_walls=() tc_cpus=() td_walls=() td_cpus=()
  for ((round = 0; round < floor_rounds; round++)); do
    measure --runs "$runs" --min-seconds "$min_seconds" -- "$compressor" "$f"
    c_walls+=("$wall") c_cpus+=("$cpu")
    measure --runs "$runs" --min-seconds "$min_seconds" -- "$decompressor" "$f.vli"
    d_walls+=("$wall") d_cpus+=("$cpu")
    measure --runs "$runs" --min-seconds "$min_seconds" -- xz -9e -T1 -c "$f"
    x_walls+=("$wall") x_cpus+=("$cpu")
    measure --runs "$runs" --min-seconds "$min_seconds" -- "$compressor" "$g"
    cf_walls+=("$wall") cf_cpus+=("$cpu")
    measure --runs "$runs" --min-seconds "$min_seconds" -- "$decompressor" "$g.vli"
    df_walls+=("$wall") df_cpus+=("$cpu")
    IFS=$'\t' read -r _ _ _ _ _ call_c call_c_cpu _ _ call_d call_d_cpu < <(
      "$build/bench/core_timing" --repeat "$runs" --min-seconds "$min_seconds" "$f" | tail -n 1)
    [ -n "${call_d_cpu:-}" ] || fail "core_timing on $f"
    cc_walls+=("$call_c") cc_cpus+=("$call_c_cpu") cd_walls+=("$call_d") cd_cpus+=("$call_d_cpu")
    IFS=$'\t' read -r _ _ _ _ _ call_c call_c_cpu _ _ call_d call_d_cpu < <(
      "$build/bench/core_timing" --threads 2 --repeat "$runs" --min-seconds "$min_seconds" "$f" |
        tail -n 1)
    [ -n "${call_d_cpu:-}" ] || fail "core_timing --threads 2 on $f"
    tc_walls+=("$call_c") tc_cpus+=("$call_c_cpu") td_walls+=("$call_d") td_cpus+=("$call_d_cpu")
  done
  check_round_trip "$g"
  printf '%s\t' "$family" "$(middle "${c_walls[@]}")" "$(middle "${c_cpus[@]}")" \
    "$(middle "${d_walls[@]}")" "$(middle "${d_cpus[@]}")" "$(middle "${x_walls[@]}")" \
    "$(middle "${x_cpus[@]}")" "$(middle "${cf_walls[@]}")" "$(middle "${cf_cpus[@]}")" \
    "$(middle "${df_walls[@]}")" "$(middle "${df_cpus[@]}")" "$(middle "${cc_walls[@]}")" \
    "$(middle "${cc_cpus[@]}")" "$(middle "${cd_walls[@]}")" >> "$data/paired.tsv"
  middle "${cd_cpus[@]}" >> "$data/paired.tsv"
  printf '%s\t' "$family" "$(middle "${cc_walls[@]}")" "$(middle "${cc_cpus[@]}")" \
    "$(middle "${cd_walls[@]}")" "$(middle "${cd_cpus[@]}")" "$(middle "${tc_walls[@]}")" \
    "$(middle "${tc_cpus[@]}")" "$(middle "${td_walls[@]}")" >> "$data/threads.tsv"
  middle "${td_cpus[@]}" >> "$data/threads.tsv"
  check_round_trip "$f"
  rm -f "$f.ctrace" "$f.dtrace" "$f.decom"
  /usr/bin/time -f %M -o "$f.cmem" "$compressor" "$f" > /dev/null
  /usr/bin/time -f %M -o "$f.dmem" "$decompressor" "$f.vli" > /dev/null
  check_round_trip "$f"
  echo -e "$family\t$(tail -n 1 "$f.cmem")\t$(tail -n 1 "$f.dmem")" >> "$data/memory.tsv"
done

log "gzip, bzip2, xz, zstd at $top bytes"
echo -e "family\ttool\tbytes\tcompress_s\tcompress_cpu_s\tdecompress_s\tdecompress_cpu_s" \
  > "$data/baselines.tsv"
# name|compress command|decompress command|extension
tools=(
  "gzip -9|gzip -9 -c|gzip -d -c|gz"
  "bzip2 -9|bzip2 -9 -c|bzip2 -d -c|bz2"
  "xz -9e|xz -9e -T1 -c|xz -d -T1 -c|xz"
  "zstd -19|zstd -19 -q -c|zstd -d -q -c|zst"
)
for family in $families; do
  f=$inputs/$family-$top
  for tool in "${tools[@]}"; do
    IFS='|' read -r name pack unpack ext <<< "$tool"
    # shellcheck disable=SC2086  # the commands are word lists on purpose
    $pack "$f" > "$f.$ext"
    # shellcheck disable=SC2086
    $unpack "$f.$ext" | cmp -s - "$f" || fail "$name round trip on $f"
    # shellcheck disable=SC2086
    measure --runs "$runs" --min-seconds "$min_seconds" -- $pack "$f"
    packed="$wall\t$cpu"
    # shellcheck disable=SC2086
    measure --runs "$runs" --min-seconds "$min_seconds" -- $unpack "$f.$ext"
    echo -e "$family\t$name\t$(stat -c %s "$f.$ext")\t$packed\t$wall\t$cpu" \
      >> "$data/baselines.tsv"
  done
done

# --- reference arithmetic against the fast path -------------------------------
log "reference arithmetic at $ref_sizes bytes (one run each, limit ${ref_timeout}s)"
printf '%s\t' family size reference_compressor_s reference_compressor_cpu_s \
  reference_decompressor_s > "$data/reference.tsv"
echo reference_decompressor_cpu_s >> "$data/reference.tsv"
for size in $ref_sizes; do
  for family in $families; do
    f=$inputs/$family-$size
    rm -f "$f.vli" "$f.decom"
    measure --runs 1 --timeout "$ref_timeout" -- "$compressor_ref" "$f"
    if [ "$wall" != timeout ]; then
      cmp -s "$f.vli" "$f.vli.fast" || fail "the reference compressor wrote another $f.vli"
    fi
    compressed="$wall\t$cpu"
    log "  $family-$size: reference compressor $wall s"
    # The fast compressor's file, in case the reference one was stopped.
    cp "$f.vli.fast" "$f.vli"
    measure --runs 1 --timeout "$ref_timeout" -- "$decompressor_ref" "$f.vli"
    [ "$wall" = timeout ] || check_round_trip "$f"
    echo -e "$family\t$size\t$compressed\t$wall\t$cpu" >> "$data/reference.tsv"
    log "  $family-$size: reference decompressor $wall s"
  done
done

# --- plot and report -----------------------------------------------------------
kill "$load_sampler" 2>/dev/null || true
load_sampler=
cut -d' ' -f1 /proc/loadavg >> "$data/load.txt"
log "plotting $plot"
"$py" - "$data" "$families" <<'EOF'
# Growth data as gnuplot blocks, one per family, separated by two blank lines.
import csv, sys
data, families = sys.argv[1], sys.argv[2].split()
core = {}
with open(f"{data}/core.tsv") as f:
    for row in csv.DictReader(f, delimiter="\t"):
        family, size = row["file"].rsplit("/", 1)[1].rsplit("-", 1)
        core[(family, size)] = (row["compress_cpu_s"], row["decompress_cpu_s"])
with open(f"{data}/growth.tsv") as f:
    rows = list(csv.DictReader(f, delimiter="\t"))
with open(f"{data}/growth.dat", "w") as out:
    for family in families:
        out.write(f"# {family}: size compressor decompressor vli::Compress vli::Decompress (s)\n")
        for row in rows:
            if row["family"] == family:
                compress, decompress = core[(family, row["size"])]
                out.write(f"{row['size']} {row['compressor_s']} {row['decompressor_s']} "
                          f"{compress} {decompress}\n")
        out.write("\n\n")
EOF
gnuplot -e "data='$data/growth.dat'; out='$plot'; families='$families'" \
  "$bench/plot_growth.gp"

cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
{
  echo -e "key\tvalue"
  echo -e "mode\t$mode"
  echo -e "runs\t$runs"
  echo -e "min_seconds\t$min_seconds"
  echo -e "floor_rounds\t$floor_rounds"
  echo -e "cpu\t$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  echo -e "cores\t$(nproc)"
  echo -e "date\t$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo -e "compiler\t$("$cxx" --version | head -n 1)"
  echo -e "gmp\t$(dpkg-query -W -f '${Version}' libgmp-dev 2>/dev/null || echo unknown)"
  echo -e "load_at_start\t$load_at_start"
  echo -e "load_at_end\t$(cut -d' ' -f1-3 /proc/loadavg)"
  echo -e "commit\t$commit"
  echo -e "link\t$link"
  echo -e "linked\t$linked"
  echo -e "load_max\t$(sort -g "$data/load.txt" | tail -n 1)"
  echo -e "work_file_system\t$(stat -f -c %T "$inputs")"
  echo -e "sizes\t$sizes"
  echo -e "reference_sizes\t$ref_sizes"
  echo -e "reference_timeout_s\t$ref_timeout"
  echo -e "duration_s\t$(( $(date +%s) - started ))"
} > "$data/meta.tsv"

# The section of bench/vlz_bench.sh is kept across a rewrite of the report.
vlz_section=$(sed -n '/^<!-- vlz-bench:begin -->$/,/^<!-- vlz-bench:end -->$/p' "$report" 2>/dev/null || true)
"$py" "$bench/write_results.py" --data "$data" --plot "$(basename "$plot")" > "$report"
if [ -n "$vlz_section" ]; then printf '\n%s\n' "$vlz_section" >> "$report"; fi
log "done in $(( $(date +%s) - started )) s: $report"
