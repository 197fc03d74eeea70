#!/usr/bin/env python3
"""Writes RESULTS.md (to standard output) from the tables bench/run.sh made.

    write_results.py --data DIR --plot growth.png

DIR holds meta.tsv, families.tsv, start-up.tsv, growth.tsv, core.tsv,
sizes.tsv, floor.tsv, memory.tsv, baselines.tsv, paired.tsv, reference.tsv
and load.txt. The targets are judged here, against the measured numbers, and
reported as reached or not: always on the wall-time medians, with the CPU
time beside them.
"""

import argparse
import csv
import math
import os

TOP = 64000
GROWTH_FROM = 16000

# The targets. Every ratio is judged on wall-time medians.
SPEEDUP_TARGET = 1000          # reference / fast at 16000 bytes of binary-50
SPEEDUP_FAMILY = "binary-50"
XZ_TARGET = 1.0                # program / xz -9e (packing) at 64000 bytes
FLOOR_TARGET = 1.2             # compressor / its printing floor on uniform-200
FLOOR_FAMILY = "uniform-200"   # the compressor there is judged by its floor
GROWTH_TARGET = 5.0            # time at 64000 / time at 16000 bytes
CALL_TARGET = 0.5              # trace-free library call / xz -9e at 64000 bytes
MEMORY_TARGET_MIB = 64

# A 1-minute load average above this during the run, with the benchmark
# itself counting for about 1, means other work competed for the cores.
BUSY_LOAD = 1.5

PROGRAMS = ("compressor", "decompressor")
# core_timing's columns, and what they are called here.
STEPS = ("compress_traced", "compress", "decompress_traced", "decompress")
STEP_NAMES = {
    "compress_traced": "vli::Compress traced",
    "compress": "vli::Compress",
    "decompress_traced": "vli::Decompress traced",
    "decompress": "vli::Decompress",
}
CALLS = (("compress", "vli::Compress", "compressor"),
         ("decompress", "vli::Decompress", "decompressor"))


def read_tsv(data, name):
    path = os.path.join(data, name)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return list(csv.DictReader(f, delimiter="\t"))


def number(text):
    try:
        value = float(text)
    except (TypeError, ValueError):
        return None
    return value if math.isfinite(value) else None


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


def verdict(reached, missed=""):
    """"reached", "not reached (MISSED)" or "not measured"."""
    if reached is None:
        return "not measured"
    if reached:
        return "**reached**"
    return "**not reached**" + (f" ({missed})" if missed else "")


