#!/bin/sh
# Installs the build into a scratch prefix and builds a host against it
# twice: with CMake's find_package and with pkg-config. Both must run.
# Usage: check-install.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" --component Unspecified >/dev/null
libdir=$(find "$scratch/prefix" -name 'libvoduv_oduz.so' -printf '%h\n' | head -n 1)
[ -n "$libdir" ] || { echo "no library installed"; exit 1; }

cmake -S "$source/tests/abi/consumer" -B "$scratch/cmake-host" \
      -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/cmake-host" >/dev/null
LD_LIBRARY_PATH=$libdir "$scratch/cmake-host/consumer"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -o "$scratch/pc-host" "$source/tests/abi/consumer/consumer.c" \
   $(pkg-config --cflags --libs voduv_oduz)
LD_LIBRARY_PATH=$libdir "$scratch/pc-host"
echo OK
