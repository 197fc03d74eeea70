#!/usr/bin/env bash
# cross_refs.sh ROOT: every reference to a numbered point resolves.
#
# A unit states its facts as numbered points, in one of the forms in use:
#   //  N. statement ...        (a list under "// Facts" or "// Lemmas")
#   // Fact N (title). ...       (a point of its own; "Lemma N" alike)
# ("#" for "//" in scripts and Python). A reference names the file:
#   FILE, Fact N    FILE, Facts N and M    FILE's Fact N    Fact N of FILE
# (a numbered point called "Lemma" is refused: the word is Fact), and FILE (a name or a
# path's tail, such as transformed_block.h or cli/vli/vlz_file_io.h) must be in
# the tree, with a numbered point N; of several files of that name, the one
# beside the referring file is meant. A bare "Fact N" in a unit means the
# unit itself or its header (the .h of the same name beside a .cc). A
# reference may run across comment lines. Points named by letters (Lemma A)
# are not checked.
set -euo pipefail
root=$1
exec python3 - "$root" <<'PY'
import os, re, sys

root = sys.argv[1]
folders = ["core", "platform", "include", "cli", "vli", "compressor", "decompressor", "python", "fuzz",
           "bench", "doc", "man"]
exts = (".h", ".cc", ".c", ".py", ".sh", ".md", ".in", ".1", ".3", ".txt", ".cmake")

tree = []
for folder in folders + ["tests", "scripts", "examples"]:
    for base, dirs, files in os.walk(os.path.join(root, folder)):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
        for name in files:
            tree.append(os.path.relpath(os.path.join(base, name), root))

point_cache = {}
def points(path):
    if path not in point_cache:
        try:
            text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
        except OSError:
            text = ""
        found = set(re.findall(r"(?m)^\s*(?://+|#+|\*)\s+(\d+)\.\s", text))
        found |= set(re.findall(r"(?m)^\s*(?://+|#+|\*)\s*(?:Fact|Lemma)\s+(\d+)\b", text))
        point_cache[path] = found
    return point_cache[path]

def resolve(name, referrer):
    name = name.strip("`'\"()")
    candidates = [p for p in tree if p == name or p.endswith("/" + name)]
    beside = [p for p in candidates if os.path.dirname(p) == os.path.dirname(referrer)]
    return beside or candidates

file_re = r"((?:[A-Za-z0-9_.-]+/)*[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)*\.(?:h|cc|c|py|sh|md|in))"
numbers_re = r"(\d+(?:(?:\s*,\s*|\s+and\s+|\s+or\s+|\s*-\s*)\d+)*)"
word_re = r"(?:Facts?|Lemmas?)"
named = [
    re.compile(file_re + r"(?:,|'s)?\s+" + word_re + r"\s+" + numbers_re),
    re.compile(word_re + r"\s+" + numbers_re + r"\s+(?:of|in)\s+" + file_re),
]
bare = re.compile(r"\b" + word_re + r"\s+" + numbers_re)

def numbers(text):
    return re.findall(r"\d+", text)

failures = []
for path in tree:
    if not path.endswith(exts) or path.split("/")[0] not in folders:
        continue
    raw = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
    # Comment lines are joined, so that a reference may wrap.
    text = re.sub(r"\n[ \t]*(?://+|#+|\*(?!/))?[ \t]*", " ", raw)
    line_of = lambda at: raw.count("\n", 0, raw.find(text[at:at + 30].split(" ")[0])) + 1
    taken = []
    for pattern in named:
        for m in pattern.finditer(text):
            name, nums = (m.group(1), m.group(2)) if pattern is named[0] else (m.group(2), m.group(1))
            taken.append((m.start(), m.end()))
            targets = resolve(name, path)
            if not targets:
                failures.append(f"{path}: \"{m.group(0)}\": no file {name} in the tree")
                continue
            for n in numbers(nums):
                if not any(n in points(t) for t in targets):
                    failures.append(f"{path}: \"{m.group(0)}\": {targets[0]} has no point {n}")
    # One word for numbered points: a "Lemma N" is a fact under another name.
    for m in re.finditer(r"\bLemmas?\s+\d+", text):
        failures.append(f"{path}: \"{m.group(0)}\": numbered points are called Facts")
    own = [path]
    stem, ext = os.path.splitext(path)
    if ext in (".cc", ".c") and os.path.exists(os.path.join(root, stem + ".h")):
        own.append(stem + ".h")
    for m in bare.finditer(text):
        if any(a <= m.start() < b for a, b in taken):
            continue
        for n in numbers(m.group(1)):
            if not any(n in points(t) for t in own):
                failures.append(f"{path}: bare \"{m.group(0)}\": neither {' nor '.join(own)} "
                                f"has a point {n}")
for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