class Results:
    def __init__(self, data):
        self.meta = {row["key"]: row["value"] for row in read_tsv(data, "meta.tsv")}
        self.families = [(row["family"], row["description"])
                         for row in read_tsv(data, "families.tsv")]
        self.names = [name for name, _ in self.families]
        self.sizes = [int(s) for s in self.meta.get("sizes", "").split()]
        start_up = [{k: number(v) for k, v in row.items()}
                    for row in read_tsv(data, "start-up.tsv")]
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
        # Both programs and xz -9e at the top size, timed in turns.
        self.paired = {row["family"]: {k: number(v) for k, v in row.items()}
                       for row in (read_tsv(data, "paired.tsv")
                                   if os.path.exists(os.path.join(data, "paired.tsv")) else [])}
        # The trace-free calls on one and on two threads, timed in turns.
        self.threads = {row["family"]: {k: number(v) for k, v in row.items()}
                        for row in read_tsv(data, "threads.tsv")}
        # The coding's tasks one by one, and the critical paths they give.
        self.model = {}
        for row in read_tsv(data, "thread_model.tsv"):
            family = os.path.basename(row["file"]).rsplit("-", 1)[0]
            self.model[family] = {k: number(v) for k, v in row.items()}
        self.reference = read_tsv(data, "reference.tsv")
        self.loads = []  # the 1-minute load average, sampled during the run
        path = os.path.join(data, "load.txt")
        if os.path.exists(path):
            with open(path) as f:
                self.loads = [v for v in (number(line) for line in f) if v is not None]

    def time(self, family, size, which, cpu=False):
        """Median wall (or CPU) time of the compressor (which = 0) or the
        decompressor (which = 1), whole process."""
        row = self.program.get((family, size))
        return row[PROGRAMS[which] + ("_cpu_s" if cpu else "_s")] if row else None

    def in_process(self, family, size, step, cpu=True):
        """Median CPU (or wall) time of one in-process call (see STEPS)."""
        row = self.core.get((family, size))
        return row.get(step + ("_cpu_s" if cpu else "_s")) if row else None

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

    def from_turns(self, family, numerator, denominator, cpu):
        """numerator / denominator (column names without the _s or _cpu_s
        suffix) from the runs timed in turns, or None when they were not
        timed so."""
        suffix = "_cpu_s" if cpu else "_s"
        row = self.paired.get(family)
        if not row or None in (row.get(numerator + suffix), row.get(denominator + suffix)):
            return None
        return divide(row[numerator + suffix], row[denominator + suffix])

    def against_xz(self, family, which, cpu=False):
        """The compressor's (which = 0) or decompressor's time over xz -9e's,
        from the runs timed in turns when there are any."""
        turns = self.from_turns(family, PROGRAMS[which], "xz", cpu)
        if turns is not None:
            return turns
        return divide(self.time(family, TOP, which, cpu),
                      self.xz(family, "compress_cpu_s" if cpu else "compress_s"))

    def growth(self, family, which, cpu=False):
        """The program's time at TOP over its time at GROWTH_FROM, from the
        runs timed in turns when there are any."""
        turns = self.from_turns(family, PROGRAMS[which], PROGRAMS[which] + "_from", cpu)
        if turns is not None:
            return turns
        return divide(self.time(family, TOP, which, cpu),
                      self.time(family, GROWTH_FROM, which, cpu))

    def call_against_xz(self, family, step, cpu=False):
        """A trace-free call's time at TOP over xz -9e's, from the runs timed
        in turns when there are any."""
        turns = self.from_turns(family, "call_" + step, "xz", cpu)
        if turns is not None:
            return turns
        return divide(self.in_process(family, TOP, step, cpu),
                      self.xz(family, "compress_cpu_s" if cpu else "compress_s"))

    def in_process_growth(self, family, step):
        return divide(self.in_process(family, TOP, step),
                      self.in_process(family, GROWTH_FROM, step))

    def reference_at(self, family, size):
        for row in self.reference:
            if row["family"] == family and int(row["size"]) == size:
                return row
        return None

    def load_max(self):
        """The highest 1-minute load average seen during the run."""
        if self.loads:
            return max(self.loads)
        loads = [number(self.meta.get(k, "").split(" ")[0])
                 for k in ("load_at_start", "load_at_end")]
        loads = [load for load in loads if load is not None]
        return max(loads) if loads else None

    def quick(self):
        return self.meta.get("mode") == "quick"


def repetition(m):
    """How often each time was taken, in words."""
    runs = m.get("runs", "?")
    seconds = number(m.get("min_seconds"))
    if not seconds:
        return f"{runs} runs each"
    return (f"at least {runs} runs each, and more until the runs add up to {seconds:g} s "
            "(at most 200 runs), so a 10 ms command runs about a hundred times")


def link_text(m):
    link = m.get("link")
    if link == "static":
        return ("programs linked with GMP, xxHash and the C++ runtime statically (`--static`, "
                "GMP from libgmp.a; the benchmark tools load GMP as a shared library)")
    if link == "dynamic":
        gmp = m.get("linked", "").partition(": ")[2]
        return ("programs and benchmark tools linked dynamically, GMP as a shared library"
                + (f" ({gmp})" if gmp else "") + ", as distributions link them")
    return "link mode not recorded"


