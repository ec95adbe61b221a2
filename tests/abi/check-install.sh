#!/bin/sh
# Installs the build into a scratch prefix and builds a host against it
# twice: with CMake's find_package and with pkg-config. Both must run.
# The host's own configure uses the generator, build program and C compiler
# of the build under test, so that it needs nothing the build did not.
# Usage: check-install.sh BUILD_DIR SOURCE_DIR GENERATOR MAKE_PROGRAM C_COMPILER
set -eu
build=$1
source=$2
generator=$3
make_program=$4
cc=$5
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" --component Unspecified >/dev/null
libdir=$(find "$scratch/prefix" -name 'libvoduv_oduz.so' -printf '%h\n' | head -n 1)
[ -n "$libdir" ] || { echo "no library installed"; exit 1; }

cmake -S "$source/tests/abi/consumer" -B "$scratch/cmake-host" -G "$generator" \
      -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_PREFIX_PATH="$scratch/prefix" >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/cmake-host" >"$scratch/build.log" 2>&1 ||
    { cat "$scratch/build.log"; exit 1; }
LD_LIBRARY_PATH=$libdir "$scratch/cmake-host/consumer"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
"$cc" -o "$scratch/pc-host" "$source/tests/abi/consumer/consumer.c" \
   $(pkg-config --cflags --libs voduv_oduz)
LD_LIBRARY_PATH=$libdir "$scratch/pc-host"
echo OK
