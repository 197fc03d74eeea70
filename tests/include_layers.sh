#!/usr/bin/env bash
# include_layers.sh ROOT: the library's layers include one way. Every file
# under core/ is checked, in every subfolder and whatever its name ends in
# (.h, .cc, .inc, .hpp, ...); a file belongs to the layer of the first folder
# under core/. Each #include in it, quoted or angled, is checked:
#   - "M/..." for a layer M of core/ is allowed when M is L or comes before
#     it in  tasks < arithmetic < block < transform < model < forms < frame
#     (a layer whose folder does not exist yet is skipped);
#   - a public header "vli/X.h" (one of include/vli/) is allowed below the
#     frame only for the two headers that name no layer above: vli/vli.h
#     (the .vli calls, Bytes, Error, AffinityCpus) and vli/trace.h (the
#     observers and the table's types); the frame, the top, may include
#     every public header (vli/frame.h, vli/version.h too); "vli/X" that is
#     no public header is refused everywhere;
#   - anything else in quotes (the programs' folders, a path with "..", a
#     file without a folder) is refused, and so is an angled include that
#     names a project folder (a layer, vli, or any folder at the root:
#     <cli/...>, <platform/...>, <core/...>); other angled includes are the
#     system's and the dependencies' (GMP, xxHash, libdivsufsort).
# The library reaches no console and no file: none of its files includes a
# console or file-system header or calls printf, puts, fputs, perror, open,
# read, write, close, fopen or the std streams (the link-level check is
# tests/library_symbols.sh).
set -euo pipefail
root=$1
order=(tasks arithmetic block transform model forms frame)
public_below_frame=(vli/vli.h vli/trace.h)
layers=" ${order[*]} "
# The folders an angled include may not name: the layers, vli, the
# programs' and the platform's, and every folder at the root.
project_dirs=" vli core cli platform ${order[*]} "
for dir in "$root"/*/; do project_dirs+="$(basename "$dir") "; done
status=0

# Whether `target` (quoted, without the quotes) is allowed in layer number i.
allowed() {
  local i=$1 target=$2 head p a
  case $target in
    vli/*)
      [ -e "$root/include/$target" ] || [ -e "$root/include/$target.in" ] || return 1
      [ "${order[$i]}" = frame ] && return 0
      for p in "${public_below_frame[@]}"; do [ "$target" = "$p" ] && return 0; done
      return 1
      ;;
    */*)
      head=${target%%/*}
      [[ $layers == *" $head "* ]] || return 1
      for a in "${order[@]:0:$((i + 1))}"; do [ "$head" = "$a" ] && return 0; done
      return 1
      ;;
  esac
  return 1
}

for i in "${!order[@]}"; do
  layer=${order[$i]}
  [ -d "$root/core/$layer" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    include=${line#*:}
    if [[ $include =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
      allowed "$i" "$target" && continue
      shown="\"$target\""
    elif [[ $include =~ \#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      target=${BASH_REMATCH[1]}
      [[ $target == */* ]] || continue
      [[ $project_dirs == *" ${target%%/*} "* ]] || continue
      shown="<$target>"
    else
      continue
    fi
    echo "core/$layer: ${file#"$root"/} includes $shown" >&2
    status=1
  done < <(find "$root/core/$layer" -type f -exec grep -HE '^[[:space:]]*#[[:space:]]*include' {} + || true)
done
for dir in "$root"/core/*/; do
  name=$(basename "$dir")
  if [[ $layers != *" $name "* ]]; then
    echo "core/$name is no layer of the order (tests/include_layers.sh)" >&2
    status=1
  fi
done
if find "$root/core" -maxdepth 1 -type f | grep . >&2; then
  echo "core/ holds files outside its layers (above)" >&2
  status=1
fi
calls='f?puts|putchar|perror|f?printf|fopen|fwrite|open|read|write|close'
if grep -rnE \
  -e '<(iostream|fstream|filesystem|cstdio|stdio\.h|unistd\.h|fcntl\.h|sys/stat\.h)>' \
  -e 'std::(cout|cerr|clog|cin|ofstream|ifstream|fstream|filesystem)' -e "std::($calls)\(" \
  -e "(^|[^A-Za-z0-9_.>:])($calls)\([^)]" -e "(^|[^A-Za-z0-9_])::($calls)\(" \
  "$root/core" >&2; then
  echo "the library reaches the console or the file system (lines above)" >&2
  status=1
fi
exit $status
