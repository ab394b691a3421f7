#!/bin/sh
# Makes the 1.44 MB boot floppy of the bare-PC port, without root: a FAT12
# image (mtools) with SYSLINUX as its loader, mboot.c32 to load multiboot
# kernels, the menu and the nine kernels under short names that DOS can
# copy too.
#
#   make_floppy.sh <image> <syslinux modules directory> <config> <menu text> <name>=<kernel>...
set -eu
image=$1 modules=$2 config=$3 menu=$4
shift 4
rm -f "$image"
mformat -i "$image" -f 1440 -C -v SYNTHBENCH ::
syslinux --install "$image"
mcopy -i "$image" "$modules/mboot.c32" "$modules/libcom32.c32" ::/
mcopy -i "$image" "$config" ::/syslinux.cfg
mcopy -i "$image" "$menu" ::/menu.txt
for pair in "$@"; do
  mcopy -i "$image" "${pair#*=}" "::/${pair%%=*}"
done
