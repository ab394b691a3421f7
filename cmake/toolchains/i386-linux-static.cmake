# Static 32-bit x86 Linux programs for a 486, or a 386 with a 387, that need
# no C library: g++ -m32 with -mfpmath=387, linked -static -nostdlib against
# the port in common/port/linux_i386/ (its own start-up, system calls and
# string routines). The "486" programs and their kernels are compiled with
# -march=i486, the "386/387" ones and everything they share with
# -march=i386. Needs g++-12-multilib.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_COMPILER gcc)
set(SYNTHBENCH_PORT linux_i386 CACHE STRING "The platform layer in common/port/ that the programs are built with")
# Per banner label: the processor its programs and kernels are built for.
set(SYNTHBENCH_LABEL_OPTIONS_486 -march=i486)
set(SYNTHBENCH_LABEL_OPTIONS_387 -march=i386)
# No position-independent code (its thunks and GOT are of no use in a static
# program), no stack protector or unwind tables (nothing would serve them),
# no exceptions or RTTI (no C++ runtime).
set(synthbench_static_flags "-m32 -march=i386 -mfpmath=387 -fno-pie -fno-stack-protector -fno-exceptions -fno-rtti")
string(APPEND synthbench_static_flags " -fno-asynchronous-unwind-tables -fno-unwind-tables")
# The kernel's asm/ headers, which <cstdint> and friends reach through the
# 32-bit system headers; see i686-x87.cmake.
if(EXISTS /usr/include/x86_64-linux-gnu/asm AND NOT EXISTS /usr/include/asm)
  string(APPEND synthbench_static_flags " -idirafter /usr/include/x86_64-linux-gnu")
endif()
set(CMAKE_CXX_FLAGS_INIT "${synthbench_static_flags}")
set(CMAKE_C_FLAGS_INIT "${synthbench_static_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static -nostdlib -no-pie -Wl,--build-id=none")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Configure-time test programs cannot link without the platform layer.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# The programs run on the build machine under QEMU's 486 model.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -cpu 486)
set(CMAKE_DISABLE_FIND_PACKAGE_GTest TRUE)
set(CMAKE_DISABLE_FIND_PACKAGE_benchmark TRUE)
