#!/usr/bin/env bash
# install-deps.sh [--tests] [--fuzz] [--bench] [--all]: installs from Debian's
# packages what is missing. The one list of the project's packages: every
# script that needs some calls this one with its groups.
#   (always)  building the programs, the library and the Python module
#             (scripts/demo.sh, the presets programs and release);
#   --tests   the test builds and the package checks (scripts/test.sh,
#             scripts/package-check.sh): GoogleTest, clang and libc++ for the
#             clang-libcxx preset, pytest and numpy for the module's tests,
#             groff, dpkg-dev, file and lintian, python3-xxhash for the
#             format reader's checksums (tests/format_reader);
#   --fuzz    the fuzz targets and the memory checks (fuzz/smoke.sh,
#             fuzz/valgrind.sh): clang, its runtimes with libFuzzer, valgrind;
#   --bench   the benchmarks (bench/run.sh, bench/vlz_bench.sh,
#             bench/bwt_table.sh, bench/expansion.sh): the peers gzip, bzip2,
#             xz, zstd, bzip3, brotli, 7-Zip with PPMd (p7zip-full: 7z, 7za),
#             zpaq; GNU time, hyperfine and gnuplot;
#   --all     every group.
# Run as root (or with sudo available).
set -euo pipefail
build=(g++ cmake make pkg-config libgmp-dev libxxhash-dev libdivsufsort-dev pybind11-dev python3-dev)
tests=(googletest libgtest-dev clang libc++-14-dev libc++abi-14-dev python3-pytest python3-numpy
  groff-base dpkg-dev file lintian mypy python3-xxhash)
fuzz=(clang libclang-rt-14-dev valgrind)
bench=(python3 gzip bzip2 xz-utils zstd bzip3 brotli p7zip-full zpaq time hyperfine gnuplot-nox)
packages=("${build[@]}")
for group in "$@"; do
  case "$group" in
    --tests) packages+=("${tests[@]}") ;;
    --fuzz) packages+=("${fuzz[@]}") ;;
    --bench) packages+=("${bench[@]}") ;;
    --all) packages+=("${tests[@]}" "${fuzz[@]}" "${bench[@]}") ;;
    *) echo "usage: $0 [--tests] [--fuzz] [--bench] [--all]" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # A package named by two groups is installed once.
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "install-deps.sh: installing ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
