#!/usr/bin/env bash
# package-check.sh: installs the project as a user would and uses it from the
# outside: `cmake --install` into a temporary prefix, a consumer program built
# against it with find_package and with pkg-config (static and, from a second
# build, shared), the man pages checked by groff, and the Debian package made
# by CPack, listed, extracted and run on the sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample="$root/samples/sample.txt"

echo "== build and install (static library)"
cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DVLI_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)"
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . -type f | sort)

echo "== man pages"
for page in "$work"/prefix/share/man/man*/*; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then echo "$warnings"; exit 1; fi
  echo "$(basename "$page"): no warnings"
done

echo "== consumer: find_package(vli)"
cmake -S "$root/examples/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/round_trip" "$sample"

echo "== consumer: pkg-config --static"
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/round_trip_pc" "$root/examples/round_trip.cc" \
  $(pkg-config --cflags --libs --static vli)
"$work/round_trip_pc" "$sample"

echo "== shared library"
cmake -S "$root" -B "$work/build-shared" -DCMAKE_BUILD_TYPE=Release -DVLI_BUILD_TESTS=OFF \
  -DBUILD_SHARED_LIBS=ON >/dev/null
cmake --build "$work/build-shared" -j "$(nproc)"
cmake --install "$work/build-shared" --prefix "$work/prefix-shared" >/dev/null
ls "$work/prefix-shared/lib/"libvli.so*
PKG_CONFIG_PATH="$work/prefix-shared/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/round_trip_so" "$root/examples/round_trip.cc" \
  $(PKG_CONFIG_PATH="$work/prefix-shared/lib/pkgconfig" pkg-config --cflags --libs vli) \
  -Wl,-rpath,"$work/prefix-shared/lib"
"$work/round_trip_so" "$sample"

echo "== Debian package"
(cd "$work/build" && cpack -G DEB >/dev/null)
deb=$(ls "$work"/build/vli_*.deb)
echo "$(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Depends
dpkg-deb --contents "$deb"
dpkg-deb -x "$deb" "$work/root"
mkdir "$work/run"
cp "$sample" "$work/run/"
(cd "$work/run" && "$work/root/usr/bin/compressor" sample.txt >/dev/null \
  && "$work/root/usr/bin/decompressor" sample.txt.vli >/dev/null \
  && cmp sample.txt sample.txt.decom)
(cd "$work/run" && "$work/root/usr/bin/vli" -c sample.txt > sample.txt.vlz \
  && "$work/root/usr/bin/vli" -dc sample.txt.vlz | cmp sample.txt -)
echo "extracted programs: round trip of the sample is exact"
