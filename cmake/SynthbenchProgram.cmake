# synthbench_add_program(<name> SOURCES <src>... [LIBRARIES <lib>...] [DEFINITIONS <def>...])
#
# One deliverable: its sources are compiled once, into <name>_objects, and
# linked with the real benchmark clock into <name>. Where the tests build the
# scripted clock, the same objects are also linked with it into
# <name>-scripted-clock, so tests see exactly the delivered code.
function(synthbench_add_program name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
  add_library(${name}_objects OBJECT ${arg_SOURCES})
  target_compile_definitions(${name}_objects PRIVATE ${arg_DEFINITIONS})
  # Object libraries pass on their objects one level only: every executable
  # below names the common objects itself.
  target_link_libraries(${name}_objects PUBLIC ${arg_LIBRARIES} common_report)

  add_executable(${name})
  target_link_libraries(${name} PRIVATE ${name}_objects common_report common_x87_precision common_clock)
  set_property(GLOBAL APPEND PROPERTY SYNTHBENCH_PROGRAMS ${name})

  if(TARGET scripted_clock)
    add_executable(${name}-scripted-clock)
    target_link_libraries(${name}-scripted-clock PRIVATE ${name}_objects common_report common_x87_precision
      scripted_clock)
  endif()
endfunction()

# synthbench_add_precision_libraries(<prefix> SINGLE_DEFINITION <macro> SOURCES <src>...)
#
# A kernel library once per working type: <prefix>_double with <macro>=0
# and <prefix>_single with <macro>=1, both compiled as kernels. The
# programs, the tests and the ratings runner link these same objects.
#
# Where the toolchain builds each banner label for its own processor
# (SYNTHBENCH_LABEL_OPTIONS_486 and _387), each library is also built once
# per label, as <prefix>_<precision>_486 and <prefix>_<precision>_387.
function(synthbench_add_precision_libraries prefix)
  cmake_parse_arguments(arg "" "SINGLE_DEFINITION" "SOURCES" ${ARGN})
  foreach(precision IN ITEMS double single)
    if(precision STREQUAL "single")
      set(single 1)
    else()
      set(single 0)
    endif()
    set(variants ${prefix}_${precision})
    if(DEFINED SYNTHBENCH_LABEL_OPTIONS_486)
      set(variants ${prefix}_${precision}_486 ${prefix}_${precision}_387)
    endif()
    foreach(library IN LISTS variants)
      add_library(${library} STATIC ${arg_SOURCES})
      target_include_directories(${library} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/common)
      target_compile_definitions(${library} PUBLIC ${arg_SINGLE_DEFINITION}=${single})
      synthbench_compile_as_kernel(${library})
      if(library MATCHES "_(486|387)$")
        target_compile_options(${library} PRIVATE ${SYNTHBENCH_LABEL_OPTIONS_${CMAKE_MATCH_1}})
      endif()
    endforeach()
  endforeach()
endfunction()

# synthbench_add_precision_programs(<prefix> SOURCE <src> LIBRARY_PREFIX <lib> LABEL_DEFINITION <macro>)
#
# The four builds of a benchmark with a working type: <prefix>d486,
# <prefix>d387, <prefix>s486 and <prefix>s387, linking <lib>_double or
# <lib>_single, with <macro> naming the banner's processor ("486" or
# "386/387").
function(synthbench_add_precision_programs prefix)
  cmake_parse_arguments(arg "" "SOURCE;LIBRARY_PREFIX;LABEL_DEFINITION" "" ${ARGN})
  foreach(build IN ITEMS d486 d387 s486 s387)
    string(SUBSTRING ${build} 0 1 precision_letter)
    string(SUBSTRING ${build} 1 -1 label)
    if(label STREQUAL "387")
      set(label "386/387")
    endif()
    if(precision_letter STREQUAL "s")
      set(precision single)
    else()
      set(precision double)
    endif()
    set(library ${arg_LIBRARY_PREFIX}_${precision})
    if(DEFINED SYNTHBENCH_LABEL_OPTIONS_486)
      string(SUBSTRING ${build} 1 -1 label_number)
      string(APPEND library _${label_number})
    endif()
    synthbench_add_program(${prefix}${build}
      SOURCES ${arg_SOURCE}
      LIBRARIES ${library}
      DEFINITIONS "${arg_LABEL_DEFINITION}=\"${label}\"")
    if(DEFINED SYNTHBENCH_LABEL_OPTIONS_486)
      target_compile_options(${prefix}${build}_objects PRIVATE ${SYNTHBENCH_LABEL_OPTIONS_${label_number}})
    endif()
  endforeach()
endfunction()

# synthbench_compile_as_kernel(<target>)
#
# How a library of measured work is compiled, beyond every target's flags.
#
# Its functions start on a 64-byte boundary. The offset of a hot loop within
# its cache line then follows from the code alone, not from where the linker
# happened to put the function: shifting the dense solve's kernels by 8 to
# 56 bytes moved its time by up to 8%.
#
# It stays out of link-time optimisation, whether asked for with -flto in
# the flags or with CMAKE_INTERPROCEDURAL_OPTIMIZATION: its objects are
# ordinary machine code, compiled as without LTO, and nothing is inlined
# into a caller, cloned or specialised across the library's boundary. The
# measured calls are real calls because translation units separate them
# from their callers (BENCH_REAL_CALL only adds noinline, and clang has no
# noipa); LTO would remove that boundary. -fno-lto comes after the flags,
# so it wins.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(SYNTHBENCH_PLACEMENT_OPTIONS -falign-functions=64)
  set(SYNTHBENCH_NO_LTO_OPTIONS -fno-lto)
endif()
function(synthbench_compile_as_kernel target)
  target_compile_options(${target} PRIVATE ${SYNTHBENCH_PLACEMENT_OPTIONS} ${SYNTHBENCH_NO_LTO_OPTIONS})
  set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
endfunction()
