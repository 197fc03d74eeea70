#!/usr/bin/env python3
"""The plot of vlz_bench.py's run: size, packing and unpacking time per input.

    plot_vlz.py RESULTS.json OUT.png

RESULTS.json is what vlz_bench.py writes beside the report (vlz_results.json).
Three panels, one group of bars per input and one bar per compressor: the
packed size as a share of the input, the packing wall time and the unpacking
wall time (log scale). Needs gnuplot (Debian: gnuplot-nox).
"""

import json
import os
import subprocess
import sys
import tempfile

SCRIPT = r"""
set terminal pngcairo size 1500,1300 font "sans,11"
set output out
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set key outside right top vertical font "sans,10"
set grid ytics lc rgb "#dddddd"
set xtics rotate by -25 font "sans,10"
set multiplot layout 3,1 title "vli against other compressors on 16 MiB inputs (medians of runs in turns)"
set title "packed size / input size"
set yrange [0:*]
plot for [c = 2:columns] data index 0 using c:xtic(1) title columnhead(c)
set title "packing time (wall, s, log scale)"
set logscale y
set yrange [*:*]
plot for [c = 2:columns] data index 1 using c:xtic(1) title columnhead(c)
set title "unpacking time (wall, s, log scale)"
plot for [c = 2:columns] data index 2 using c:xtic(1) title columnhead(c)
unset multiplot
"""


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        results = json.load(f)
    rows = results["rows"]
    # The compressors measured on every input (a baseline timed on some is left out).
    peers = [p for p in results["peers"] if all(p in r["peers"] for r in rows)]
    header = "input " + " ".join('"' + p + '"' for p in peers)
    blocks = []
    # Columns of a peer's record: size, pack wall, pack peak, unpack wall, unpack peak.
    for pick in (lambda r, rec: rec[0] / r["size"], lambda r, rec: rec[1],
                 lambda r, rec: rec[3]):
        lines = [header]
        for r in rows:
            values = [pick(r, r["peers"][p]) for p in peers]
            # A zero time has no place on a log scale: 0.01 s is the timer's step.
            values = [max(v, 0.01) for v in values]
            lines.append(r["name"] + " " + " ".join(f"{v:.4g}" for v in values))
        blocks.append("\n".join(lines))
    with tempfile.NamedTemporaryFile("w", suffix=".dat", delete=False) as data:
        data.write("\n\n\n".join(blocks) + "\n")
    with tempfile.NamedTemporaryFile("w", suffix=".gp", delete=False) as script:
        script.write(SCRIPT)
    try:
        subprocess.run(["gnuplot", "-e",
                        f"data='{data.name}'; out='{sys.argv[2]}'; columns={len(peers) + 1}",
                        script.name], check=True)
    finally:
        os.unlink(data.name)
        os.unlink(script.name)


if __name__ == "__main__":
    main()
