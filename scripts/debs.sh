#!/usr/bin/env bash
# debs.sh [static|shared] [DIR]: builds the Debian packages with the preset
# deb-static or deb-shared (in build/deb-static or build/deb-shared, or in
# DIR) and Debian's hardening flags (dpkg-buildflags, hardening=+all) for the
# prefix /usr:
#   static: vli (the programs) and libvli-dev (with libvli.a);
#   shared: vli, libvli-dev (with the libvli.so link) and libvli2;
# and python3-vli (the Python module) beside them in both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-static}
case "$kind" in
  static | shared) ;;
  *) echo "usage: $0 [static|shared] [DIR]" >&2; exit 2 ;;
esac
dir=${2:-$root/build/deb-$kind}
cd "$root"  # dpkg-buildflags maps this directory out of the debugging paths
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake --preset "deb-$kind" -B "$dir" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# The packages of this build only: an earlier version's would stay beside them.
rm -f "$dir"/*.deb
# The shared library's package names postinst and postrm files that do not
# exist, so that CPack writes no ldconfig scripts (cmake/Install.cmake):
# CPack's three-line warning about each of those missing files is expected
# and left out; every other line of CPack's is shown.
(cd "$dir" && cpack -G DEB 2>&1 >/dev/null) | awk '
  /^CPack Warning: Adding file to tar:$/ { held = $0; next }
  held != "" && /^#top level directory: / { held = held "\n" $0; next }
  held != "" && /^#missing file: .*\/no-such-file\/post(inst|rm)$/ { held = ""; next }
  held != "" { print held; held = "" }
  { print }
  END { if (held != "") print held }' >&2
ls "$dir"/*.deb
