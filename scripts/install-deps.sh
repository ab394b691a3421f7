#!/bin/sh
# Installs, on Debian 12 or later, what synthbench needs, with apt-get (and
# sudo when not root):
#
#   sh scripts/install-deps.sh            CMake, make, g++ and Google Benchmark:
#                                         the nine programs and the synthbench
#                                         runner (cmake --workflow --preset suite)
#   sh scripts/install-deps.sh --tests    also what the tests need
#                                         (cmake --workflow --preset test)
#   sh scripts/install-deps.sh --fleet    also the fleet's own tests: a Slurm
#                                         cluster of their own (slurmctld,
#                                         slurmd, munge) and headless Chromium
#                                         for its page; without these, those
#                                         tests are skipped and say why
#   sh scripts/install-deps.sh --matrix   also the cross compilers and
#                                         emulators of .ci/matrix
#
# The options combine (--tests --fleet). Packages already installed are left
# alone; when nothing is missing, apt is not called at all. Daemons that this
# script installs are neither started nor enabled as services: the tests
# start their own, on loopback, and stop them.
set -e
usage="usage: sh scripts/install-deps.sh [--tests] [--fleet] [--matrix]"
# The programs need only a C++17 compiler; the runner needs Google Benchmark
# and RE2, which matches its filter in linear time (found with pkg-config).
packages="cmake make g++ libbenchmark-dev libre2-dev pkg-config"
# The tests: GoogleTest; valgrind, which counts the measured calls; clang,
# the second compiler; Python 3 with matplotlib for the plots and Google
# Benchmark's compare.py (with scipy); YAML for the Kubernetes manifest;
# mypy, which checks the Python package's types; dpkg-dev and file, with
# which CPack computes the package's Depends; lintian and man-db, which
# check the package and its pages.
tests="libgtest-dev valgrind clang python3 python3-matplotlib libbenchmark-tools python3-scipy python3-yaml mypy"
tests="$tests dpkg-dev file lintian man-db"
fleet="slurm-wlm munge chromium fonts-dejavu-core"
# The units of the daemons in $fleet, disabled again when this script
# installed them.
fleet_units="munge.service slurmd.service slurmctld.service slurmdbd.service"
# g++-12-multilib, not g++-multilib: the latter conflicts with the ARM cross
# compiler.
matrix="g++-12-multilib g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64 wine64"
# The bare-PC kernels: QEMU's PC emulator boots them; mtools and SYSLINUX
# (with mboot.c32 in syslinux-common) make the boot floppy.
matrix="$matrix qemu-system-x86 mtools syslinux syslinux-common"
wanted=""
for option in "$@"; do
  case $option in
    --tests) wanted="$wanted $tests" ;;
    --fleet) wanted="$wanted $fleet" ;;
    --matrix) wanted="$wanted $tests $matrix" ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
packages="$packages $wanted"
command -v apt-get >/dev/null || {
  echo "error: apt-get was not found; on a system other than Debian, install the equivalent of: $packages" >&2
  exit 1
}

missing=""
for package in $packages; do
  case " $missing " in *" $package "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -n "$missing" ] || exit 0
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"

# A unit file that is not there yet belongs to a daemon installed now.
new_units=""
for unit in $fleet_units; do
  [ -e "/lib/systemd/system/$unit" ] || [ -e "/usr/lib/systemd/system/$unit" ] || new_units="$new_units $unit"
done
# policy-rc.d keeps the packages' scripts from starting their daemons; one
# that the system already has is left as it is.
policy=/usr/sbin/policy-rc.d
own_policy=""
if [ ! -e "$policy" ]; then
  own_policy=yes
  trap '$as_root rm -f "$policy"' EXIT
  trap 'exit 130' INT TERM HUP
  printf '#!/bin/sh\n# Written by synthbench'"'"'s install-deps.sh while it installs; removed after.\nexit 101\n' |
    $as_root tee "$policy" >/dev/null
  $as_root chmod 755 "$policy"
fi

echo "Installing:$missing"
$as_root apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing

for unit in $new_units; do
  if [ -e "/lib/systemd/system/$unit" ] || [ -e "/usr/lib/systemd/system/$unit" ]; then
    if command -v deb-systemd-helper >/dev/null; then
      $as_root deb-systemd-helper disable "$unit" >/dev/null 2>&1 || true
    fi
    if command -v systemctl >/dev/null; then
      $as_root systemctl disable --quiet "$unit" >/dev/null 2>&1 || true
    fi
  fi
done
[ -z "$own_policy" ] || { $as_root rm -f "$policy"; trap - EXIT; }
