#!/bin/sh
# Compiles the layout checks of the public headers for a 32-bit target, in C
# and in C++, and prints OK. The record sizes differ between 32- and 64-bit
# hosts (the output routine slots are pointers), so the 32-bit layout is
# checked on its own: sizeof(VevuProc) 1276, so_routines at 1004.
#
#   tests/abi/check-m32-layout.sh            (from anywhere)
#   CC=clang CXX=clang++ tests/abi/check-m32-layout.sh
#
# Exit status 77, with the reason, off amd64 (the 32-bit build comes from
# Debian's g++-multilib, which scripts/test installs on amd64 only) and when
# the compiler cannot build for -m32 at all (no 32-bit libc headers); CTest
# reports that as skipped.
set -eu

arch=$(dpkg --print-architecture 2>/dev/null || uname -m)
case $arch in
    amd64 | x86_64) ;;
    *) echo "SKIP: the 32-bit layout is checked on amd64 only (with g++-multilib); this machine is $arch"
       exit 77 ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
include=$(cd "$here/../../include" && pwd)
CC=${CC:-gcc}
CXX=${CXX:-g++}

if ! printf '#include <stdint.h>\n#include <stddef.h>\nint vw_probe;\n' |
        "$CC" -m32 -x c -fsyntax-only - 2>/dev/null; then
    echo "SKIP: $CC cannot compile for -m32 (the 32-bit C library headers are missing)"
    exit 77
fi
if ! printf '#include <cstdint>\nint vw_probe;\n' |
        "$CXX" -m32 -x c++ -fsyntax-only - 2>/dev/null; then
    echo "SKIP: $CXX cannot compile for -m32 (the 32-bit C++ library headers are missing)"
    exit 77
fi

warnings="-Wall -Wextra -Wpedantic -Werror"
"$CC" -m32 -std=c11 $warnings -DVW_EXPECT_POINTER_SIZE=4 -I"$include" \
    -fsyntax-only "$here/headers_c.c"
"$CXX" -m32 -std=c++20 $warnings -DVW_EXPECT_POINTER_SIZE=4 -I"$include" \
    -fsyntax-only "$here/headers_cxx.cpp"
echo OK
