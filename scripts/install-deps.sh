#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages, when it is
# missing. Run as root (or with sudo available).
set -euo pipefail
packages=(g++ cmake make libgmp-dev libxxhash-dev googletest libgtest-dev clang libclang-rt-14-dev
  libc++-14-dev libc++abi-14-dev pkg-config groff-base dpkg-dev valgrind)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
