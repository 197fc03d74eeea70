#!/usr/bin/env bash
# package-check.sh: uses the project from the outside, as a user would, with
# every build that the README and vli(3) show, run as written, each from its
# preset (CMakePresets.json):
#   - an install from the programs preset (static library), its files listed
#     and its man pages checked by groff;
#   - the Debian packages (scripts/debs.sh, presets deb-static and
#     deb-shared): lintian -I --pedantic finds no error and no warning in any
#     of them, and the programs extracted from them restore the sample
#     exactly, and so does the Python module of python3-vli;
#   - against the install and against each set of extracted packages:
#     find_package (examples/consumer), the README's pkg-config commands
#     (`pkg-config --cflags --libs vli`, and with --static), and vli(3)'s
#     example built by its own command and by its CMake lines;
#   - add_subdirectory (examples/subproject): the library alone is built, and
#     nothing of vli is installed;
#   - VLI_STATIC_PROGRAMS (the bench-static preset, with the benchmark tools):
#     built, the library's exported link interface the same, the programs
#     loading neither GMP nor xxHash nor the C++ runtime, and restoring the
#     sample exactly.
# It installs what it needs first (scripts/install-deps.sh --tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample="$root/samples/sample.txt"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# Block N of the .EX blocks in vli(3)'s EXAMPLE section, unescaped: 1 is the
# program, 2 the command that builds it, 3 the CMake lines.
man_example() {
  awk -v want="$1" '
    /^\.SH EXAMPLE/ { on = 1; next }
    /^\.SH/ { on = 0 }
    on && /^\.EX/ { n++; inside = 1; next }
    on && /^\.EE/ { inside = 0; next }
    on && inside && n == want { print }' "$root/man/vli.3.in" |
    sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e "s/\\\\(aq/'/g"
}

# What vli(3) says its example prints.
check_example_output() {
  local out
  out=$("$1")
  grep -q '^11 bytes -> 10 bytes' <<<"$out" || {
    echo "vli(3)'s example printed:"; echo "$out"; return 1
  }
  echo "$1: as vli(3) says"
}

# Every consumer build against an installed tree: NAME PREFIX.
check_consumers() {
  local name=$1 prefix=$2 pcdir dir
  pcdir=$(dirname "$(find "$prefix" -name vli.pc)")
  dir="$work/$name"
  mkdir -p "$dir"
  # The library directory, for a shared libvli when run.
  export PKG_CONFIG_PATH="$pcdir" LD_LIBRARY_PATH="$(dirname "$pcdir")"

  echo "== $name: find_package(vli)"
  cmake -S "$root/examples/consumer" -B "$dir/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$dir/consumer" >/dev/null
  "$dir/consumer/round_trip" "$sample"
  printf abracadabra >"$dir/abracadabra"
  [ "$("$dir/consumer/show_integer" "$dir/abracadabra")" = 45379 ]

  echo "== $name: pkg-config, plain and --static"
  cp "$root/examples/round_trip.cc" "$dir/app.cc"
  (
    cd "$dir"
    # shellcheck disable=SC2046
    g++ -std=c++20 app.cc $(pkg-config --cflags --libs vli)
    ./a.out "$sample"
    # shellcheck disable=SC2046
    g++ -std=c++20 app.cc $(pkg-config --cflags --libs --static vli)
    ./a.out "$sample"
    # A program of <vli/trace.h> calls GMP itself: the same command links it.
    # shellcheck disable=SC2046
    g++ -std=c++20 -o show_integer "$root/examples/show_integer.cc" \
      $(pkg-config --cflags --libs vli)
    [ "$(./show_integer abracadabra)" = 45379 ]
    echo "show_integer: 45379"
  )

  echo "== $name: vli(3)'s example, by its command and by its CMake lines"
  mkdir "$dir/man-example"
  (
    cd "$dir/man-example"
    man_example 1 >example.cc
    man_example 2 >build.sh
    bash -eu build.sh
    check_example_output ./a.out
    {
      echo "cmake_minimum_required(VERSION 3.21)"
      echo "project(example CXX)"
      echo "set(CMAKE_CXX_STANDARD 20)"
      man_example 3
    } >CMakeLists.txt
    cmake -S . -B build -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build build >/dev/null
    check_example_output build/app
  )
  unset PKG_CONFIG_PATH LD_LIBRARY_PATH
}

echo "== build (preset programs) and install (static library)"
cmake --preset programs >/dev/null
cmake --build --preset programs -j "$jobs"
cmake --install build/programs --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . -type f | sort)

echo "== man pages"
for page in "$work"/prefix/share/man/man*/*.gz; do
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
  if [ -n "$warnings" ]; then echo "$warnings"; exit 1; fi
  echo "$(basename "$page"): no warnings"
done

check_consumers install "$work/prefix"

echo "== VLI_STATIC_PROGRAMS (preset bench-static) changes the programs only"
# What the library gives a program in the same build (the example's link
# line) and the interface it exports are the same with statically linked
# programs; both are written when the build is generated.
cmake --preset bench-static >/dev/null
cmake --build --preset bench-static -j "$jobs" >/dev/null
for file in CMakeFiles/round_trip.dir/link.txt CMakeFiles/Export/*/vliTargets.cmake; do
  diff <(cd build/programs && cat $file) <(cd build/bench-static && cat $file)
