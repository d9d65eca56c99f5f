# Cross build for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) against the arm64 development packages installed
# through multiarch (libcups2-dev:arm64, libhwy-dev:arm64, ...; their files
# are in /usr/lib/aarch64-linux-gnu and /usr/include). scripts/test-arm64
# uses it; the programs it builds run under qemu-aarch64.
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and package files of the target only; programs (ppdc, the
# compilers' helpers) from the build machine. Headers not under an
# architecture's folder are shared by both.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads the arm64 package files (libhwy.pc, ...), never the
# build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Programs the build runs (the built-in colour table's generator) and the
# tests ctest discovers run under user-mode emulation. The arm64 loader and
# libraries are the multiarch ones (/lib/ld-linux-aarch64.so.1,
# /usr/lib/aarch64-linux-gnu), so no -L prefix is needed. QEMU_CPU in the
# environment picks the processor model.
find_program(V93M_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${V93M_QEMU_AARCH64})
