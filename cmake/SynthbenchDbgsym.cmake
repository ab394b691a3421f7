# Run by CPack after the packages are made (CPACK_POST_BUILD_SCRIPTS).
#
# CMake 3.25's -dbgsym package lists the files in its md5sums by the
# absolute paths of CPack's staging directory, which no installed file has,
# and has no usr/share/doc entry. This rebuilds it as Debian's own dbgsym
# packages are: md5sums relative to the root, and usr/share/doc/<name>-dbgsym
# a link to the package's own directory, whose copyright and changelog
# apply (the package depends on that exact version).
# CPACK_PACKAGE_FILES: what the generator just made, before CPack copies it
# into the build directory.
set(synthbench_ddebs ${CPACK_PACKAGE_FILES})
list(FILTER synthbench_ddebs INCLUDE REGEX "-dbgsym_.*\\.ddeb$")
foreach(ddeb IN LISTS synthbench_ddebs)
  set(root "${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-rebuilt")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND dpkg-deb --raw-extract "${ddeb}" "${root}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE files RELATIVE "${root}" "${root}/usr/*")
  list(SORT files)
  set(md5sums "")
  foreach(file IN LISTS files)
    file(MD5 "${root}/${file}" sum)
    string(APPEND md5sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")
  file(READ "${root}/DEBIAN/control" control)
  string(REGEX MATCH "(^|\n)Package: ([^\n]+)" package "${control}")
  set(package "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "-dbgsym$" "" parent "${package}")
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK "${parent}" "${root}/usr/share/doc/${package}" SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${root}" "${ddeb}" OUTPUT_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