done
echo "the library's link interface is the same"
for program in compressor decompressor vli; do
  loaded=$(ldd "build/bench-static/$program")
  if grep -E 'libgmp|libxxhash|libstdc\+\+|libgcc_s' <<<"$loaded"; then
    echo "build/bench-static/$program loads the libraries above"; exit 1
  fi
  echo "$program: $(awk '$1 !~ /^linux-vdso/ {print $1}' <<<"$loaded" | tr '\n' ' ')"
done
mkdir "$work/static-run"
cp "$sample" "$work/static-run/"
(
  cd "$work/static-run"
  "$root/build/bench-static/compressor" sample.txt >/dev/null
  "$root/build/bench-static/decompressor" sample.txt.vli >/dev/null
  cmp sample.txt sample.txt.decom
  "$root/build/bench-static/vli" -c sample.txt >sample.txt.vlz
  "$root/build/bench-static/vli" -dc sample.txt.vlz | cmp sample.txt -
  "$root/build/bench-static/bench/core_timing" --repeat 1 sample.txt >/dev/null
)
echo "the statically linked programs restore the sample exactly; core_timing runs"

for kind in static shared; do
  echo "== Debian packages ($kind library)"
  debs="$root/build/deb-$kind"
  "$root/scripts/debs.sh" "$kind" >/dev/null
  mkdir "$work/deb-$kind"
  for deb in "$debs"/*.deb; do
    echo "$(basename "$deb"):" \
      "$(dpkg-deb --field "$deb" Depends | sed 's/^$/(no Depends)/')"
  done
  # Every hint, overridden ones (O:) included, is shown; an error (E:) or a
  # warning (W:) fails the check. Status 1 is lintian's own failure; 2, a
  # hint, is decided by the lines (shown overrides make it 2 as well).
  status=0
  hints=$(lintian -I --pedantic --show-overrides "$debs"/*.deb 2>&1) || status=$?
  hints=$(grep -v 'running with root privileges' <<<"$hints" || true)
  [ -n "$hints" ] && echo "$hints"
  if [ "$status" -ne 0 ] && [ "$status" -ne 2 ]; then echo "lintian failed ($status)"; exit 1; fi
  if grep -q '^[EW]:' <<<"$hints"; then echo "lintian: errors or warnings above"; exit 1; fi
  echo "lintian: no error, no warning"

  extracted="$work/deb-$kind/root"
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$extracted"; done
  mkdir "$work/deb-$kind/run"
  cp "$sample" "$work/deb-$kind/run/"
  (
    cd "$work/deb-$kind/run"
    export LD_LIBRARY_PATH="$extracted/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
    "$extracted/usr/bin/compressor" sample.txt >/dev/null
    "$extracted/usr/bin/decompressor" sample.txt.vli >/dev/null
    cmp sample.txt sample.txt.decom
    "$extracted/usr/bin/vli" -c sample.txt >sample.txt.vlz
    "$extracted/usr/bin/vli" -dc sample.txt.vlz | cmp sample.txt -
  )
  echo "extracted programs: round trip of the sample is exact"
  (
    # The module from python3-vli, in Debian's python3: the sample through
    # it equals the extracted vli's bytes.
    cd "$work/deb-$kind/run"
    export PYTHONPATH="$extracted/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1
    export LD_LIBRARY_PATH="$extracted/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
    /usr/bin/python3 -c '
import sys, vli
data = open("sample.txt", "rb").read()
assert vli.compress(data, threads=0) == open("sample.txt.vlz", "rb").read()
assert vli.decompress(vli.compress(data)) == data
print("import vli: " + vli.__file__.replace(sys.argv[1], "") + " " + vli.__version__)
' "$extracted"
  )
  check_consumers "deb-$kind" "$extracted/usr"
done

echo "== add_subdirectory(vli)"
cmake -S "$root/examples/subproject" -B "$work/subproject" -DVLI_SOURCE_DIR="$root" >/dev/null
cmake --build "$work/subproject" -j "$jobs" >/dev/null
"$work/subproject/round_trip" "$sample"
built=$(find "$work/subproject/vli" -type f -perm -u+x \( -name compressor -o -name decompressor -o -name vli \
  -o -name vli_tests -o -name round_trip \))
if [ -n "$built" ]; then echo "built as a subproject: $built"; exit 1; fi
cmake --install "$work/subproject" --prefix "$work/subproject-prefix" >/dev/null
if [ -e "$work/subproject-prefix" ]; then
  echo "installed as a subproject:"; find "$work/subproject-prefix" -type f; exit 1
fi
echo "the library alone was built, and nothing installed"
