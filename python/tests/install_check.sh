#!/bin/sh
# The package as installed is found by the interpreter alone: the install's
# Python folder (prefix and folder as configured) is on the interpreter's own
# search path, and the package imported from that folder (under a DESTDIR)
# is the installed one and works.
# Usage: install_check.sh CMAKE BUILD_DIR PYTHON PREFIX PACKAGE_DIR
set -eu
cmake=$1 build=$2 python=$3 prefix=$4 dir=$5
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" "$cmake" --install "$build" --component python > /dev/null
env -u PYTHONPATH "$python" -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' \
  "$prefix/$dir" || { echo "$prefix/$dir is not on $python's search path" >&2; exit 1; }
cd "$stage"
PYTHONPATH="$stage$prefix/$dir" PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sys, vli
assert vli.__file__.startswith(sys.argv[1]), vli.__file__
assert vli.decompress(vli.compress(b"abracadabra", preset=9)) == b"abracadabra"
' "$stage$prefix/$dir/vli/"
