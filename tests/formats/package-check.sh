#!/usr/bin/env bash
# package-check.sh DEB VST3_BUNDLE LV2_BUNDLE STANDALONE ANALYZE LV2_URI
#
# Checks the Debian package that CPack built: its control data, that it unpacks (dpkg -x) into
# the standard places under /usr and nowhere else, that what it carries is what this build made
# (same build ids, so a stale package fails), that an LV2 host finds the plug-in in the unpacked
# tree and that the programs run from there.
#
# With MERLOX_TEST_DPKG_INSTALL=1 (CI sets CI=true, which counts too), running as root, it also
# installs the package with dpkg -i, checks the installed files and removes it with dpkg -P,
# leaving the system as it found it. It never touches a merlox package that was already installed.
set -euo pipefail

deb=$1 vst3=$2 lv2=$3 standalone=$4 analyze=$5 uri=$6

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package at $deb: build it with 'cmake --build build --target package'"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/merlox-package.XXXXXX")"
installed_by_us=0
cleanup() {
    if [ "$installed_by_us" = 1 ]; then
        dpkg -P merlox >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

echo "== control data of $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = merlox ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 0.3.6 ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(basename "$deb")" = "merlox_0.3.6_$(dpkg --print-architecture).deb" ] || fail "file name $(basename "$deb")"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends="$(field Depends)"
echo "Depends: $depends"
# dpkg-shlibdeps must have found the linked libraries; the X11 ones are named by hand.
for dep in libc6 libstdc++6 libasound2 libx11-6; do
    tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$dep" || fail "Depends lacks $dep"
done

echo "== contents"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' | sort >"$scratch/list"
outside="$(grep -vE '^/$|^/usr/?$|^/usr/(bin|lib|share)(/|$)' "$scratch/list" || true)"
[ -z "$outside" ] || fail "files outside /usr/{bin,lib,share}: $outside"
for path in \
    /usr/bin/merlox \
    /usr/bin/merlox-analyze \
    /usr/lib/vst3/Merlox.vst3/Contents/x86_64-linux/Merlox.so \
    /usr/lib/lv2/Merlox.lv2/manifest.ttl \
    /usr/lib/lv2/Merlox.lv2/libMerlox.so \
    /usr/share/doc/merlox/copyright \
    /usr/share/doc/merlox/README.md; do
    grep -qx "$path" "$scratch/list" || fail "the package lacks $path"
done
# Every file of the LV2 bundle that this build made is in the package, the same bytes for the
# text files and the same build for the binaries (the package's are stripped).
dpkg -x "$deb" "$scratch/root"
root="$scratch/root"

build_id() { readelf -n "$1" 2>/dev/null | awk '/Build ID/ {print $3}'; }
same_build() {
    local packaged=$1 built=$2
    [ -f "$packaged" ] || fail "missing after dpkg -x: $packaged"
    local a b
    a="$(build_id "$packaged")"
    b="$(build_id "$built")"
    [ -n "$a" ] || fail "no build id in $packaged"
    [ "$a" = "$b" ] || fail "$packaged is not this build's $built (stale package? rebuild it)"
}
same_build "$root/usr/lib/vst3/Merlox.vst3/Contents/x86_64-linux/Merlox.so" "$vst3/Contents/x86_64-linux/Merlox.so"
same_build "$root/usr/lib/lv2/Merlox.lv2/libMerlox.so" "$lv2/libMerlox.so"
same_build "$root/usr/bin/merlox" "$standalone"
same_build "$root/usr/bin/merlox-analyze" "$analyze"
for ttl in "$lv2"/*.ttl; do
    cmp -s "$ttl" "$root/usr/lib/lv2/Merlox.lv2/$(basename "$ttl")" || fail "$(basename "$ttl") differs from the build's"
done
for exe in usr/bin/merlox usr/bin/merlox-analyze; do
    [ -x "$root/$exe" ] || fail "$exe is not executable"
done
# Plug-ins and programs need nothing but system libraries.
for elf in usr/bin/merlox usr/bin/merlox-analyze usr/lib/lv2/Merlox.lv2/libMerlox.so \
    usr/lib/vst3/Merlox.vst3/Contents/x86_64-linux/Merlox.so; do
    # Output is read whole before grep looks at it: `producer | grep -q` under pipefail fails
    # whenever grep stops reading before the producer has written everything.
    libraries="$(ldd "$root/$elf")"
    if grep -q 'not found' <<<"$libraries"; then
        fail "$elf needs a library that is missing: $(grep 'not found' <<<"$libraries")"
    fi
done

echo "== the unpacked tree in use"
found="$(LV2_PATH="$root/usr/lib/lv2" lv2ls)"
[ "$found" = "$uri" ] || fail "lv2ls in the unpacked tree lists '$found', not $uri"
info="$(LV2_PATH="$root/usr/lib/lv2" lv2info "$uri")" || fail "lv2info cannot describe the unpacked plug-in"
grep -q 'Name: *Merlox' <<<"$info" || fail "lv2info does not name the unpacked plug-in Merlox"
HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" "$root/usr/bin/merlox-analyze" >"$scratch/analyze.txt" || fail "the unpacked merlox-analyze failed"
grep -q '^MERLOX analysis of built-in demo signal' "$scratch/analyze.txt" || fail "merlox-analyze printed: $(head -3 "$scratch/analyze.txt")"

if [ "${MERLOX_TEST_DPKG_INSTALL:-}" = 1 ] || [ "${CI:-}" = true ]; then
    echo "== dpkg -i and dpkg -P"
    [ "$(id -u)" -eq 0 ] || fail "installing the package needs root"
    if dpkg-query -W -f='${Status}' merlox 2>/dev/null | grep -q 'ok installed'; then
        fail "a merlox package is already installed here; not touching it"
    fi
    installed_by_us=1
    dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }
    dpkg-query -W -f='${Status} ${Version}\n' merlox | grep -qx 'install ok installed 0.3.6' \
        || fail "dpkg does not report merlox 0.3.6 as installed"
    while read -r path; do
        [ -e "$path" ] || fail "installed package lacks $path"
    done < <(grep -vE '/$' "$scratch/list" | grep -E '^/usr/.+[^/]$')
    [ "$(LV2_PATH=/usr/lib/lv2 lv2ls | grep -cx "$uri")" = 1 ] || fail "lv2ls does not find the installed plug-in"
    dpkg -P merlox >>"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -P failed"; }
    installed_by_us=0
    if dpkg-query -W -f='${Status}' merlox 2>/dev/null | grep -q 'ok installed'; then
        fail "merlox is still installed after dpkg -P"
    fi
    for path in /usr/bin/merlox /usr/bin/merlox-analyze /usr/lib/lv2/Merlox.lv2 /usr/lib/vst3/Merlox.vst3 /usr/share/doc/merlox; do
        [ ! -e "$path" ] || fail "$path is left after dpkg -P"
    done
    echo "installed and purged cleanly"
fi

echo "the package is complete and current"
