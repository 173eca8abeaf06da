#!/usr/bin/env bash
# install-check.sh CMAKE BUILD_DIR LV2_URI
#
# Runs `cmake --install` of the build into a scratch prefix and checks the layout that hosts and
# users rely on: the VST3 bundle in lib/vst3, the LV2 bundle in lib/lv2 (where an LV2 host finds
# it), the Standalone program and merlox-analyze in bin.
set -euo pipefail

cmake=$1 build=$2 uri=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/merlox-install.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"

"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 \
    || { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }

for path in \
    lib/vst3/Merlox.vst3/Contents/x86_64-linux/Merlox.so \
    lib/lv2/Merlox.lv2/manifest.ttl \
    lib/lv2/Merlox.lv2/dsp.ttl \
    lib/lv2/Merlox.lv2/libMerlox.so \
    share/doc/merlox/README.md \
    share/doc/merlox/copyright; do
    [ -f "$prefix/$path" ] || fail "cmake --install did not put $path under the prefix"
done
for program in bin/merlox bin/merlox-analyze; do
    [ -x "$prefix/$program" ] || fail "$program is missing or not executable"
done
# Nothing lands outside the three standard places.
stray="$(cd "$prefix" && find . -mindepth 2 -maxdepth 2 | grep -vE '^\./(bin/merlox(-analyze)?|lib/(vst3|lv2)|share/doc)$' || true)"
[ -z "$stray" ] || fail "unexpected entries under the prefix: $stray"

found="$(LV2_PATH="$prefix/lib/lv2" lv2ls)"
[ "$found" = "$uri" ] || fail "lv2ls in the installed tree lists '$found', not $uri"

echo "cmake --install lays out lib/vst3, lib/lv2 and bin as hosts expect"