def heading_lines(r):
    m = r.meta
    commit = m.get("commit", "?")
    lines = [f"Commit **{commit}**"
             + (" (the work tree had uncommitted changes, measured with them)"
                if commit.endswith("-dirty") else "")
             + f"; {link_text(m)}. "
             f"Measured {m.get('date', '?')} on {m.get('cpu', '?')}, {m.get('cores', '?')} "
             f"cores, {m.get('compiler', '?')}, GMP {m.get('gmp', '?')}; "
             f"`bench/run.sh` in {m.get('mode', '?')} mode, {m.get('duration_s', '?')} s.", ""]
    if r.quick():
        lines += [f"**A quick run** (`bench/run.sh --quick`): {len(r.names)} families, sizes "
                  f"{m.get('sizes', '?')}, {m.get('runs', '?')} runs per time. It checks that "
                  "the benchmark works; its numbers are rough and \"every family\" below means "
                  "the families measured.", ""]
    load = r.load_max()
    if load is not None and load > BUSY_LOAD:
        lines += [f"**Note: the machine was busy during this run.** The 1-minute load average "
                  f"reached {load:g} on {m.get('cores', '?')} cores (the benchmark itself "
                  f"accounts for about 1; at the start {m.get('load_at_start', '?')}, at the "
                  f"end {m.get('load_at_end', '?')}). Other work took turns on the cores, which "
                  "stretches the wall times the targets are judged on; the CPU times beside "
                  "them are stretched less. Read a missed target with that in mind, and measure "
                  "again on a quiet machine before acting on it.", ""]
    return lines


def reading_section(r):
    m = r.meta
    return ["## How to read this", "",
            "- **What is measured.** The two programs, `compressor` and `decompressor`, as "
            "whole processes; the library calls `vli::Compress` and `vli::Decompress` inside "
            "one process; and gzip -9, bzip2 -9, xz -9e and zstd -19 on the same files. The "
            "inputs are generated per family (see Inputs), at 64000 bytes (the largest input "
            "the programs take) and smaller sizes for the growth.",
            f"- **Medians.** Every time is the median of repeated runs: {repetition(m)}. "
            "The reference programs run once per file.",
            "- **Wall time and CPU time.** Wall time is the elapsed time, what a user waits. "
            "CPU time, shown as *(CPU)* beside it, is the user + system time of the measured "
            "process alone; it moves less when other work shares the cores. **Targets are "
            "judged on wall-time medians**; the CPU figure beside each ratio shows how much "
            "of it the machine's load could account for.",
            "- **Whole process** means start-up"
            + (" (with the dynamic link, loading GMP)" if m.get("link") == "dynamic" else "")
            + ", reading the input, coding, printing the full trace to /dev/null and writing the "
            "output file. The input and output files are on /dev/shm, a RAM file system, so "
            "no time goes into waiting for the disk; the other compressors write to "
            "/dev/null. xz runs with -T1, one thread; the programs code on every core (VLI_THREADS unset), and the in-process calls on one thread unless a table says two.",
            "- **In process** means `bench/core_timing` calling the library on bytes already "
            "in memory: no start-up, no files. *Traced* is with the program's trace "
            "formatted and written to /dev/null; the bare name (*vli::Compress*) is the call "
            "with no observer, trace-free. Traced minus trace-free is what the trace costs, "
            "mostly the decimal conversion of big integers.",
            "- **Ratios.** A ratio above 1× means slower than the other side; \"by N×\" says "
            "how far a missed target is off. \"xz -9e\" in a ratio is the time of "
            "`xz -9e -T1` packing the same file.",
            "- **The tables.** *Targets*: every target, measured and judged. *Time at 64000 "
            "bytes*: the programs against xz. *Library calls at 64000 bytes*: the in-process "
            "calls against the programs and xz. *Size*: the compressed sizes against the "
            "bounds and the other compressors. *Printing floor*: the programs against the "
            "least time it takes to print their traces' big integers. *Other compressors*: "
            "their times. *Reference arithmetic*: the fast path against the straightforward "
            "one. *Growth*: time against input size. *Peak memory*. *How this was "
            "measured*: the details.", ""]


