#!/bin/sh
# Installs what the tests need on Debian: GoogleTest, Google Benchmark, RE2,
# valgrind (which proves the call counts), clang and python3, matplotlib for
# the plots, Google Benchmark's compare.py (with scipy), and dpkg-dev and
# file, with which CPack computes the Debian package's Depends. With --matrix
# also the cross compilers and emulators of the portability matrix. Uses sudo
# when not root.
set -e
packages="libgtest-dev libbenchmark-dev libre2-dev pkg-config valgrind clang python3"
packages="$packages python3-matplotlib libbenchmark-tools python3-scipy dpkg-dev file"
if [ "${1:-}" = "--matrix" ]; then
  # g++-12-multilib, not g++-multilib: the latter conflicts with the ARM
  # cross compiler.
  packages="$packages g++-12-multilib g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64 wine64"
fi
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
$as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq $missing
