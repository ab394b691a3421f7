# synthbench_choose_build_type()
#
# Release unless a known build type is given; an unknown one is named in a
# warning and replaced. An unknown build type would have no flags of its own and build at -O0,
# measuring unoptimised code; None is Debian's, whose flags come from
# dpkg-buildflags.
function(synthbench_choose_build_type)
  set(build_types Release Debug RelWithDebInfo MinSizeRel None)
  if(NOT CMAKE_CONFIGURATION_TYPES)
    if(NOT CMAKE_BUILD_TYPE)
      set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
    endif()
    string(TOUPPER "${build_types}" known_types)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    if(NOT build_type IN_LIST known_types)
      string(REPLACE ";" ", " known_types "${build_types}")
      message(WARNING "Unknown CMAKE_BUILD_TYPE \"${CMAKE_BUILD_TYPE}\" (known: ${known_types}): building as Release")
      set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
    endif()
    set_property(CACHE CMAKE_BUILD_TYPE PROPERTY STRINGS ${build_types})
  endif()
endfunction()
