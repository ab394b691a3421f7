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
# SYSLINUX sends a shown file to the serial port only in a part that
# selects the serial port alone (Ctrl-T); a part meant for the screen and
# the serial port (Ctrl-W) reaches the screen only. So the list goes
# in twice: for the screen (Ctrl-Q) and for the serial console (Ctrl-T).
shown=$image.menu.txt
{ printf '\021'; cat "$menu"; printf '\024'; cat "$menu"; } >"$shown"
mcopy -i "$image" "$shown" ::/menu.txt
rm -f "$shown"
for pair in "$@"; do
  mcopy -i "$image" "${pair#*=}" "::/${pair%%=*}"
done
