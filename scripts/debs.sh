#!/usr/bin/env bash
# debs.sh [static|shared] [DIR]: builds the Debian packages with the preset
# deb-static or deb-shared (in build/deb-static or build/deb-shared, or in
# DIR) and Debian's hardening flags (dpkg-buildflags, hardening=+all) for the
# prefix /usr:
#   static: vli (the programs) and libvli-dev (with libvli.a);
#   shared: vli, libvli-dev (with the libvli.so link) and libvli3;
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
# CPack's messages go to cpack.log beside the packages, and are shown only
# when it fails: the ones it prints on success are expected, each for a
# reason (its warning about the shared library's postinst and postrm, named
# and missing on purpose so that CPack writes no ldconfig scripts:
# cmake/Install.cmake; its note that the Python module, an extension, has
# no soname), and lintian checks the packages themselves.
if ! (cd "$dir" && cpack -G DEB >cpack.log 2>&1); then
  cat "$dir/cpack.log" >&2
  echo "cpack failed (log above: $dir/cpack.log)" >&2
  exit 1
fi
ls "$dir"/*.deb
