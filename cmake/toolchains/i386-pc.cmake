# The nine programs as multiboot kernels for a PC with a 486, or a 386 with
# a 387, and no operating system (common/port/bare_pc/): the flags of
# i386-linux-static.cmake, linked at 1 MiB by the port's kernel.ld. The tests
# boot them under qemu-system-i386 -cpu 486 (tests/bare_pc/).
include(${CMAKE_CURRENT_LIST_DIR}/i386-linux-static.cmake)
set(CMAKE_SYSTEM_NAME Generic)
set(SYNTHBENCH_PORT bare_pc CACHE STRING "The platform layer in common/port/ that the programs are built with" FORCE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tests/bare_pc/boot_kernel.py)
