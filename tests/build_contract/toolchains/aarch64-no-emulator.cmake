# The aarch64 cross build as most users' toolchain files have it: no
# emulator named, so nothing built for the target runs at configure time.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/toolchains/aarch64-linux-gnu.cmake)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
