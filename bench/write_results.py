#!/usr/bin/env python3
"""Writes RESULTS.md (to standard output) from the tables bench/run.sh made.

    write_results.py --data DIR --plot growth.png

DIR holds meta.tsv, families.tsv, start-up.tsv, growth.tsv, core.tsv,
sizes.tsv, floor.tsv, memory.tsv, baselines.tsv and reference.tsv. The
targets are judged here, against the measured numbers, and reported as
reached or not.
"""

import argparse
import csv
import os

TOP = 64000
GROWTH_FROM = 16000

# The targets the fast path is measured against.
SPEEDUP_TARGET = 1000          # reference / fast at 16000 bytes of binary-50
SPEEDUP_FAMILY = "binary-50"
XZ_TARGET = 3.0                # program time / xz -9e time at 64000 bytes
FLOOR_TARGET = 1.5             # compressor / printing floor on uniform-200
FLOOR_FAMILY = "uniform-200"
GROWTH_TARGET = 8.0            # time at 64000 / time at 16000
MEMORY_TARGET_MIB = 64

# A load average above this, with the benchmark itself counting for about 1,
# means other work competed for the cores.
BUSY_LOAD = 1.5

PROGRAMS = ("compressor", "decompressor")
STEPS = ("encode", "encode_arith", "decode", "decode_arith")


def read_tsv(data, name):
    path = os.path.join(data, name)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return list(csv.DictReader(f, delimiter="\t"))


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def t(seconds):
    """A time for a table: ms below a second, s above."""
    if seconds is None:
        return "–"
    if seconds < 1:
        return f"{seconds * 1000:.3g} ms"
    return f"{seconds:.3g} s"


def ratio(value):
    if value is None:
        return "–"
    return f"{value:.0f}×" if value >= 100 else f"{value:.3g}×"


def divide(a, b):
    return a / b if a is not None and b else None


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" if i == 0 else "---:" for i in range(len(header))) + "|"]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def verdict(reached):
    if reached is None:
        return "not measured"
    return "**reached**" if reached else "**not reached**"


def numeric_rows(rows):
    return [{k: number(v) for k, v in row.items()} for row in rows]


class Results:
    def __init__(self, data):
        self.meta = {row["key"]: row["value"] for row in read_tsv(data, "meta.tsv")}
        self.families = [(row["family"], row["description"])
                         for row in read_tsv(data, "families.tsv")]
        self.names = [name for name, _ in self.families]
        self.sizes = [int(s) for s in self.meta.get("sizes", "").split()]
        start_up = numeric_rows(read_tsv(data, "start-up.tsv"))
        self.start_up = start_up[0] if start_up else {}

        self.program = {}  # (family, size) -> growth.tsv row
        for row in read_tsv(data, "growth.tsv"):
            self.program[(row["family"], int(row["size"]))] = {
                k: number(v) for k, v in row.items()}
        self.core = {}  # (family, size) -> core_timing row
        for row in read_tsv(data, "core.tsv"):
            family, size = os.path.basename(row["file"]).rsplit("-", 1)
            self.core[(family, int(size))] = {k: number(v) for k, v in row.items()}
        self.size = {row["family"]: {k: number(v) for k, v in row.items()}
                     for row in read_tsv(data, "sizes.tsv")}
        self.floor = {(row["family"], row["trace"]): row for row in read_tsv(data, "floor.tsv")}
        self.memory = {row["family"]: row for row in read_tsv(data, "memory.tsv")}
        self.baseline = {(row["family"], row["tool"]): row
                         for row in read_tsv(data, "baselines.tsv")}
        self.tools = list(dict.fromkeys(row["tool"] for row in read_tsv(data, "baselines.tsv")))
        self.reference = read_tsv(data, "reference.tsv")

    def time(self, family, size, which, cpu=False):
        """Median wall (or CPU) time of the compressor (which = 0) or the
        decompressor (which = 1), whole process."""
        row = self.program.get((family, size))
        return row[PROGRAMS[which] + ("_cpu_s" if cpu else "_s")] if row else None

    def in_process(self, family, size, step):
        """Median CPU time of one in-process step (see STEPS)."""
        row = self.core.get((family, size))
        return row[step + "_cpu_s"] if row else None

    def floor_cpu(self, family, trace):
        row = self.floor.get((family, trace))
        return number(row["floor_cpu_s"]) if row else None

    def beside_floor(self, family, trace, cpu=False):
        """The time of the program that prints the trace, timed in turns
        with its floor."""
        row = self.floor.get((family, trace))
        return number(row["program_cpu_s" if cpu else "program_s"]) if row else None

    def xz(self, family, column):
        row = self.baseline.get((family, "xz -9e"))
        return number(row[column]) if row else None

    def growth(self, family, which, cpu=False):
        return divide(self.time(family, TOP, which, cpu),
                      self.time(family, GROWTH_FROM, which, cpu))

    def in_process_growth(self, family, step):
        return divide(self.in_process(family, TOP, step),
                      self.in_process(family, GROWTH_FROM, step))

    def reference_at(self, family, size):
        for row in self.reference:
            if row["family"] == family and int(row["size"]) == size:
                return row
        return None


