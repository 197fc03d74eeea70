#!/usr/bin/env python3
"""The Python module vli against lzma, bz2 and zlib on 16 MiB inputs.

    python_bench.py [--inputs DIR] [--size BYTES] [--json FILE]

For each input (the memoryless families and the Markov text of
generate_inputs.py, written to DIR on the first run and reused, and a corpus of
Python sources, cut to the size) and each
codec, one fresh interpreter loads the input, compresses it and decompresses
it (checked), and reports the compressed size, both times (wall clock, one
run) and the peak memory each step added to the process (the peak resident
set size, reset before each step through /proc/self/clear_refs, over the
resident size the step started from, the input loaded).
The corpus is the standard library's sources, then those of
/usr/lib/python3/dist-packages, in name order.

The codecs run at their modules' defaults: vli.compress on one thread and on
every core (threads=0), lzma (preset 6), bz2 (level 9), zlib (level 6). The
module is imported from PYTHONPATH (build/<dir>/python for a build tree).
"""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CODECS = ["vli", "vli-T0", "lzma", "bz2", "zlib"]


def codec_calls(name):
    if name.startswith("vli"):
        import vli
        threads = 0 if name == "vli-T0" else 1
        return (lambda d: vli.compress(d, threads=threads),
                lambda d: vli.decompress(d, threads=threads))
    module = __import__(name)
    return module.compress, module.decompress


def reset_peak():
    """Sets the process's peak resident size to its current one (Linux 4.0
    and later), so that a peak read afterwards is the step's own."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def measured(call, argument):
    """call(argument), its wall time, and the peak resident KiB it reached
    over the resident size before it."""
    reset_peak()
    base = status_kib("VmRSS")
    start = time.perf_counter()
    result = call(argument)
    seconds = time.perf_counter() - start
    return result, seconds, status_kib("VmHWM") - base


def measure_one(codec, path):
    """Runs in its own interpreter: prints one JSON row."""
    compress, decompress = codec_calls(codec)
    with open(path, "rb") as f:
        data = f.read()
    packed, packing, pack_peak = measured(compress, data)
    restored, unpacking, unpack_peak = measured(decompress, packed)
    assert restored == data, f"{codec} does not restore {path}"
    print(json.dumps({
        "codec": codec, "size": len(packed), "pack_s": packing, "unpack_s": unpacking,
        # The peak each step reached over the resident size before it: its
        # working memory and its output (the compressed bytes, the restored
        # copy), the input being already in memory.
        "pack_mib": pack_peak / 1024,
        "unpack_mib": unpack_peak / 1024,
    }))


def python_corpus(path, size):
    """Python sources in name order, cut to size: the standard library's,
    then the system's packages' (/usr/lib/python3/dist-packages)."""
    out = bytearray()
    for root in [os.path.dirname(os.__file__), "/usr/lib/python3/dist-packages"]:
        for directory, subdirs, files in os.walk(root):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(".py") and len(out) < size:
                    with open(os.path.join(directory, name), "rb") as f:
                        out += f.read()
    if len(out) < size:
        sys.exit(f"python_bench: only {len(out)} bytes of Python sources found")
    with open(path, "wb") as f:
        f.write(out[:size])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--inputs", default=os.path.join(HERE, "..", "build", "bench-inputs"))
    parser.add_argument("--size", type=int, default=16 * 2**20)
    parser.add_argument("--json", help="also write the rows to this file")
    parser.add_argument("--one", nargs=2, metavar=("CODEC", "FILE"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        return measure_one(*args.one)

    sys.path.insert(0, HERE)
    import generate_inputs
    families = [name for name, _, _ in generate_inputs.FAMILIES]
    files = [os.path.join(args.inputs, f"{name}-{args.size}") for name in families]
    if not all(os.path.exists(f) for f in files):
        subprocess.run([sys.executable, os.path.join(HERE, "generate_inputs.py"),
                        "--out", args.inputs, "--sizes", str(args.size)], check=True)
    corpus = os.path.join(args.inputs, f"corpus-python-{args.size}")
    if not os.path.exists(corpus):
        python_corpus(corpus, args.size)
    files.append(corpus)

    import vli
    print(f"vli {vli.__version__}, Python {sys.version.split()[0]}, {os.cpu_count()} cores, "
          f"inputs of {args.size} bytes\n")
    print("| input | codec | size | ratio | pack s | unpack s | pack MiB | unpack MiB |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    rows = []
    for path in files:
        for codec in CODECS:
            done = subprocess.run([sys.executable, __file__, "--one", codec, path],
                                  capture_output=True, text=True, check=True)
            row = json.loads(done.stdout)
            row["input"] = os.path.basename(path).rsplit("-", 1)[0]
            rows.append(row)
            print(f"| {row['input']} | {codec} | {row['size']} | "
                  f"{row['size'] / args.size:.4f} | {row['pack_s']:.2f} | "
                  f"{row['unpack_s']:.2f} | {row['pack_mib']:.1f} | {row['unpack_mib']:.1f} |",
                  flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)


if __name__ == "__main__":
    main()
