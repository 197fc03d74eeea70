#!/usr/bin/env bash
# include_layers_test.sh ROOT: tests/include_layers.sh passes the project's
# core/, and refuses a copy of it with one planted fault, for each way a
# file could reach above its layer or out of the library: an outward
# include of a program's header from the frame, an angled <platform/...>
# and <cli/...>, an upward include from a subfolder, from a .inc and from a
# .hpp, a path through "..", a "vli/" name that is no public header, a
# public header a low layer may not see, and calls of puts, fputs, write
# and printf.
set -euo pipefail
root=$1
check=$(dirname "$0")/include_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$check" "$root"
status=0
# plant NAME FILE LINE: a fresh copy of core/ and include/ with LINE added
# at the top of FILE (created if absent), which the check must refuse.
plant() {
  local name=$1 file=$2 line=$3 copy="$work/$1" out
  mkdir -p "$copy"
  cp -r "$root/core" "$root/include" "$copy/"
  mkdir -p "$(dirname "$copy/$file")"
  { echo "$line"; cat "$copy/$file" 2>/dev/null || true; } >"$copy/$file.new"
  mv "$copy/$file.new" "$copy/$file"
  if out=$(bash "$check" "$copy" 2>&1); then
    echo "not refused: $name"
    status=1
  else
    echo "refused: $name: $(head -n 1 <<<"$out")"
  fi
}
plant "a program's header in the frame" core/frame/frame_encoder.cc '#include "cli/vli/memory_plan.h"'
plant "angled <platform/...>" core/tasks/task_group.cc '#include <platform/usable_cpus.h>'
plant "angled <cli/...>" core/block/arrangement.cc '#include <cli/console.h>'
plant "upward from a subfolder" core/tasks/sub/part.h '#include "frame/frame_format.h"'
plant "upward from a .inc" core/model/walk.inc '#include "forms/block_form.h"'
plant "upward from a .hpp" core/arithmetic/extra.hpp '#  include "model/context_model.h"'
plant "a path through .." core/forms/block_form.cc '#include "../../cli/vli/memory_plan.h"'
plant "vli/ that is no public header" core/frame/frame_encoder.cc '#include "vli/memory_plan.h"'
plant "vli/frame.h below the frame" core/block/arrangement.cc '#include "vli/frame.h"'
plant "a file without a folder" core/tasks/task_group.cc '#include "usable_cpus.h"'
plant "puts" core/block/arrangement.cc 'static void Say() { puts("x"); }'
plant "fputs" core/model/context_model.cc 'static void Say() { std::fputs("x", stderr); }'
plant "write" core/frame/frame_encoder.cc 'static void Say() { ::write(2, "x", 1); }'
plant "printf" core/transform/bwt.cc 'static void Say() { std::printf("x"); }'
plant "<cstdio>" core/tasks/task_group.h '#include <cstdio>'
plant "a folder of no layer" core/platform/usable_cpus.cc '#include <sched.h>'
exit $status