def machine_line(r):
    m = r.meta
    return (f"Machine: {m.get('cpu', '?')}, {m.get('cores', '?')} cores, "
            f"{m.get('date', '?')}, {m.get('compiler', '?')}, GMP {m.get('gmp', '?')}; "
            f"load average {m.get('load_at_start', '?')} at the start, "
            f"{m.get('load_at_end', '?')} at the end; "
            f"commit {m.get('commit', '?')}.")


def was_busy(r):
    loads = [number(r.meta.get(k, "").split(" ")[0]) for k in ("load_at_start", "load_at_end")]
    return any(load is not None and load > BUSY_LOAD for load in loads)


def busy_warning(r):
    if not was_busy(r):
        return []
    return [f"**The machine was busy during this run (1-minute load average above "
            f"{BUSY_LOAD:g} on {r.meta.get('cores', '?')} cores): wall times are inflated, "
            "CPU times less so. Read the CPU figures first; the targets are judged on "
            "them.**", ""]


def per_family(r, value, limit, on_cpu, skip=()):
    """'family ratio (CPU ratio), ...', whether all were measured, and the
    families over the limit, judged on CPU time if `on_cpu`, else on wall
    time. `value(family, cpu)` gives a ratio."""
    parts, missed, complete = [], [], True
    for family in r.names:
        if family in skip:
            continue
        q, q_cpu = value(family, False), value(family, True)
        judged = q_cpu if on_cpu else q
        complete &= judged is not None
        parts.append(f"{family} {ratio(q)} (CPU {ratio(q_cpu)})")
        if judged is not None and judged > limit:
            missed.append(f"{family} by {ratio(judged / limit)}")
    return ", ".join(parts), complete, missed


