# Install rules and packages: the nine programs into bin/, the ratings
# runner into bin/ as synthbench (a name that says whose it is; the nine keep
# the names their reports and golden files carry), the manual pages, the
# Python package synthbench into Debian's dist-packages, its commands by
# their documented names into share/synthbench/, and the README,
# the licence, the Debian copyright and changelog and the golden reports
# under share/doc/synthbench/, so that a user can check an installed
# program's bytes.
include(GNUInstallDirs)

get_property(synthbench_installed_programs GLOBAL PROPERTY SYNTHBENCH_PROGRAMS)
get_property(synthbench_installed_ratings GLOBAL PROPERTY SYNTHBENCH_RATINGS)
# Kernels of a bare PC are no programs of the build machine: they, and the
# boot floppy, go to share/synthbench/pc-486/.
if("kernels" IN_LIST synthbench_port_capabilities)
  install(TARGETS ${synthbench_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/pc-486)
  if(SYNTHBENCH_FLOPPY)
    install(FILES ${SYNTHBENCH_FLOPPY} DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/pc-486)
  endif()
else()
  install(TARGETS ${synthbench_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(synthbench_installed_ratings)
  install(PROGRAMS $<TARGET_FILE:${synthbench_installed_ratings}> DESTINATION ${CMAKE_INSTALL_BINDIR}
    RENAME synthbench${CMAKE_EXECUTABLE_SUFFIX})
endif()
# Debian's python3 finds a package in lib/python3/dist-packages under /usr;
# under another prefix it needs PYTHONPATH set to that folder.
set(SYNTHBENCH_PYTHON_DIR lib/python3/dist-packages CACHE STRING
  "Where the Python package synthbench is installed, under the prefix")
install(DIRECTORY python/synthbench DESTINATION ${SYNTHBENCH_PYTHON_DIR} PATTERN "__pycache__" EXCLUDE)
install(PROGRAMS scripts/compare_report.py scripts/compare_ratings.py scripts/compare_builds.py scripts/plot_ratings.py
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
# The README links to the pages in docs/ and shows docs/two_runs.png; the
# licence is in the copyright file.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
# The golden copies of the test builds with a scripted clock stay out.
install(DIRECTORY tests/golden/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/golden PATTERN "*-clock.txt" EXCLUDE)

# The Debian changelog names the version it releases; a new version needs
# its entry.
file(STRINGS packaging/changelog.in synthbench_changelog_head LIMIT_COUNT 1)
if(NOT synthbench_changelog_head MATCHES "^synthbench \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog.in begins with \"${synthbench_changelog_head}\": "
    "add an entry for version ${PROJECT_VERSION}")
endif()
set(synthbench_doc_build ${PROJECT_BINARY_DIR}/doc)
configure_file(packaging/copyright.in ${synthbench_doc_build}/copyright @ONLY)
configure_file(packaging/changelog.in ${synthbench_doc_build}/changelog @ONLY)
install(FILES ${synthbench_doc_build}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages and the changelog are installed compressed with gzip -9n, as
# Debian wants them (-n: without a time stamp, so that a rebuild is the same).
# The pages are written by hand, one per program family, installed under its
# first program's name, the others links to it (a page of the family's own
# name would be one more that no program has). synthbench(1) is the
# runner's, installed with it.
find_program(SYNTHBENCH_GZIP gzip)
set(synthbench_man_build ${PROJECT_BINARY_DIR}/man)
set(synthbench_compressed ${synthbench_doc_build}/changelog)
set(synthbench_man_links "solvmat.1:solvmat-d486,solvmat-d387,solvmat-s486,solvmat-s387" "korv_1.1:korv_1"
  "flint.1:flint_d387,flint_d486,flint_s387,flint_s486" "synthbench-fleet.1:synthbench-fleet")
if(synthbench_installed_ratings)
  list(APPEND synthbench_man_links "synthbench.1:synthbench")
endif()
foreach(page_links IN LISTS synthbench_man_links)
  string(REGEX REPLACE "[:,]" ";" page_links "${page_links}")
  list(POP_FRONT page_links source page)
  configure_file(man/${source} ${synthbench_man_build}/${page}.1 @ONLY)
  list(APPEND synthbench_compressed ${synthbench_man_build}/${page}.1)
  foreach(program IN LISTS page_links)
    file(CREATE_LINK ${page}.1.gz ${synthbench_man_build}/${program}.1.gz SYMBOLIC)
    list(APPEND synthbench_man_linked ${synthbench_man_build}/${program}.1.gz)
  endforeach()
endforeach()
if(SYNTHBENCH_GZIP)
  set(synthbench_compressed_outputs)
  foreach(file IN LISTS synthbench_compressed)
    add_custom_command(OUTPUT ${file}.gz COMMAND ${SYNTHBENCH_GZIP} -9nf -k ${file} DEPENDS ${file} VERBATIM)
    list(APPEND synthbench_compressed_outputs ${file}.gz)
  endforeach()
  add_custom_target(synthbench_compressed_docs ALL DEPENDS ${synthbench_compressed_outputs})
  list(FILTER synthbench_compressed_outputs INCLUDE REGEX "\\.1\\.gz$")
  install(FILES ${synthbench_compressed_outputs} ${synthbench_man_linked} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${synthbench_doc_build}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  message(STATUS "The manual pages and the changelog are not installed: gzip was not found")
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the synthbench authors")
set(CPACK_PACKAGE_CONTACT "${SYNTHBENCH_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "synthetic processor benchmarks of the early 1990s, and a runner")
# Debian wants the long description's lines within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
Nine small console programs that print fixed reports: a dense linear-system
benchmark (solvmat-*), an integer benchmark (korv_1) and a floating-point
mix benchmark (flint_*), in double and single precision where they compute
in floating point. Their clock counts hundredths of a second, as the
originals' did.

The synthbench runner times the same workloads with Google Benchmark and a
high-resolution clock, and rates each with an interval. Scripts compare and
plot its runs.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# The archive keeps every symbol; the Debian package is stripped, its debug
# symbols in synthbench-dbgsym, so that a profile of an installed run still
# names the kernels.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SynthbenchDbgsym.cmake)

# A Debian package needs dpkg-shlibdeps to compute its Depends from the
# binaries (the C++ runtime, and Google Benchmark's library for the runner);
# elsewhere, and for another processor, only the archive is made.
find_program(SYNTHBENCH_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SYNTHBENCH_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_GENERATOR DEB TGZ)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# synthbench-fleet and the scripts are Python 3, so python3 is a dependency
# beside the libraries that dpkg-shlibdeps finds; plotting needs matplotlib
# and comparing with Google Benchmark's tool needs libbenchmark-tools.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-matplotlib, libbenchmark-tools, python3-scipy")
include(CPack)
