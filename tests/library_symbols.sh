#!/usr/bin/env bash
# library_symbols.sh LIBRARY: the built library (libvli.a or libvli.so)
# calls nothing that reaches a file or the console. Its undefined symbols,
# less those the library defines itself, are what it asks of the system;
# none may be a file or console call of the C library (open, read, write,
# close, fopen, printf, puts, fputs, perror, stat, getenv, ... and their
# _chk forms) or a C++ stream or file-system name (std::cout, std::cerr,
# std::ostream, std::ifstream, std::filesystem, ...). Each one found is
# named on standard error. tests/library_symbols_test.sh plants such calls
# and expects this check to refuse each one.
set -euo pipefail
library=$1
undefined=$(comm -23 <(nm --undefined-only "$library" 2>/dev/null | awk 'NF >= 2 {print $NF}' | sort -u) \
  <(nm --defined-only "$library" 2>/dev/null | awk 'NF >= 3 {print $NF}' | sort -u))
calls='open|open64|openat|openat64|creat|creat64|read|pread|pread64|readv|write|pwrite|pwrite64|writev'
calls+='|close|fopen|fopen64|freopen|fdopen|fread|fwrite|fgets|fgetc|getc|getchar|fputs|fputc|putc'
calls+='|putchar|puts|printf|fprintf|vprintf|vfprintf|dprintf|vdprintf|perror|stat|stat64|fstat|fstat64'
calls+='|lstat|lstat64|fstatat|statx|__xstat|__fxstat|__lxstat|opendir|readdir|mkdir|unlink|remove'
calls+='|rename|access|getenv|secure_getenv|popen|system|syscall|isatty|ioctl'
streams='std::(__1::)?(cout|cerr|clog|cin|wcout|wcerr|ios_base::Init|basic_ostream|basic_istream'
streams+='|basic_iostream|basic_ofstream|basic_ifstream|basic_fstream|basic_filebuf|filesystem::)'
found=$( {
  grep -E "^(__)?($calls)(_chk)?(@.*)?$" <<<"$undefined" || true
  grep -E '^_Z' <<<"$undefined" | c++filt | grep -E "$streams" || true
} )
if [ -n "$found" ]; then
  echo "$library calls a file or the console:" >&2
  echo "$found" >&2
  exit 1
fi
echo "$library: $(wc -l <<<"$undefined") undefined symbols, none a file or console call"
