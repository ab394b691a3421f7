#!/bin/sh
# Installs, on Debian 12 or later, what synthbench needs, with apt-get (and
# sudo when not root):
#
#   sh scripts/install-deps.sh            CMake, make, g++ and Google Benchmark:
#                                         the nine programs and the synthbench
#                                         runner (cmake --workflow --preset suite)
#   sh scripts/install-deps.sh --tests    also what every test needs
#                                         (cmake --workflow --preset test)
#   sh scripts/install-deps.sh --matrix   also the cross compilers and
#                                         emulators of .ci/matrix
#
# Packages already installed are left alone; when nothing is missing, apt is
# not called at all.
set -e
usage="usage: sh scripts/install-deps.sh [--tests | --matrix]"
# The programs need only a C++17 compiler; the runner needs Google Benchmark
# and RE2, which matches its filter in linear time (found with pkg-config).
packages="cmake make g++ libbenchmark-dev libre2-dev pkg-config"
# The tests: GoogleTest; valgrind, which counts the measured calls; clang,
# the second compiler; Python 3 with matplotlib for the plots and Google
# Benchmark's compare.py (with scipy); mypy, which checks the Python
# package's types; dpkg-dev and file, with which CPack computes the
# package's Depends; help2man, which writes the runner's manual page;
# lintian and man-db, which check the package and its pages.
tests="libgtest-dev valgrind clang python3 python3-matplotlib libbenchmark-tools python3-scipy mypy"
tests="$tests dpkg-dev file help2man lintian man-db"
# The fleet tests: a Slurm cluster of their own (slurmctld, slurmd, munge),
# YAML for the Kubernetes manifest, headless Chromium and a font for the page.
tests="$tests slurm-wlm munge python3-yaml chromium fonts-dejavu-core"
# g++-12-multilib, not g++-multilib: the latter conflicts with the ARM cross
# compiler.
matrix="g++-12-multilib g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64 wine64"
case "${1:-}" in
  "") ;;
  --tests) packages="$packages $tests" ;;
  --matrix) packages="$packages $tests $matrix" ;;
  -h | --help) echo "$usage"; exit 0 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
command -v apt-get >/dev/null || {
  echo "error: apt-get was not found; on a system other than Debian, install the equivalent of: $packages" >&2
  exit 1
}

missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -n "$missing" ] || exit 0
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
echo "Installing:$missing"
$as_root apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