def per_family(r, value, limit, skip=()):
    """'family ratio (CPU ratio), ...', whether every family was measured,
    and the families over the limit on wall time. `value(family, cpu)`
    gives a ratio."""
    parts, missed, complete = [], [], True
    for family in r.names:
        if family in skip:
            continue
        q, q_cpu = value(family, False), value(family, True)
        complete &= q is not None
        parts.append(f"{family} {ratio(q)} (CPU {ratio(q_cpu)})")
        if q is not None and q > limit:
            missed.append(f"{family} by {ratio(q / limit)}")
    if not parts:
        return "no family measured", None
    reached = None if not complete else not missed
    return ", ".join(parts), verdict(reached, ", ".join(missed))


def targets_section(r):
    out = ["## Targets", "",
           "Judged on wall-time medians; each ratio is given on wall time, then on CPU time "
           "in parentheses. Nothing here is asserted by a test.", ""]
    rows = []

    # Against xz -9e, whole process.
    for which, program in reversed(list(enumerate(PROGRAMS))):
        skip = (FLOOR_FAMILY,) if program == "compressor" else ()
        text, judged = per_family(
            r, lambda family, cpu: r.against_xz(family, which, cpu), XZ_TARGET, skip)
        scope = f"every family but {FLOOR_FAMILY}" if skip else "every family"
        turns = ", timed in turns with xz" if r.paired else ""
        rows.append([f"{program} at {TOP} bytes ≤ {XZ_TARGET:g}× the time of xz -9e, "
                     f"{scope} (whole process{turns})", text, judged])

    # The compressor on uniform-200 against its printing floor.
    floor = r.floor_cpu(FLOOR_FAMILY, "ctrace")
    program = r.beside_floor(FLOOR_FAMILY, "ctrace")
    q = divide(program, floor)
    q_cpu = divide(r.beside_floor(FLOOR_FAMILY, "ctrace", cpu=True), floor)
    rows.append([f"compressor on {FLOOR_FAMILY} at {TOP} bytes ≤ {FLOOR_TARGET:g}× the time of "
                 "printing its trace's big integers alone (the floor)",
                 f"{ratio(q)} (CPU {ratio(q_cpu)}): {t(program)} against {t(floor)}, "
                 "timed in turns" if q is not None else "not measured",
                 verdict(None if q is None else q <= FLOOR_TARGET,
                         f"by {ratio(q / FLOOR_TARGET)}" if q else "")])

    # Growth.
    for which, program in enumerate(PROGRAMS):
        skip = (FLOOR_FAMILY,) if program == "compressor" else ()
        text, judged = per_family(r, lambda family, cpu: r.growth(family, which, cpu),
                                  GROWTH_TARGET, skip)
        scope = (f"every family but {FLOOR_FAMILY} (judged by its floor instead)"
                 if skip else "every family")
        rows.append([f"{program}: time growth {GROWTH_FROM} → {TOP} bytes ≤ "
                     f"{GROWTH_TARGET:g}×, {scope}", text, judged])

    # The trace-free library calls, in process.
    for step, name, _ in CALLS:
        text, judged = per_family(
            r, lambda family, cpu: r.call_against_xz(family, step, cpu), CALL_TARGET)
        rows.append([f"trace-free {name} at {TOP} bytes, in process, ≤ {CALL_TARGET:g}× the "
                     "time of xz -9e, every family", text, judged])

    # Memory.
    peaks = [(int(row[f"{program}_kib"]) / 1024, family, program)
             for family, row in r.memory.items() for program in PROGRAMS]
    if peaks:
        peak, family, program = max(peaks)
        rows.append([f"peak memory < {MEMORY_TARGET_MIB} MiB, both programs, at {TOP} bytes",
                     f"largest {peak:.1f} MiB ({program}, {family})",
                     verdict(peak < MEMORY_TARGET_MIB,
                             f"by {ratio(peak / MEMORY_TARGET_MIB)}")])
    else:
        rows.append([f"peak memory < {MEMORY_TARGET_MIB} MiB, both programs", "not measured",
                     verdict(None)])

    # Speed-up over the reference arithmetic.
    ref = r.reference_at(SPEEDUP_FAMILY, GROWTH_FROM)
    for which, program in enumerate(PROGRAMS):
        fast = r.time(SPEEDUP_FAMILY, GROWTH_FROM, which)
        fast_cpu = r.time(SPEEDUP_FAMILY, GROWTH_FROM, which, cpu=True)
        slow = number(ref[f"reference_{program}_s"]) if ref else None
        slow_cpu = number(ref[f"reference_{program}_cpu_s"]) if ref else None
        speedup = divide(slow, fast)
        reached = None if speedup is None else speedup >= SPEEDUP_TARGET
        missed = ""
        if not ref:
            measured = f"no reference run at {GROWTH_FROM} bytes"
        elif slow is None:
            # Stopped at the time limit: the speed-up is at least limit / fast.
            bound = divide(number(r.meta.get("reference_timeout_s")), fast)
            measured = f"reference stopped: > {ratio(bound)}"
            reached = True if bound is not None and bound >= SPEEDUP_TARGET else None
        else:
            measured = (f"{ratio(speedup)} (CPU {ratio(divide(slow_cpu, fast_cpu))}): "
                        f"{t(slow)} against {t(fast)}")
            if reached is False:
                missed = f"short by {ratio(SPEEDUP_TARGET / speedup)}"
        rows.append([f"{program} ≥ {SPEEDUP_TARGET}× faster than on the reference arithmetic, "
                     f"{GROWTH_FROM} bytes of {SPEEDUP_FAMILY} (whole process)", measured,
                     verdict(reached, missed)])

    out.append(table(["target", "measured", "result"], rows))
    return out