def targets_section(r):
    on_cpu = was_busy(r)
    out = ["## Targets", "",
           "Measured in this run; nothing here is asserted by a test. Each ratio is given on "
           "wall time, then on CPU time in parentheses. A target is judged on wall time when "
           "the machine was quiet and on CPU time when it was busy, as in this run: "
           f"**{'CPU' if on_cpu else 'wall'} time here**. A ratio above 1 means slower than "
           "the other side; \"by N×\" is how far a target is missed.", ""]
    rows = []

    # 1. Speed-up over the reference arithmetic.
    ref = r.reference_at(SPEEDUP_FAMILY, GROWTH_FROM)
    for which, program in enumerate(PROGRAMS):
        fast = r.time(SPEEDUP_FAMILY, GROWTH_FROM, which)
        fast_cpu = r.time(SPEEDUP_FAMILY, GROWTH_FROM, which, cpu=True)
        slow = number(ref[f"reference_{program}_s"]) if ref else None
        slow_cpu = number(ref[f"reference_{program}_cpu_s"]) if ref else None
        speedup = divide(slow, fast)
        speedup_cpu = divide(slow_cpu, fast_cpu)
        judged = speedup_cpu if on_cpu else speedup
        reached = None if judged is None else judged >= SPEEDUP_TARGET
        if not ref:
            measured = f"no reference run at {GROWTH_FROM} bytes"
        elif slow is None:
            # Stopped at the time limit: the speed-up is at least limit / fast.
            bound = divide(number(r.meta.get("reference_timeout_s")), fast)
            measured = f"reference stopped: > {ratio(bound)}"
            reached = True if bound is not None and bound >= SPEEDUP_TARGET else None
        else:
            measured = (f"{ratio(speedup)} (CPU {ratio(speedup_cpu)}): "
                        f"{t(slow)} against {t(fast)}")
            if reached is False:
                measured += f"; short by {ratio(SPEEDUP_TARGET / judged)}"
        rows.append([f"{program}: ≥ {SPEEDUP_TARGET}× faster than the reference, "
                     f"{GROWTH_FROM} bytes of {SPEEDUP_FAMILY}", measured, verdict(reached)])

    # 2. Against xz -9e; the compressor on uniform-200 against its floor instead.
    for which, program in enumerate(PROGRAMS):
        skip = (FLOOR_FAMILY,) if which == 0 else ()
        text, complete, missed = per_family(
            r, lambda family, cpu: divide(
                r.time(family, TOP, which, cpu),
                r.xz(family, "compress_cpu_s" if cpu else "compress_s")),
            XZ_TARGET, on_cpu, skip)
        scope = f"every family but {FLOOR_FAMILY}" if skip else "every family"
        rows.append([f"{program}: ≤ {XZ_TARGET:g}× the time of xz -9e at {TOP} bytes, {scope}",
                     text, verdict(None if not complete else not missed)
                     + (f" ({', '.join(missed)})" if missed else "")])
    floor = r.floor_cpu(FLOOR_FAMILY, "ctrace")
    program = r.beside_floor(FLOOR_FAMILY, "ctrace")
    q = divide(program, floor)
    q_cpu = divide(r.beside_floor(FLOOR_FAMILY, "ctrace", cpu=True), floor)
    judged = q_cpu if on_cpu else q
    rows.append([f"compressor on {FLOOR_FAMILY}: ≤ {FLOOR_TARGET:g}× its printing floor",
                 f"{ratio(q)} (CPU {ratio(q_cpu)}): {t(program)} against {t(floor)}, "
                 "timed in turns",
                 verdict(None if judged is None else judged <= FLOOR_TARGET)
                 + (f" (by {ratio(judged / FLOOR_TARGET)})"
                    if judged and judged > FLOOR_TARGET else "")])

    # 3. Growth.
    for which, program in enumerate(PROGRAMS):
        text, complete, missed = per_family(
            r, lambda family, cpu: r.growth(family, which, cpu), GROWTH_TARGET, on_cpu)
        rows.append([f"{program}: time growth {GROWTH_FROM}→{TOP} bytes ≤ {GROWTH_TARGET:g}×",
                     text, verdict(None if not complete else not missed)
                     + (f" ({', '.join(missed)})" if missed else "")])

    # 4. Memory.
    peaks = [(int(row[f"{program}_kib"]) / 1024, family, program)
             for family, row in r.memory.items() for program in PROGRAMS]
    if peaks:
        peak, family, program = max(peaks)
        rows.append([f"peak memory at {TOP} bytes < {MEMORY_TARGET_MIB} MiB, both programs",
                     f"largest {peak:.1f} MiB ({program}, {family})",
                     verdict(peak < MEMORY_TARGET_MIB)])
    out.append(table(["target", "measured", "result"], rows))
    return out


def time_section(r):
    header = ["family", "compressor", "(CPU)", "decompressor", "(CPU)", "encode",
              "encode arithmetic", "decode", "decode arithmetic",
              "xz -9e", "(CPU)", "xz -d", "compressor / xz -9e", "decompressor / xz -9e",
              "decompressor / xz -d"]
    rows = []
    for family in r.names:
        c, d = r.time(family, TOP, 0), r.time(family, TOP, 1)
        xc, xd = r.xz(family, "compress_s"), r.xz(family, "decompress_s")
        rows.append([family, t(c), t(r.time(family, TOP, 0, cpu=True)),
                     t(d), t(r.time(family, TOP, 1, cpu=True))]
                    + [t(r.in_process(family, TOP, step)) for step in STEPS]
                    + [t(xc), t(r.xz(family, "compress_cpu_s")), t(xd),
                       ratio(divide(c, xc)), ratio(divide(d, xc)), ratio(divide(d, xd))])
    s = r.start_up
    return [f"## Time at {TOP} bytes", "",
            "compressor, decompressor: whole-process wall time (median, trace to /dev/null), "
            "with the CPU time (user + system) of the same runs in (CPU). encode, decode: "
            "the coding alone in-process, CPU time, trace formatted but discarded; "
            "arithmetic: the same without formatting anything (decode: nor placing). "
            "xz -9e on the same file. Ratios of wall times.", "",
            table(header, rows), "",
            f"Process start-up and the rest of a run's fixed cost, both programs on a 2-byte "
            f"file: compressor {t(s.get('compressor_s'))} (CPU {t(s.get('compressor_cpu_s'))}), "
            f"decompressor {t(s.get('decompressor_s'))} "
            f"(CPU {t(s.get('decompressor_cpu_s'))})."]


