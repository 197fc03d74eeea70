#!/usr/bin/env bash
# include_layers.sh ROOT: the library's layers include one way. Every
# #include of a file of core/L, quoted or angled, is checked:
#   - "M/..." for a layer M of core/ is allowed when M is L or comes before
#     it in  tasks < arithmetic < block < transform < model < forms < frame
#     (a layer whose folder does not exist yet is skipped);
#   - a public header "vli/X.h" is allowed below the frame only for the two
#     headers that name no layer above: vli/vli.h (the .vli calls, Bytes,
#     Error) and vli/trace.h (the observers and the table's types); the
#     frame, the top, may include every public header (vli/frame.h,
#     vli/version.h too);
#   - anything else in quotes (the programs' folders, a file without a
#     folder) is refused, as is an angled include of a project header;
#     other angled includes are the system's and the dependencies' (GMP,
#     xxHash, libdivsufsort).
#   - "platform/..." (the one unit that asks the system what the library
#     may use: the CPUs of a thread count of 0) is allowed to the task
#     runner alone.
# The library reaches no console and no file: none of its files includes a
# console or file-system header or calls printf, fopen or the std streams.
set -euo pipefail
root=$1
order=(tasks arithmetic block transform model forms frame)
public_below_frame=(vli/vli.h vli/trace.h)
layers=" ${order[*]} "
status=0
for i in "${!order[@]}"; do
  layer=${order[$i]}
  [ -d "$root/core/$layer" ] || continue
  allowed=("${order[@]:0:$((i + 1))}")
  while IFS= read -r line; do
    file=${line%%:*}
    include=${line#*:}
    if [[ $include =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
    elif [[ $include =~ \#[[:space:]]*include[[:space:]]*\<((vli|core|tasks|arithmetic|block|forms|transform|model|frame|cli)/[^\>]+)\> ]]; then
      target="<${BASH_REMATCH[1]}>"
    else
      continue
    fi
    ok=0
    case $target in
      platform/*)
        [ "$layer" = tasks ] && ok=1
        ;;
      vli/*)
        if [ "$layer" = frame ]; then
          ok=1
        else
          for p in "${public_below_frame[@]}"; do [ "$target" = "$p" ] && ok=1; done
        fi
        ;;
      */*)
        head=${target%%/*}
        if [[ $layers == *" $head "* ]]; then
          for a in "${allowed[@]}"; do [ "$head" = "$a" ] && ok=1; done
        fi
        ;;
    esac
    if [ $ok -eq 0 ]; then
      echo "core/$layer: ${file#"$root"/} includes \"$target\"" >&2
      status=1
    fi
  done < <(grep -HE '^[[:space:]]*#[[:space:]]*include' "$root/core/$layer"/*.h "$root/core/$layer"/*.cc 2>/dev/null || true)
done
for dir in "$root"/core/*/; do
  name=$(basename "$dir")
  if [[ $layers != *" $name "* ]]; then
    echo "core/$name is no layer of the order (tests/include_layers.sh)" >&2
    status=1
  fi
done
if grep -rlE '<(iostream|fstream|filesystem|unistd\.h|fcntl\.h)>|(^|[^a-z_])f?printf\(|fopen\(|std::(cout|cerr)' \
  "$root/core" >&2; then
  echo "the library reaches the console or the file system (files above)" >&2
  status=1
fi
exit $status
