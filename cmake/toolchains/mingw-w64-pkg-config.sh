#!/bin/sh
# pkg-config for the MinGW-w64 tree only: the build machine's .pc files describe Linux libraries.
PKG_CONFIG_LIBDIR=/usr/x86_64-w64-mingw32/lib/pkgconfig
PKG_CONFIG_PATH=
PKG_CONFIG_SYSROOT_DIR=/usr/x86_64-w64-mingw32
export PKG_CONFIG_LIBDIR PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
exec pkg-config "$@"