def size_section(r):
    header = ["family", ".vli", "table", "encoded", "Shannon limit", "multinomial bound",
              ".vli − multinomial"] + r.tools
    rows = []
    for family in r.names:
        s = r.size.get(family)
        if not s:
            continue
        row = [family] + [f"{int(s[k])}" for k in ("vli_bytes", "table_bytes", "encoded_bytes",
                                                   "shannon_bytes", "multinomial_bytes")]
        row.append(f"{int(s['vli_bytes'] - s['multinomial_bytes']):+d}")
        for tool in r.tools:
            b = r.baseline.get((family, tool))
            row.append(b["bytes"] if b else "–")
        rows.append(row)
    return [f"## Size at {TOP} bytes", "",
            "All sizes in bytes. Shannon limit: ceil(ceil(n·H)/8) with H the order-0 entropy "
            "of the byte frequencies; multinomial bound: ceil(ceil(log2(n!/∏c!))/8), the "
            "size of a number that tells apart every arrangement of the file's bytes. The "
            ".vli file is the packed frequency table plus the encoded integer.", "",
            table(header, rows)]


def baseline_section(r):
    header = ["family"] + [f"{tool} {step}" for tool in r.tools for step in ("pack", "unpack")]
    rows = []
    for family in r.names:
        row = [family]
        for tool in r.tools:
            b = r.baseline.get((family, tool), {})
            row += [t(number(b.get("compress_s"))), t(number(b.get("decompress_s")))]
        rows.append(row)
    return [f"## Other compressors at {TOP} bytes", "",
            "Whole-process wall time, median, output to /dev/null; xz with -T1.", "",
            table(header, rows)]


def floor_section(r):
    header = ["family", "trace's big integers", "digits", "printing floor", "compressor",
              "compressor / floor", "(CPU)", "encode / floor", "decompressor trace floor",
              "decompressor", "decompressor / floor"]
    rows = []
    for family in r.names:
        row = r.floor.get((family, "ctrace"))
        if not row:
            continue
        fc, fd = r.floor_cpu(family, "ctrace"), r.floor_cpu(family, "dtrace")
        c, d = r.beside_floor(family, "ctrace"), r.beside_floor(family, "dtrace")
        rows.append([family, row["integers"], row["digits"], t(fc), t(c),
                     ratio(divide(c, fc)),
                     ratio(divide(r.beside_floor(family, "ctrace", cpu=True), fc)),
                     ratio(divide(r.in_process(family, TOP, "encode"), fc)),
                     t(fd), t(d), ratio(divide(d, fd))])
    return [f"## Printing floor at {TOP} bytes", "",
            "The CPU time to print, in decimal with mpz_get_str and write to /dev/null, "
            "exactly the big integers a trace shows (compressor: every \"Sum of Binomials\", "
            "\"Multiply combiner\" and the final integer; decompressor: \"Imported Integer\", "
            "every \"Uncombiner\" and \"Extracted Binomial Sum\"), taken from a real trace "
            "of the same file. No program that prints that trace with GMP's conversion is "
            "faster. The floor and the program were timed in turns (medians over "
            f"{r.meta.get('floor_rounds', '?')} rounds), so these program times can differ a "
            "little from the ones above. compressor / floor uses the program's wall time, "
            "(CPU) its CPU time; encode is the in-process encode (CPU).", "",
            table(header, rows)]


def reference_section(r):
    header = ["family", "size", "reference compressor", "compressor", "speed-up",
              "reference decompressor", "decompressor", "speed-up"]
    rows = []
    for row in r.reference:
        family, size = row["family"], int(row["size"])
        cells = [family, str(size)]
        for which, program in enumerate(PROGRAMS):
            slow = number(row[f"reference_{program}_s"])
            fast = r.time(family, size, which)
            shown = t(slow) if slow is not None else \
                f"> {r.meta.get('reference_timeout_s', '?')} s (stopped)"
            cells += [shown, t(fast), ratio(divide(slow, fast))]
        rows.append(cells)
    return ["## Reference arithmetic against the fast path", "",
            "Whole-process wall time of the same programs built on ReferenceArithmetic "
            "(compressor_reference, decompressor_reference): one run per file, stopped after "
            f"{r.meta.get('reference_timeout_s', '?')} s; the fast times are the medians of "
            "the growth runs. The reference compressor must write the very same .vli file.",
            "", table(header, rows)]


