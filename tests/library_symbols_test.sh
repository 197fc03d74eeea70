#!/usr/bin/env bash
# library_symbols_test.sh CXX LIBRARY: tests/library_symbols.sh passes the
# built library, and refuses a copy of it with one planted object that
# calls a file or the console, for each kind of call: the C library's
# console (puts, fputs, printf), its files (open and write, fopen), and the
# C++ streams (std::cout) and file streams (std::ifstream).
set -euo pipefail
cxx=$1
library=$2
check=$(dirname "$0")/library_symbols.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$check" "$library" >/dev/null
case $library in
  *.a) ;;
  *) echo "$library is no archive: nothing is planted in a shared library"; exit 0 ;;
esac
status=0
plant() {
  local name=$1 headers=$2 body=$3 out
  printf '%s\nvoid vli_planted_%s() { %s }\n' "$headers" "$name" "$body" >"$work/$name.cc"
  "$cxx" -std=c++20 -O0 -c "$work/$name.cc" -o "$work/$name.o"
  cp "$library" "$work/lib.a"
  ar rc "$work/lib.a" "$work/$name.o"
  if out=$(bash "$check" "$work/lib.a" 2>&1); then
    echo "not refused: a planted $name"
    status=1
  else
    echo "refused: a planted $name ($(tail -n 1 <<<"$out"))"
  fi
}
plant puts '#include <cstdio>' 'std::puts("x");'
plant fputs '#include <cstdio>' 'std::fputs("a line", stderr);'
plant printf '#include <cstdio>' 'std::printf("%d", 1);'
plant open_write '#include <fcntl.h>
#include <unistd.h>' 'int fd = ::open("x", O_RDONLY); (void)::write(fd, "x", 1);'
plant fopen '#include <cstdio>' 'std::fclose(std::fopen("x", "r"));'
plant cout '#include <iostream>' 'std::cout << 1;'
plant ifstream '#include <fstream>' 'std::ifstream in("x"); (void)in.get();'
exit $status
