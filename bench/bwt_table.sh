#!/bin/sh
# Sizes, CPU times (user + sys, summed over threads: the machine may be
# shared, so wall times would measure the others) and peak memory of vli
# against its peers on the corpora of transform_corpora.py.
#
#   bench/bwt_table.sh VLI DIR [THREADS]
#
# VLI is the vli program; DIR holds text, include, bin and syslog. Each line:
# corpus, compressor, compressed bytes, ratio to bzip2 -9, pack CPU s, pack
# peak KiB, unpack CPU s, unpack peak KiB. Every output is checked by
# decompressing it back to the corpus.
set -eu
vli=$1 dir=$2 threads=${3:-2}
"$(dirname "$0")/../scripts/install-deps.sh" --bench  # the peers, GNU time
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%-8s %-22s %10s %6s %8s %9s %8s %9s\n' corpus compressor bytes xbzip2 pack_cpu pack_KiB unp_cpu unp_KiB
for corpus in text include bin syslog; do
  in=$dir/$corpus
  [ -f "$in" ] || continue
  bzip2 -9 -c "$in" > "$tmp/ref"
  reference=$(wc -c < "$tmp/ref")
  while IFS='|' read -r name pack unpack; do
    /usr/bin/time -f '%U %S %M' -o "$tmp/time" sh -c "$pack" < "$in" > "$tmp/out"
    p=$(awk '{printf "%.2f %d", $1 + $2, $3}' "$tmp/time")
    size=$(wc -c < "$tmp/out")
    /usr/bin/time -f '%U %S %M' -o "$tmp/time" sh -c "$unpack" < "$tmp/out" > "$tmp/back"
    u=$(awk '{printf "%.2f %d", $1 + $2, $3}' "$tmp/time")
    cmp -s "$tmp/back" "$in" || { echo "$corpus $name: not restored" >&2; exit 1; }
    printf '%-8s %-22s %10d %6.3f %8s %9s %8s %9s\n' "$corpus" "$name" "$size" \
      "$(echo "$size $reference" | awk '{print $1 / $2}')" $p $u
  done <<LIST
vli -T$threads|$vli -c -T$threads|$vli -dc -T$threads
vli -T$threads --no-x86|$vli -c -T$threads --no-x86|$vli -dc -T$threads
vli -T$threads --no-bwt|$vli -c -T$threads --no-bwt|$vli -dc -T$threads
xz -9e -T0|xz -9e -T0 -c|xz -dc
xz -6 -T0|xz -6 -T0 -c|xz -dc
zstd -19 -T0|zstd -19 -T0 -q -c|zstd -dc -q
bzip2 -9|bzip2 -9 -c|bzip2 -dc
gzip -9|gzip -9 -c|gzip -dc
LIST
done
