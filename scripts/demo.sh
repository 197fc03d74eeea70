#!/usr/bin/env bash
# Installs what is missing, builds in Release, then compresses the bundled
# sample, decompresses it and shows that the restored file is identical; then
# the same from Python (import vli, the module built beside the programs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset programs >/dev/null
cmake --build --preset programs -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
work=$(mktemp -d)
cp "$root/samples/sample.txt" "$work/"
cd "$work"
"$root/build/programs/compressor" sample.txt > compress.log
"$root/build/programs/decompressor" sample.txt.vli > decompress.log
tail -n 9 compress.log
echo
echo "original:     $(stat -c %s sample.txt) bytes"
echo "compressed:   $(stat -c %s sample.txt.vli) bytes (sample.txt.vli)"
echo "restored:     $(stat -c %s sample.txt.decom) bytes (sample.txt.decom)"
if cmp -s sample.txt sample.txt.decom; then
  echo "restored file is identical to the original"
else
  echo "restored file DIFFERS from the original" >&2
  exit 1
fi
"$root/build/programs/vli" -k sample.txt
"$root/build/programs/vli" -dc sample.txt.vlz > sample.txt.restored
echo "vli:          $(stat -c %s sample.txt.vlz) bytes (sample.txt.vlz, with its checksums)"
if cmp -s sample.txt sample.txt.restored; then
  echo "vli restores it identically"
else
  echo "vli's restored file DIFFERS from the original" >&2
  exit 1
fi
echo
echo "Python (build/programs/python):"
PYTHONPATH="$root/build/programs/python" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - <<'EOF'
import vli

data = open("sample.txt", "rb").read()
packed = vli.compress(data)
assert packed == open("sample.txt.vlz", "rb").read()  # the vli program's bytes
assert vli.decompress(packed) == data
print(">>> import vli   # version", vli.__version__)
print(">>> len(vli.compress(data))   ->", len(packed), "(equal to sample.txt.vlz)")
with vli.open("sample.txt.vlz", "rt", encoding="utf-8") as f:
    print(">>> vli.open('sample.txt.vlz', 'rt').readline()   ->", repr(f.readline()))
counts, n = vli.arrangement(b"abracadabra")
print(">>> vli.arrangement(b'abracadabra')[1]   ->", n)
print(">>> vli.from_arrangement(counts, n)   ->", vli.from_arrangement(counts, n))
EOF
echo "(traces and files are in $work)"
