#!/usr/bin/env python3
"""Whole-process wall time of one command.

    time_runs.py [--runs N] [--min-seconds S] [--timeout T] [--stdout FILE]
                 -- COMMAND [ARGS...]

Runs COMMAND at least N times (default 5), one after the other, and until S
seconds (default 0) have gone into it, at most --max-runs (default 200)
times: short commands get many runs, so their median is worth something. Its
standard output goes
to /dev/null (or to FILE, rewritten on each run) and its standard error passed
through, and prints two tab-separated numbers: the median wall time and the
median CPU time (user + system) of the runs, in seconds. The CPU time is what
the command itself used, so it moves less than the wall time when other
processes share the machine. Fails (exit status 1, with a message) when any
run exits non-zero. When a run takes longer than --timeout seconds it is
stopped and "timeout<TAB>timeout" is printed instead (exit status 0), so a
caller can report it and go on.
"""

import argparse
import resource
import statistics
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--min-seconds", type=float, default=0.0)
    parser.add_argument("--max-runs", type=int, default=200)
    parser.add_argument("--timeout", type=float, default=None)
    parser.add_argument("--stdout", default="/dev/null")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")

    walls, cpus = [], []
    runs = max(1, args.runs)
    while len(walls) < min(runs, args.max_runs) or (
            sum(walls) < args.min_seconds and len(walls) < args.max_runs):
        with open(args.stdout, "wb") as out:
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            try:
                result = subprocess.run(command, stdout=out, timeout=args.timeout)
            except subprocess.TimeoutExpired:
                print("timeout\ttimeout")
                return 0
            wall = time.perf_counter() - start
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if result.returncode != 0:
            sys.exit(f"time_runs: {' '.join(command)} exited with {result.returncode}")
        walls.append(wall)
        cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    print(f"{statistics.median(walls):.6f}\t{statistics.median(cpus):.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