def time_section(r):
    header = ["family", "compressor", "(CPU)", "decompressor", "(CPU)", "xz -9e", "(CPU)",
              "xz -d", "compressor / xz -9e", "(CPU)", "decompressor / xz -9e", "(CPU)",
              "decompressor / xz -d"]
    rows = []
    for family in r.names:
        c, d = r.time(family, TOP, 0), r.time(family, TOP, 1)
        c_cpu, d_cpu = r.time(family, TOP, 0, cpu=True), r.time(family, TOP, 1, cpu=True)
        xc, xd = r.xz(family, "compress_s"), r.xz(family, "decompress_s")
        xc_cpu = r.xz(family, "compress_cpu_s")
        paired = r.paired.get(family)
        if paired:  # the three timed in turns, as the targets are judged
            c, c_cpu = paired["compressor_s"], paired["compressor_cpu_s"]
            d, d_cpu = paired["decompressor_s"], paired["decompressor_cpu_s"]
            xc, xc_cpu = paired["xz_s"], paired["xz_cpu_s"]
        rows.append([family, t(c), t(c_cpu), t(d), t(d_cpu), t(xc), t(xc_cpu), t(xd),
                     ratio(divide(c, xc)), ratio(divide(c_cpu, xc_cpu)),
                     ratio(divide(d, xc)), ratio(divide(d_cpu, xc_cpu)),
                     ratio(divide(d, xd))])
    s = r.start_up
    return [f"## Time at {TOP} bytes", "",
            "The programs as whole processes (wall time, median, trace to /dev/null; (CPU): "
            "user + system time of the same runs) against `xz -9e -T1` packing and `xz -d` "
            "unpacking the same file. Ratios on wall time, then on CPU time. "
            + ("The two programs and xz -9e were timed in turns (medians over "
               f"{r.meta.get('floor_rounds', '?')} round(s)), so that a change in the "
               "machine's speed moves all three; these times can differ a little from the "
               "growth runs'." if r.paired else ""), "",
            table(header, rows), "",
            f"The fixed cost of a run, both programs on a 2-byte file (start-up, loading, the "
            f"file handling): compressor {t(s.get('compressor_s'))} "
            f"(CPU {t(s.get('compressor_cpu_s'))}), decompressor {t(s.get('decompressor_s'))} "
            f"(CPU {t(s.get('decompressor_cpu_s'))})."]


