# Builds for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu), and runs what the build and the tests start under
# qemu's user-mode emulator: a machine without binfmt_misc cannot exec an
# aarch64 program by itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Every program linked statically: the emulator then needs no aarch64 loader
# or libraries on the host, and no path telling it where they are.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(KAVRIN_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVRIN_QEMU_AARCH64})

# Libraries and headers from the cross compiler's own tree, programs
# (python3, gzip, dpkg-deb) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
