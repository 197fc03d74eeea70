#!/usr/bin/env bash
# expansion.sh [VLI]: the peak memory of vli -t and vli -d on data that
# expand without limit, at the defaults (every core):
#   - 4 GiB of zeros: one stream of 67109 run blocks, 1.7 MB;
#   - 40000 run blocks: 2.56 GB of zeros in 1 MB;
#   - 400 concatenated streams of 100 run blocks each (the same content);
#   - 1 GiB of zeros in transformed blocks (--bwt: 258 blocks of 4160000
#     bytes, each a few hundred bytes long).
# Each line: the case, the mode, the .vlz size, the peak resident set in KiB
# (GNU time's %M) and the seconds. vli(1) promises under 64 MiB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vli=${1:-$root/build/release/vli}
"$root/scripts/install-deps.sh" --bench  # GNU time
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 4G /dev/zero | "$vli" -c --no-bwt > "$work/zeros-4GiB.vlz"
head -c $((40000 * 64000)) /dev/zero | "$vli" -c --no-bwt > "$work/runs-40000.vlz"
head -c $((100 * 64000)) /dev/zero | "$vli" -c --no-bwt > "$work/runs-100.vlz"
head -c 1G /dev/zero | "$vli" -c --bwt > "$work/bwt-1GiB.vlz"
for _ in $(seq 400); do cat "$work/runs-100.vlz"; done > "$work/streams-400.vlz"

printf '%-16s %-4s %10s %10s %8s\n' case mode "vlz bytes" "peak KiB" seconds
for f in zeros-4GiB runs-40000 streams-400 bwt-1GiB; do
  for mode in -t -dc; do
    stats=$( { /usr/bin/time -f '%M %e' "$vli" $mode "$work/$f.vlz" > /dev/null; } 2>&1 )
    printf '%-16s %-4s %10s %10s %8s\n' "$f" "$mode" "$(stat -c %s "$work/$f.vlz")" $stats
  done
done
