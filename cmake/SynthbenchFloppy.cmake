# For a port whose programs are multiboot kernels: the boot floppy that
# holds all nine with SYSLINUX's menu (packaging/floppy/), as the target
# floppy, and each kernel stripped under the short name it has there.
# Needs mtools, syslinux and syslinux-common.
set(synthbench_floppy_names solvmat-d486=SD486 solvmat-d387=SD387 solvmat-s486=SS486 solvmat-s387=SS387
  korv_1=KORV1 flint_d387=FD387 flint_d486=FD486 flint_s387=FS387 flint_s486=FS486)
find_program(SYNTHBENCH_MFORMAT mformat)
find_program(SYNTHBENCH_SYSLINUX syslinux)
find_program(SYNTHBENCH_STRIP NAMES strip)
find_path(SYNTHBENCH_SYSLINUX_MODULES mboot.c32 PATHS /usr/lib/syslinux/modules/bios NO_DEFAULT_PATH)
set(SYNTHBENCH_FLOPPY ${PROJECT_BINARY_DIR}/pc-486/synthbench.img)
if(NOT SYNTHBENCH_MFORMAT OR NOT SYNTHBENCH_SYSLINUX OR NOT SYNTHBENCH_SYSLINUX_MODULES OR NOT SYNTHBENCH_STRIP)
  message(STATUS "No boot floppy: it needs mtools, syslinux and syslinux-common (sh scripts/install-deps.sh --matrix)")
  unset(SYNTHBENCH_FLOPPY)
  return()
endif()
set(floppy_dir ${PROJECT_BINARY_DIR}/pc-486)
set(floppy_files)
set(floppy_arguments)
foreach(pair IN LISTS synthbench_floppy_names)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 program)
  list(GET pair 1 short)
  add_custom_command(OUTPUT ${floppy_dir}/${short}.ELF
    COMMAND ${CMAKE_COMMAND} -E make_directory ${floppy_dir}
    COMMAND ${SYNTHBENCH_STRIP} -o ${floppy_dir}/${short}.ELF $<TARGET_FILE:${program}>
    DEPENDS ${program} VERBATIM)
  list(APPEND floppy_files ${floppy_dir}/${short}.ELF)
  list(APPEND floppy_arguments ${short}.ELF=${floppy_dir}/${short}.ELF)
endforeach()
set(floppy_source ${PROJECT_SOURCE_DIR}/packaging/floppy)
add_custom_command(OUTPUT ${SYNTHBENCH_FLOPPY}
  COMMAND sh ${floppy_source}/make_floppy.sh ${SYNTHBENCH_FLOPPY} ${SYNTHBENCH_SYSLINUX_MODULES}
    ${floppy_source}/syslinux.cfg ${floppy_source}/menu.txt ${floppy_arguments}
  DEPENDS ${floppy_files} ${floppy_source}/make_floppy.sh ${floppy_source}/syslinux.cfg ${floppy_source}/menu.txt
  COMMENT "Making the boot floppy pc-486/synthbench.img" VERBATIM)
add_custom_target(floppy ALL DEPENDS ${SYNTHBENCH_FLOPPY})
set(SYNTHBENCH_FLOPPY_KERNELS ${floppy_files})
