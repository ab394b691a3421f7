# 32-bit x86 Linux with x87 arithmetic, as on a 486: g++ -m32 (Debian's
# g++-12-multilib) generating i486 code with -mfpmath=387.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_COMPILER gcc)
set(synthbench_x87_flags "-m32 -march=i486 -mfpmath=387")
# Debian's g++-multilib would link /usr/include/asm to the kernel headers,
# which serve both word sizes, but it conflicts with the ARM cross compiler.
# Searched after every system directory, this adds only what is missing.
if(EXISTS /usr/include/x86_64-linux-gnu/asm AND NOT EXISTS /usr/include/asm)
  string(APPEND synthbench_x87_flags " -idirafter /usr/include/x86_64-linux-gnu")
endif()
set(CMAKE_CXX_FLAGS_INIT "${synthbench_x87_flags}")
# GoogleTest, built from source for the target, also enables C.
set(CMAKE_C_FLAGS_INIT "${synthbench_x87_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# The host's GoogleTest and Google Benchmark are 64-bit libraries.
set(CMAKE_DISABLE_FIND_PACKAGE_GTest TRUE)
set(CMAKE_DISABLE_FIND_PACKAGE_benchmark TRUE)
