#!/usr/bin/env bash
# Runs every test, after installing what they need (install-deps.sh --tests
# --fuzz):
#   - the suite in Release (g++, libstdc++, warnings as errors), and the
#     library example; the suite includes the Python module's tests (pytest,
#     ctest's python_module) and the checks that the library's sources
#     include one way and that the built library calls no file or console
#     function (tests/include_layers.sh, tests/library_symbols.sh);
#   - the suite under AddressSanitizer and UndefinedBehaviorSanitizer, the
#     module's tests too, in Debian's python3 with the sanitizers' runtimes
#     preloaded (python/CMakeLists.txt);
#   - the threaded tests under ThreadSanitizer (calls on several threads at
#     once, with observers and without, the task runner, and the coding on
#     several threads: ParallelCoding*, ProgramThreads; the frame decoder at
#     1 to 3 threads: FrameDecoder; the modelled block's trees and ranks as
#     tasks: ModelledBlock, ModelledFrame; the order-0 tree's nodes on
#     several threads: Order0Tree, FrameOrder0Tree);
#   - the suite built with clang and libc++ (warnings as errors);
#   - the suite with the arithmetic's estimates in long double (these last
#     three without the module: CMakePresets.json);
#   - the package checks (scripts/package-check.sh): an install and its man
#     pages, the Debian packages through lintian, and every build the README
#     and vli(3) show, against static and shared installs and as a subproject;
#   - a short run of each fuzz target (fuzz/smoke.sh).
# Each build has its CMake preset (CMakePresets.json), in build/<preset>:
# release, asan, tsan, clang-libcxx, precision-long-double here; programs,
# bench-static, deb-static and deb-shared in the package checks; fuzz in the
# smoke run. CMAKE_BUILD_PARALLEL_LEVEL sets the jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh" --tests --fuzz
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# suite PRESET [CMAKE ARGS]
suite() {
  local preset=$1
  shift
  echo "== test suite ($preset)"
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

# The build prints no warning: the release build with g++ and the one with
# clang turn each warning into an error (VLI_WERROR), so a new warning fails
# CI. (The suites' tests include the library's checks of its includes and of
# its undefined symbols: tests/include_layers.sh, tests/library_symbols.sh.)
suite release -DVLI_WERROR=ON
echo "== library example"
build/release/round_trip samples/sample.txt
suite asan
suite tsan
suite clang-libcxx -DVLI_WERROR=ON
suite precision-long-double

echo "== installation and packaging"
"$root/scripts/package-check.sh"

echo "== fuzz smoke"
"$root/fuzz/smoke.sh"