def calls_section(r):
    header = ["family", "vli::Compress", "traced", "compressor", "xz -9e",
              "vli::Compress / xz -9e", "(wall)", "vli::Decompress", "traced", "decompressor",
              "vli::Decompress / xz -9e", "(wall)"]
    rows = []
    for family in r.names:
        xc_cpu = r.xz(family, "compress_cpu_s")
        paired = r.paired.get(family) or {}
        if paired.get("xz_cpu_s") is not None:
            xc_cpu = paired["xz_cpu_s"]
        row = [family]
        for which, (step, _, _) in enumerate(CALLS):
            call = paired.get("call_" + step + "_cpu_s")
            if call is None:
                call = r.in_process(family, TOP, step)
            if which == 0:
                program_and_xz = [t(r.time(family, TOP, which, cpu=True)), t(xc_cpu)]
            else:
                program_and_xz = [t(r.time(family, TOP, which, cpu=True))]
            row += [t(call), t(r.in_process(family, TOP, step + "_traced"))] + program_and_xz
            row += [ratio(r.call_against_xz(family, step, cpu=True)),
                    ratio(r.call_against_xz(family, step))]
        rows.append(row)
    return [f"## Library calls at {TOP} bytes", "",
            "CPU time, medians. vli::Compress and vli::Decompress: the trace-free calls in "
            "process (no observer, bytes in memory); traced: the same call with the "
            "program's trace formatted to /dev/null; compressor, decompressor: the whole "
            "program (CPU time of the growth runs); xz -9e: `xz -9e -T1` packing the same "
            "file, whole process. The ratio to xz -9e is on CPU time, then on wall time "
            f"(the call's wall time against xz's), which the target (≤ {CALL_TARGET:g}×) is "
            "judged on. "
            + ("The trace-free calls and xz -9e were timed in turns, as the targets are "
               "judged (medians over the rounds); the traced calls come from the separate "
               "in-process run." if r.paired else ""), "",
            table(header, rows)]


