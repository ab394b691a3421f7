# The pieces that every port without a C library adds to the common targets
# (see freestanding.h); included by such a port's CMakeLists.txt.
set(freestanding_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(common_report PRIVATE ${freestanding_dir}/c_runtime.cpp ${freestanding_dir}/initialisers.cpp)
target_include_directories(common_report PUBLIC ${freestanding_dir})
# Without builtins the compiler cannot turn the string routines' loops
# into calls of themselves.
set(runtime_options -ffreestanding -fno-builtin)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND runtime_options -fno-tree-loop-distribute-patterns)
endif()
set_source_files_properties(${freestanding_dir}/c_runtime.cpp TARGET_DIRECTORY common_report
  PROPERTIES COMPILE_OPTIONS "${runtime_options}")
target_sources(common_x87_precision PRIVATE ${freestanding_dir}/x87_precision.cpp)
