# Each banner label's programs and kernels are compiled for its processor:
# a "386/387" program built for the i486 passes the instruction audit (the
# 486 adds few instructions, and GCC uses none of them here) but is
# scheduled and chosen for another processor. Judged by the compile
# commands, the last -march of each deciding.
set(label_targets)
foreach(prefix IN ITEMS solvmat flint)
  foreach(precision IN ITEMS double single)
    list(APPEND label_targets ${prefix}_${precision}_486=i486 ${prefix}_${precision}_387=i386)
  endforeach()
endforeach()
foreach(program IN LISTS programs_486)
  list(APPEND label_targets ${program}_objects=i486)
endforeach()
# korv_1 has no label and runs on both; what the programs share is built
# for the 386.
foreach(target IN LISTS programs_387 ITEMS korv_1 korv_work common_report common_clock)
  if(target MATCHES "^(korv_1|solvmat-|flint_)")
    set(target ${target}_objects)
  endif()
  list(APPEND label_targets ${target}=i386)
endforeach()
foreach(pair IN LISTS label_targets)
  string(REGEX REPLACE "=.*" "" target ${pair})
  set_property(TARGET ${target} PROPERTY EXPORT_COMPILE_COMMANDS ON)
endforeach()
add_test(NAME static_x86.Build.EachLabelIsCompiledForItsProcessor
  COMMAND ${Python3_EXECUTABLE} ${here}/check_label_march.py ${CMAKE_BINARY_DIR}/compile_commands.json
    ${label_targets})
