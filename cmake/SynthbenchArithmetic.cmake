# synthbench_require_ieee_arithmetic()
#
# Stops the configure, before anything is compiled, when the compiler flags
# change the floating-point arithmetic that the reports depend on. Judged by
# what the compiler does, not by the options' names alone: a probe compiled
# with every target's flags (those of the build type too, and the options
# this project adds for every target) runs a few operations that such flags
# change (association, reciprocals, signed zeros, contraction, finite-maths
# assumptions) and names each one whose result is not IEEE arithmetic as
# written. -funsafe-math-optimizations, for one, sets no macro that clang
# shows, and with GCC changes sums as -ffast-math does.
#
# Where the probe cannot run (a cross build without an emulator, for a
# processor this machine is not, or one whose test programs cannot be
# linked), the macros that the compiler sets for such flags and what it
# folds are checked at compile time instead, and a STATUS line says that the
# run-time probe was not run. Only a probe that ran and found a changed
# result refuses the flags.
# Compiled constants cannot stand in for the run: the compiler folds them
# exactly, whatever the flags.
#
# Nothing is cached: a reconfigure with other flags is judged anew.
set(SYNTHBENCH_ARITHMETIC_PROBE ${CMAKE_CURRENT_LIST_DIR}/arithmetic_probe.cpp)
set(SYNTHBENCH_ARITHMETIC_FOLD_PROBE ${CMAKE_CURRENT_LIST_DIR}/arithmetic_fold_probe.cpp)

# Where the probe cannot run: compiles cmake/arithmetic_fold_probe.cpp into
# a library and refuses the flags if a marker call that IEEE arithmetic
# keeps is gone from it. Uses the caller's options, link_options, refusal.
macro(synthbench_fold_probe reason)
  set(fold_dir ${CMAKE_BINARY_DIR}/CMakeFiles/synthbench_arithmetic_fold_probe)
  set(fold_library ${fold_dir}/libarithmetic_fold_probe.a)
  file(REMOVE ${fold_library})
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  try_compile(fold_compiled ${fold_dir} ${SYNTHBENCH_ARITHMETIC_FOLD_PROBE}
    COMPILE_DEFINITIONS ${options}
    CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
    OUTPUT_VARIABLE compile_output
    COPY_FILE ${fold_library})
  set(kept)
  set(nm_status "no library or nm")
  if(fold_compiled AND CMAKE_NM)
    execute_process(COMMAND ${CMAKE_NM} -u ${fold_library} OUTPUT_VARIABLE kept RESULT_VARIABLE nm_status)
  endif()
  set(dropped)
  foreach(rule IN ITEMS association signed_zero infinity)
    if(NOT kept MATCHES "kept_${rule}")
      list(APPEND dropped ${rule})
    endif()
  endforeach()
  if(NOT nm_status EQUAL 0)
    message(STATUS "IEEE arithmetic: the probe ${reason}, and its compiled part cannot be read (${nm_status}); "
      "only the compiler's macros for the flags were checked")
  elseif(dropped)
    string(REPLACE ";" ", " dropped "${dropped}")
    string(REPLACE "_" " " dropped "${dropped}")
    message(FATAL_ERROR "${refusal}: with these compiler flags (${CMAKE_CXX_FLAGS} "
      "${CMAKE_CXX_FLAGS_${build_type}}) the compiler folds tests that IEEE arithmetic keeps, of: ${dropped} "
      "(cmake/arithmetic_fold_probe.cpp). Build without the option that allows it.")
  else()
    message(STATUS "IEEE arithmetic: the probe ${reason}; the compiler's macros and what it folds (association, "
      "signed zeros, infinities) were checked, not reciprocals or contraction")
  endif()
endmacro()
function(synthbench_require_ieee_arithmetic)
  include(CheckCXXSourceCompiles)
  set(refusal "synthbench needs IEEE arithmetic as written")
  set(CMAKE_REQUIRED_INCLUDES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../common)
  # The build type's flags too: -Ofast is often given as CMAKE_CXX_FLAGS_RELEASE.
  set(CMAKE_TRY_COMPILE_CONFIGURATION ${CMAKE_BUILD_TYPE})
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  get_directory_property(options COMPILE_OPTIONS)
  get_directory_property(link_options LINK_OPTIONS)
  set(CMAKE_REQUIRED_QUIET ON)
  string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${options}")

  check_cxx_source_compiles("#include \"ieee_arithmetic.h\"
int main() { return 0; }" SYNTHBENCH_IEEE_ARITHMETIC)
  # Its result is cached; it must not outlive this configure.
  set(macros_allow ${SYNTHBENCH_IEEE_ARITHMETIC})
  unset(SYNTHBENCH_IEEE_ARITHMETIC CACHE)
  if(NOT macros_allow)
    message(FATAL_ERROR "${refusal}: the compiler flags include -ffast-math, -Ofast, -ffinite-math-only or "
      "another option that lets the compiler reassociate, use reciprocals or drop signed zeros, which change "
      "the reports' results (see common/ieee_arithmetic.h). Build without them.")
  endif()

  if(CMAKE_TRY_COMPILE_TARGET_TYPE STREQUAL "STATIC_LIBRARY")
    synthbench_fold_probe("cannot be linked for this target")
    return()
  endif()
  set(binary_dir ${CMAKE_BINARY_DIR}/CMakeFiles/synthbench_arithmetic_probe)
  set(probe ${binary_dir}/arithmetic_probe${CMAKE_EXECUTABLE_SUFFIX})
  file(REMOVE ${probe})
  try_compile(compiled ${binary_dir} ${SYNTHBENCH_ARITHMETIC_PROBE}
    COMPILE_DEFINITIONS ${options}
    LINK_OPTIONS ${link_options}
    CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
    OUTPUT_VARIABLE compile_output
    COPY_FILE ${probe})
  if(NOT compiled)
    message(FATAL_ERROR "${refusal}, and its probe (cmake/arithmetic_probe.cpp) does not compile with these "
      "flags:\n${compile_output}")
  endif()
  # Run through the emulator if there is one. A cross build without one may
  # still run here (32-bit x86 on x86-64); where it cannot, the probe never
  # reaches its last line, whatever the status of the attempt.
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${probe}
    RESULT_VARIABLE run_status OUTPUT_VARIABLE run_output ERROR_VARIABLE run_error)
  string(FIND "${run_error}" "synthbench arithmetic probe: ran" ran_to_the_end)
  string(REPLACE "synthbench arithmetic probe: ran" "" run_error "${run_error}")
  string(STRIP "${run_output}${run_error}" run_output)
  string(REPLACE "\n" "; " run_output "${run_output}")
  if(ran_to_the_end EQUAL -1)
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
      set(reason "was not run: this machine cannot run the target's programs and the toolchain names no")
      synthbench_fold_probe("${reason} CMAKE_CROSSCOMPILING_EMULATOR")
      return()
    endif()
    message(FATAL_ERROR "${refusal}, and its probe (cmake/arithmetic_probe.cpp) did not run to the end here "
      "(exit status ${run_status}): ${run_output}")
  endif()
  if(NOT run_status STREQUAL "0")
    message(FATAL_ERROR "${refusal}: with these compiler flags (${CMAKE_CXX_FLAGS} "
      "${CMAKE_CXX_FLAGS_${build_type}}) the compiler changes results: ${run_output} (exit status "
      "${run_status}). Build without the option that allows it.")
  endif()
  message(STATUS "IEEE arithmetic: the probe of association, reciprocals, signed zeros, contraction and "
    "finite maths gives IEEE results")
endfunction()