def threads_section(r):
    out = [f"## Threads at {TOP} bytes", ""]
    rows = []
    for family in r.names:
        row = r.threads.get(family)
        if not row:
            continue
        cells = [family, str(int(r.model.get(family, {}).get("coded") or 0) or "–")]
        for step in ("compress", "decompress"):
            one, two = row.get(f"call_{step}_s"), row.get(f"call2_{step}_s")
            one_cpu, two_cpu = row.get(f"call_{step}_cpu_s"), row.get(f"call2_{step}_cpu_s")
            cells += [t(one), t(two), ratio(divide(two, one)), ratio(divide(two_cpu, one_cpu))]
        rows.append(cells)
    if rows:
        out += ["The trace-free calls on one and on two threads (`vli::Options{.threads = 2}`), "
                "timed in turns: wall-time medians and their ratio, then the ratio of the CPU "
                "time of all threads together (what sharing the work costs on top). Targets: "
                "2 threads ≤ 0.6× one on families with three or more coded symbols, ≤ 0.75× "
                "on binary-50 and binary-10. On a machine busy with other work the wall "
                "ratios say little: see the load note at the top and the model below.", "",
                table(["family", "coded", "vli::Compress 1 thread", "2 threads", "ratio",
                       "(CPU)", "vli::Decompress 1 thread", "2 threads", "ratio", "(CPU)"],
                      rows), ""]
    model_rows = []
    for family in r.names:
        m = r.model.get(family)
        if not m:
            continue
        cells = [family]
        for step in ("compress", "decompress"):
            cells += [t(m.get(f"{step}_cpu_s")), t(m.get(f"{step}_serial_s")),
                      f"{(m.get(f'{step}_heaviest_share') or 0) * 100:.0f}%"]
            cells += [ratio(m.get(f"{step}_speedup_{cores}")) for cores in (2, 4, 8, 16)]
        model_rows.append(cells)
    if model_rows:
        out += ["What more cores would give (bench/thread_model.cc): every task of the "
                "library's plan (the encoder's slices of symbols, the decoder's radixes and "
                "unrankings) timed on its own on one thread (CPU time), the rest of the call "
                "being serial; the speed-up is the one-thread time over the critical path, "
                "serial part plus the tasks handed out largest first to T threads. The "
                "decoder unranks a symbol on one thread, so its heaviest symbol's share bounds "
                "it; the encoder cuts heavy symbols into slices.", "",
                table(["family", "vli::Compress", "serial", "heaviest", "2 cores", "4", "8",
                       "16", "vli::Decompress", "serial", "heaviest", "2 cores", "4", "8",
                       "16"], model_rows)]
    return out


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
              "compressor / floor", "(CPU)", "vli::Compress traced / floor",
              "decompressor trace floor", "decompressor", "decompressor / floor"]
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
                     ratio(divide(r.in_process(family, TOP, "compress_traced"), fc)),
                     t(fd), t(d), ratio(divide(d, fd))])
    return [f"## Printing floor at {TOP} bytes", "",
            "The CPU time to print, in decimal with mpz_get_str and write to /dev/null, "
            "exactly the big integers a trace shows (compressor: every \"Sum of Binomials\", "
            "\"Multiply combiner\" and the final integer; decompressor: \"Imported Integer\", "
            "every \"Uncombiner\" and \"Extracted Binomial Sum\"), taken from a real trace "
            "of the same file. No program that prints that trace with GMP's conversion is "
            "faster. The floor and the program were timed in turns (medians over "
            f"{r.meta.get('floor_rounds', '?')} round(s)), so these program times can differ a "
            "little from the ones above. compressor / floor uses the program's wall time, "
            "(CPU) its CPU time; vli::Compress traced is the in-process call with the trace "
            "(CPU).", "",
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
            "Whole-process wall time of the same programs built on the straightforward "
            "ReferenceArithmetic (compressor_reference, decompressor_reference): one run per "
            f"file, stopped after {r.meta.get('reference_timeout_s', '?')} s; the fast times "
            "are the medians of the growth runs. The reference compressor must write the very "
            "same .vli file.",
            "", table(header, rows)]


def growth_section(r, plot):
    out = ["## Growth with input size", "",
           f"Whole-process wall time (median) per size in bytes, and the factor from "
           f"{GROWTH_FROM} to {TOP} bytes (×4 in size; the target allows ×{GROWTH_TARGET:g}) "
           "on wall time, then on CPU time. At the smaller sizes the fixed cost of a run (see "
           "the start-up line above) is much of the time, which holds the whole-process "
           "factors down; the in-process table below shows the coding's own growth."
           + (f" The factors, like the targets, come from the runs at {GROWTH_FROM} and "
              f"{TOP} bytes timed in turns; the times per size come from the growth runs."
              if r.paired else ""), ""]
    for which, program in enumerate(PROGRAMS):
        header = ["family"] + [str(s) for s in r.sizes] + \
            [f"{GROWTH_FROM}→{TOP}", "(CPU)"]
        rows = [[family] + [t(r.time(family, s, which)) for s in r.sizes]
                + [ratio(r.growth(family, which)), ratio(r.growth(family, which, cpu=True))]
                for family in r.names]
        out += [f"### {program}", "", table(header, rows), ""]
    header = ["family"]
    for step in STEPS:
        header += [f"{STEP_NAMES[step]} {GROWTH_FROM}", f"{TOP}", "factor"]
    rows = []
    for family in r.names:
        row = [family]
        for step in STEPS:
            row += [t(r.in_process(family, GROWTH_FROM, step)),
                    t(r.in_process(family, TOP, step)),
                    ratio(r.in_process_growth(family, step))]
        rows.append(row)
    out += [f"### in process (CPU time), {GROWTH_FROM} and {TOP} bytes", "",
            table(header, rows), "",
            "The plot: wall time of the programs and CPU time of the trace-free calls, per "
            "size, on log-log axes.", "",
            f"![time against input size]({plot})"]
    return out


