# Install rules and packages: the nine programs and the ratings runner into
# bin/, the comparison and plotting scripts into share/synthbench/, and the
# README, the licence and the golden reports under share/doc/synthbench/, so
# that a user can check an installed program's bytes.
include(GNUInstallDirs)

get_property(synthbench_installed_programs GLOBAL PROPERTY SYNTHBENCH_PROGRAMS)
get_property(synthbench_installed_ratings GLOBAL PROPERTY SYNTHBENCH_RATINGS)
install(TARGETS ${synthbench_installed_programs} ${synthbench_installed_ratings}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS scripts/compare_report.py scripts/compare_ratings.py scripts/plot_ratings.py
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
install(FILES scripts/ratings_json.py DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The golden copies of the test builds with a scripted clock stay out.
install(DIRECTORY tests/golden/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/golden PATTERN "*-clock.txt" EXCLUDE)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the synthbench authors")
set(CPACK_PACKAGE_CONTACT "the synthbench authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "three synthetic processor benchmarks of the early 1990s and a ratings runner")
set(CPACK_PACKAGE_DESCRIPTION "Nine small console programs (a dense linear-system, an integer and a floating-point mix benchmark) that print their fixed reports, and ratings, which times the same workloads with a high-resolution clock.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# The binaries keep their symbols, so that a profile of an installed ratings
# run names the kernels.
set(CPACK_STRIP_FILES OFF)

# A Debian package needs dpkg-shlibdeps to compute its Depends from the
# binaries (the C++ runtime, and Google Benchmark's library for ratings);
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
# The scripts in share/synthbench/ are Python 3; plotting needs matplotlib
# and comparing with Google Benchmark's tool needs libbenchmark-tools.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-matplotlib, libbenchmark-tools, python3-scipy")
include(CPack)
