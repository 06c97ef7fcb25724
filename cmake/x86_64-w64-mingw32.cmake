# Builds for 64-bit Windows with Debian's MinGW-w64 cross compiler
# (g++-mingw-w64-x86-64-posix: the POSIX threads variant, which the C++
# library's threads need), and runs what the build and the tests start under
# wine. Every program is linked statically, so it needs no DLL beyond the
# system's own: a Windows machine with nothing installed runs it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# CRT_noglob.o: the C runtime does not expand the arguments as wildcards;
# the host room takes them from the wide command line itself.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=CRT_noglob.o
                OUTPUT_VARIABLE KAVRIN_MINGW_NOGLOB OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static ${KAVRIN_MINGW_NOGLOB}")

find_program(KAVRIN_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(KAVRIN_WINE64 wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVRIN_WINE64})

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
