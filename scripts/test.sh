#!/usr/bin/env bash
# Runs every test: the suite in Release, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short smoke run of
# each fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

echo "== test suite (Release)"
"$root/scripts/build.sh" "$root/build-test" -DVLI_BUILD_TESTS=ON
ctest --test-dir "$root/build-test" --output-on-failure -j "$(nproc)"

echo "== test suite (AddressSanitizer + UndefinedBehaviorSanitizer)"
"$root/scripts/build.sh" "$root/build-asan" -DVLI_BUILD_TESTS=ON -DVLI_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc)"

if [ -x "$root/fuzz/smoke.sh" ]; then
  echo "== fuzz smoke"
  "$root/fuzz/smoke.sh"
fi
