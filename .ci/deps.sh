#!/bin/sh
# Installs what the tests need on Debian: GoogleTest, Google Benchmark and
# valgrind (which proves the call counts). Uses sudo when not root.
set -e
packages="libgtest-dev libbenchmark-dev valgrind clang python3"
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
$as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq $missing