def growth_section(r, plot):
    out = ["## Growth with input size", "",
           f"Whole-process wall time (median) per size in bytes, and the factor from "
           f"{GROWTH_FROM} to {TOP} bytes (×4 in size; ×8 would be n^1.5), on wall time and "
           "on CPU time. At the smaller sizes the fixed cost of a run (see the start-up "
           "line above) is much of the time, which holds the whole-process factors down; the "
           "in-process table below shows the coding's own growth.", ""]
    for which, program in enumerate(PROGRAMS):
        header = ["family"] + [str(s) for s in r.sizes] + \
            [f"{GROWTH_FROM}→{TOP}", "(CPU)"]
        rows = [[family] + [t(r.time(family, s, which)) for s in r.sizes]
                + [ratio(r.growth(family, which)), ratio(r.growth(family, which, cpu=True))]
                for family in r.names]
        out += [f"### {program}", "", table(header, rows), ""]
    header = ["family"]
    for step in STEPS:
        header += [f"{step.replace('_arith', ' arithmetic')} {GROWTH_FROM}",
                   f"{TOP}", "factor"]
    rows = []
    for family in r.names:
        row = [family]
        for step in STEPS:
            row += [t(r.in_process(family, GROWTH_FROM, step)),
                    t(r.in_process(family, TOP, step)),
                    ratio(r.in_process_growth(family, step))]
        rows.append(row)
    out += [f"### in-process (CPU time), {GROWTH_FROM} and {TOP} bytes", "",
            table(header, rows), "", f"![time against input size]({plot})"]
    return out


def memory_section(r):
    rows = [[family] + [f"{int(r.memory[family][f'{p}_kib']) / 1024:.1f}" for p in PROGRAMS]
            for family in r.names if family in r.memory]
    return [f"## Peak memory at {TOP} bytes", "",
            "Maximum resident set size in MiB, from /usr/bin/time -f %M.", "",
            table(["family"] + list(PROGRAMS), rows)]


def method_section(r):
    m = r.meta
    return ["## How this was measured", "",
            f"- Command: `bench/run.sh` ({m.get('mode', '?')} mode); the run took "
            f"{m.get('duration_s', '?')} s. Every time is a median over at least "
            f"{m.get('runs', '?')} runs and at least {m.get('min_seconds', '?')} s of "
            "running (short ones run many times), except the reference programs, run once. "
            "`bench/run.sh --quick` is a short check that writes elsewhere.",
            "- Inputs: `bench/generate_inputs.py`, seeded; a smaller file of a family is a "
            "prefix of the larger ones.",
            "- Whole-process times (`bench/time_runs.py`) include process start-up, reading "
            "the input, the full trace written to /dev/null and writing the output file, "
            f"in a directory on {m.get('work_file_system', '?')} (a RAM file system where "
            "there is one, so that no time goes into waiting for the disk).",
            "- In-process times (`core_timing`, CPU time of the process): *encode* is "
            "EnumerativeEncode and *decode* is DecodeSymbols (unranking and placement) with "
            "FastArithmetic, their trace formatted but written to /dev/null; *arithmetic* is "
            "the same work through the arithmetic interface with nothing formatted (decode: "
            "no placement either). The difference is mostly decimal conversion of big "
            "integers.",
            "- Every compressor run is followed by a decompressor run whose output is "
            "compared byte for byte with the input; the reference programs must write the "
            "same .vli files as the fast ones, and core_timing checks its own round trip. "
            "Any mismatch stops the run.",
            "- The machine may be shared: with a load average above its 2 cores, wall times "
            "stretch while CPU times stay closer to their quiet values (not entirely: the "
            "cores' caches are shared too)."]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--plot", default="growth.png")
    args = parser.parse_args()
    r = Results(args.data)

    out = ["# Benchmark results", "", machine_line(r), ""] + busy_warning(r)
    out += targets_section(r) + [""]
    out += ["## Inputs", "", table(["family", "content"], r.families), ""]
    out += time_section(r) + [""]
    out += size_section(r) + [""]
    out += floor_section(r) + [""]
    out += baseline_section(r) + [""]
    out += reference_section(r) + [""]
    out += growth_section(r, args.plot) + [""]
    out += memory_section(r) + [""]
    out += method_section(r)
    print("\n".join(out))


if __name__ == "__main__":
    main()
