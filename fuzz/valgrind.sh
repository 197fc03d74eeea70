#!/usr/bin/env bash
# valgrind.sh: memcheck on both programs over the worked examples
# (abracadabra, baa, aab, ab, abab, aabbab, 63999 A + B, 255 symbols). Fails on
# any memcheck error or leak. Builds them first with the preset valgrind (no
# sanitizers, RelWithDebInfo, in build/valgrind).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --fuzz
cd "$root"
build=$root/build/valgrind
cmake --preset valgrind >/dev/null
cmake --build --preset valgrind -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  --target compressor decompressor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/fuzz/seeds/round_trip_fuzzer/{abracadabra,baa,aab,ab,abab,aabbab,a63999b,all255} "$work/"

memcheck=(valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all
  --errors-for-leak-kinds=all --error-exitcode=99 --quiet)
failed=0
cd "$work"
for input in abracadabra baa aab ab abab aabbab a63999b all255; do
  for step in "compressor $input" "decompressor $input.vli"; do
    set -- $step
    if "${memcheck[@]}" --log-file="$work/$1-$input.log" "$build/$1" "$2" >/dev/null; then
      status=0
    else
      status=$?
    fi
    if [ "$status" -ne 0 ] || [ -s "$work/$1-$input.log" ]; then
      echo "FAIL $1 $2 (status $status)"
      cat "$work/$1-$input.log"
      failed=1
    else
      echo "ok   $1 $2"
    fi
  done
  cmp -s "$input" "$input.decom" || { echo "FAIL $input.decom differs"; failed=1; }
done
exit $failed
