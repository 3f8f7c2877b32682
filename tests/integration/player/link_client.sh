#!/bin/sh
# Builds and runs the C client against the decoder library twice: with pkg-config and with
# find_package. Arguments: the build tree, this folder.
set -eu
build=$1
here=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PKG_CONFIG_PATH="$build/lib/pkgconfig" pkg-config --exists --print-errors velmora-player
# shellcheck disable=SC2046
cc -o "$work/client-pc" "$here/client.c" \
   $(PKG_CONFIG_PATH="$build/lib/pkgconfig" pkg-config --cflags --libs velmora-player)
"$work/client-pc"

cmake -S "$here/cmake_client" -B "$work/cmake" -G Ninja \
      -DVelmoraPlayer_DIR="$build/lib/cmake/VelmoraPlayer" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/client"
