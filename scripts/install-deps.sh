#!/usr/bin/env bash
# install-deps.sh [--all]: installs from Debian's packages what is missing.
#   (no option)  what building the programs, the library and the Python module
#                needs: the demo's (pybind11, Python 3's headers);
#   --all        also what the tests, the other builds and the package checks
#                need (GoogleTest, clang and libc++ for the fuzz targets and
#                the libc++ suite, pkg-config, groff, dpkg-dev, lintian,
#                valgrind for fuzz/valgrind.sh, pytest and numpy for the
#                module's tests).
# Run as root (or with sudo available).
set -euo pipefail
packages=(g++ cmake make libgmp-dev libxxhash-dev libdivsufsort-dev pkg-config pybind11-dev python3-dev)
case "${1:-}" in
  "") ;;
  --all)
    packages+=(googletest libgtest-dev clang libclang-rt-14-dev libc++-14-dev libc++abi-14-dev
      groff-base dpkg-dev file lintian valgrind python3-pytest python3-numpy mypy)
    ;;
  *) echo "usage: $0 [--all]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
