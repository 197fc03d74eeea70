#!/usr/bin/env bash
# include_layers.sh ROOT: the library's layers include one way. A file of
# core/L includes only headers of L and of the layers before it in
#   tasks < arithmetic < block < transform < model < frame
# (and the public headers and the system's); the library reaches no console
# and no file: none of its files includes the programs' folders.
set -euo pipefail
root=$1
order=(tasks arithmetic block transform model frame)
status=0
for i in "${!order[@]}"; do
  layer=${order[$i]}
  allowed=("${order[@]:0:$((i + 1))}")
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
    case $target in vli/*) continue ;; esac
    ok=0
    for a in "${allowed[@]}"; do [[ $target == "$a/"* ]] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "core/$layer: ${file#"$root"/} includes \"$target\"" >&2
      status=1
    fi
  done < <(grep -H '#include "' "$root/core/$layer"/*.h "$root/core/$layer"/*.cc 2>/dev/null || true)
done
if grep -rlE '<(iostream|fstream|filesystem|unistd\.h|fcntl\.h)>|(^|[^a-z_])f?printf\(|fopen\(|std::(cout|cerr)' \
  "$root/core" >&2; then
  echo "the library reaches the console or the file system (files above)" >&2
  status=1
fi
exit $status
