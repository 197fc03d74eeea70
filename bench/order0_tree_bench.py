#!/usr/bin/env python3
"""The order-0 tree block's families against vli's order-0 blocks and the
general-purpose peers: sizes, and pack/unpack times at one thread (medians
of 3 runs, the tools taken in turns).

Usage: order0_tree_bench.py VLI MAIN_VLI WORKDIR
The families: 4 MiB of i.i.d. bytes each, drawn from a fixed seed.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

SIZE = 4 << 20


def families():
    rng = random.Random(2026)
    geo = [2.0 ** -i for i in range(16)]
    return {
        "2 values 50/50": (b"01", [1, 1]),
        "2 values 90/10": (b"01", [9, 1]),
        "ACGT": (b"ACGT", [1, 1, 1, 1]),
        "geometric 16": (bytes(range(16)), geo),
        "uniform 200": (bytes(range(200)), [1] * 200),
    }, rng


def make(workdir):
    fams, rng = families()
    paths = {}
    for name, (values, weights) in fams.items():
        path = os.path.join(workdir, name.replace(" ", "_").replace("/", "-") + ".bin")
        if not os.path.exists(path):
            data = bytes(rng.choices(values, weights, k=SIZE))
            with open(path, "wb") as f:
                f.write(data)
        paths[name] = path
    return paths


def tools(vli, main_vli):
    # name: (pack command, unpack command); {i} input, {o} packed file, {d} scratch dir
    return {
        "vli (type 7)": (f"{vli} -c -T1 {{i}} > {{o}}", f"{vli} -dc -T1 {{o}} > /dev/null"),
        "vli --no-bwt": (f"{vli} -c -T1 --no-bwt {{i}} > {{o}}", f"{vli} -dc -T1 {{o}} > /dev/null"),
        "vli main": (f"{main_vli} -c -T1 {{i}} > {{o}}", f"{main_vli} -dc -T1 {{o}} > /dev/null"),
        "xz -9e": ("xz -9e -T1 -c {i} > {o}", "xz -dc {o} > /dev/null"),
        "zstd -19": ("zstd -q -19 -T1 -c {i} > {o}", "zstd -q -dc {o} > /dev/null"),
        "bzip2 -9": ("bzip2 -9 -c {i} > {o}", "bzip2 -dc {o} > /dev/null"),
        "bzip3": ("bzip3 -e -j 1 -c {i} > {o}", "bzip3 -d -j 1 -c {o} > /dev/null"),
        "brotli -q 11 -w 24": ("brotli -q 11 -w 24 -c {i} > {o}", "brotli -dc {o} > /dev/null"),
        "7z PPMd": ("rm -f {o} && 7z a -bd -bso0 -m0=PPMd -mmt1 {o} {i}", "7z e -bd -so {o} > /dev/null"),
        "zpaq -m4": ("rm -f {o} && zpaq a {o} {i} -m4 -t1 > /dev/null 2>&1",
                     "rm -rf {d} && zpaq x {o} -to {d} -t1 > /dev/null 2>&1"),
    }


def timed(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, shell=True, check=True)
    return time.perf_counter() - t


def main():
    vli, main_vli, workdir = sys.argv[1:4]
    os.makedirs(workdir, exist_ok=True)
    paths = make(workdir)
    ts = tools(vli, main_vli)
    for fam, path in paths.items():
        pack = {t: [] for t in ts}
        unpack = {t: [] for t in ts}
        size = {}
        for _ in range(3):
            for t, (p, u) in ts.items():
                o = os.path.join(workdir, "packed" + ("".join(c for c in t if c.isalnum())))
                d = os.path.join(workdir, "x")
                sub = dict(i=path, o=o + (".7z" if "7z" in t else ".zpaq" if "zpaq" in t else ""), d=d)
                pack[t].append(timed(p.format(**sub)))
                size[t] = os.path.getsize(sub["o"])
                unpack[t].append(timed(u.format(**sub)))
        print(f"## {fam}")
        for t in ts:
            print(f"| {t} | {size[t]:,} | {statistics.median(pack[t]):.3f} | "
                  f"{statistics.median(unpack[t]):.3f} |", flush=True)


if __name__ == "__main__":
    main()