def memory_section(r):
    rows = [[family] + [f"{int(r.memory[family][f'{p}_kib']) / 1024:.1f}" for p in PROGRAMS]
            for family in r.names if family in r.memory]
    return [f"## Peak memory at {TOP} bytes", "",
            "Maximum resident set size in MiB, from /usr/bin/time -f %M.", "",
            table(["family"] + list(PROGRAMS), rows)]


def method_section(r):
    m = r.meta
    loads = (f"; the 1-minute load average was {m.get('load_at_start', '?')} at the start, "
             f"{m.get('load_at_end', '?')} at the end, at most "
             f"{r.load_max() if r.load_max() is not None else '?'} in between (sampled every "
             "5 s)")
    return ["## How this was measured", "",
            f"- Command: `bench/run.sh{' --quick' if r.quick() else ''}"
            f"{' --static' if m.get('link') == 'static' else ''}` ({m.get('mode', '?')} "
            f"mode), built with the preset {'bench-static' if m.get('link') == 'static' else 'bench'} "
            f"(Release, -DVLI_BUILD_BENCH=ON, "
            f"-DVLI_STATIC_PROGRAMS={'ON' if m.get('link') == 'static' else 'OFF'}); the run "
            f"took {m.get('duration_s', '?')} s{loads}.",
            f"- Every time is a median: {repetition(m)}; the reference programs run once.",
            "- Inputs: `bench/generate_inputs.py`, seeded; a smaller file of a family is a "
            "prefix of the larger ones.",
            "- Whole-process times (`bench/time_runs.py`) include process start-up, reading "
            "the input, the full trace written to /dev/null and writing the output file, "
            f"in a directory on {m.get('work_file_system', '?')} (a RAM file system where "
            "there is one, so that no time goes into waiting for the disk).",
            "- Every target's two sides are timed in turns, round after round, so that a "
            "drift in the machine's speed moves both sides of the ratio: the two programs "
            f"and `xz -9e -T1` at {TOP} bytes, the programs at {GROWTH_FROM} bytes (the "
            "growth), the trace-free calls in process (`bench/core_timing` on the same file) "
            "and each trace's printing floor; the growth runs give the other whole-process "
            "figures.",
            "- In-process times (`bench/core_timing`): vli::Compress and vli::Decompress on "
            "bytes in memory, with the programs' trace observers formatting into a buffer "
            "flushed to /dev/null (traced), and with no observer (trace-free); wall and CPU "
            "time of each call.",
            "- Every compressor run is followed by a decompressor run whose output is "
            "compared byte for byte with the input; the reference programs must write the "
            "same .vli files as the fast ones, and core_timing checks its own round trips. "
            "Any mismatch stops the run.",
            "- For the numbers of a commit alone, run the benchmark in a clean checkout of it "
            "(see bench/README.md); a commit marked -dirty was measured with uncommitted "
            "changes."]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--plot", default="growth.png")
    args = parser.parse_args()
    r = Results(args.data)

    out = ["# Benchmark results", ""] + heading_lines(r)
    out += reading_section(r)
    out += targets_section(r) + [""]
    out += ["## Inputs", "", table(["family", "content"], r.families), ""]
    out += time_section(r) + [""]
    out += calls_section(r) + [""]
    out += threads_section(r) + [""]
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
