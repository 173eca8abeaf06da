#!/usr/bin/env bash
# ardour-check.sh VST3_BUNDLE LV2_BUNDLE
#
# MERLOX in Ardour (Debian's ardour package), headless: ardour7-lua runs sessions on Ardour's
# "None (Dummy)" audio backend, driven by the Lua scripts in ardour/. Passes when
#   - Ardour's VST3 scanner indexes the bundle (two main inputs, two auxiliary, two outputs) and
#     Ardour lists the VST3 and the LV2, the LV2 as an analyser;
#   - both formats insert on a stereo track, and Ardour offers inputs 3 and 4 (Mix B) of each as a
#     sidechain;
#   - a bounce of each track through MERLOX equals, sample for sample, the bounce of the same
#     track with MERLOX bypassed, with and without a reference track feeding Mix B through a
#     sidechain send; a second of real-time playback with Mix B fed keeps both running, and so do
#     stop, locate to the start, roll, stop and roll on (the meters follow that transport);
#   - the saved session, opened in a fresh process, has both plug-ins back with their state and
#     their sidechain connections, and a snapshot saved from it carries that state.
# Everything Ardour and the plug-in write goes to a scratch folder that is removed afterwards,
# unless MERLOX_KEEP_SCRATCH is set (then its path is printed, to open the session in Ardour).
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 VST3_BUNDLE LV2_BUNDLE" >&2; exit 2; }
# Absolute paths: the scratch folder links to them.
vst3_bundle="$(realpath -e "$1")" || { echo "FAIL: no VST3 bundle at $1" >&2; exit 1; }
lv2_bundle="$(realpath -e "$2")" || { echo "FAIL: no LV2 bundle at $2" >&2; exit 1; }
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scripts="$here/ardour"
# Debian's ardour package keeps its programs and libraries in its own folder.
ardour_lib=/usr/lib/ardour7
scanner="$ardour_lib/ardour-vst3-scanner"
seconds=60

scratch="$(mktemp -d "${TMPDIR:-/tmp}/merlox-ardour.XXXXXX")"
keep_or_remove() {
    if [ -n "${MERLOX_KEEP_SCRATCH:-}" ]; then
        echo "kept $scratch" >&2
    else
        rm -rf "$scratch"
    fi
}
trap keep_or_remove EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

command -v ardour7-lua >/dev/null || fail "ardour7-lua is not installed (Debian package ardour)"
[ -x "$scanner" ] || fail "Ardour's VST3 scanner is not at $scanner"
[ -f "$vst3_bundle/Contents/x86_64-linux/Merlox.so" ] || fail "no VST3 bundle at $vst3_bundle"
[ -f "$lv2_bundle/manifest.ttl" ] || fail "no LV2 bundle at $lv2_bundle"
# Class names (Ardour's "Analyser Plugin") come from the core.lv2 bundle that lv2-dev installs.
[ -d /usr/lib/lv2/core.lv2 ] || fail "no core.lv2 bundle in /usr/lib/lv2 (package lv2-dev)"

# Ardour, its scanner and the plug-in keep configuration, caches and settings under the home.
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CACHE_HOME"
cp "$scripts/test-signal.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"

# Plug-in folders with nothing but MERLOX (and the LV2 class names), so that no other copy of
# it installed on the machine can stand in for the build's.
mkdir -p "$scratch/vst3" "$scratch/lv2"
ln -s "$vst3_bundle" "$scratch/vst3/Merlox.vst3"
ln -s "$lv2_bundle" "$scratch/lv2/Merlox.lv2"
ln -s /usr/lib/lv2/core.lv2 "$scratch/lv2/core.lv2"
export VST3_PATH="$scratch/vst3" LV2_PATH="$scratch/lv2"

# run_lua NAME SCRIPT ARGS...: one ardour7-lua process, bounded in time. It passes when the script
# got to its end (DONE NAME) and the process then quit with status 0: a crash while Ardour closes
# the session and destroys the plug-ins' instances fails too.
run_lua() {
    local name=$1
    shift
    local log="$scratch/$name.log" status=0
    timeout -k 10 "$seconds" ardour7-lua "$@" >"$log" 2>&1 || status=$?
    grep -E '^(ok|info): ' "$log" | sed "s/^/  $name: /" || true
    if [ "$status" -ne 0 ] || ! grep -q "^DONE $name\$" "$log"; then
        local reason
        # The scripts' own checks say FAIL; a Lua error in them says Error.
        reason="$(grep -o 'FAIL: .*' "$log" | head -1 | sed 's/^FAIL: //' || true)"
        [ -n "$reason" ] || reason="$(grep -m1 '^Error: ' "$log" || true)"
        [ "$status" -eq 124 ] && reason="ardour7-lua did not finish within $seconds s${reason:+; $reason}"
        echo "--- ardour7-lua output ($name) ---" >&2
        cat "$log" >&2
        fail "${reason:-ardour7-lua ended with status $status (script $name)}"
    fi
}

start=$SECONDS
# Each instance of the plug-in that played adds its session to the user's settings file when it
# is destroyed: one instance per format and Ardour run, all gone when the session closes.
check_sessions_stored() {
    local expected=$1 settings="$XDG_CONFIG_HOME/MERLOX/MERLOX.config" count
    count="$(grep -o 'name="sessionCandleCount" val="[0-9]*"' "$settings" 2>/dev/null | grep -o '[0-9]*"$' | tr -d '"')"
    [ "${count:-0}" -eq "$expected" ] \
        || fail "the settings file holds ${count:-no} stored sessions, expected $expected (one per destroyed instance)"
    echo "  the plug-in's instances were destroyed and stored their sessions ($count in all)"
}

# Ardour's own scanner, the program Ardour runs for each new VST3 bundle, indexes the bundle into
# the cache that Ardour reads plug-ins from.
LD_LIBRARY_PATH="$ardour_lib" timeout -k 5 60 "$scanner" -f "$scratch/vst3/Merlox.vst3" >"$scratch/scan.log" 2>&1 \
    || { cat "$scratch/scan.log" >&2; fail "Ardour's VST3 scanner refused the bundle"; }
cache="$(grep -l 'name="Merlox"' "$XDG_CACHE_HOME"/ardour7/vst/*.v3i 2>/dev/null || true)"
[ -n "$cache" ] || { cat "$scratch/scan.log" >&2; fail "the scanner wrote no cache entry for Merlox"; }
info="$(grep -o '<VST3Info [^>]*>' "$cache")"
for expected in 'vendor="Vantorel"' 'category="Fx|Analyzer"' 'n_inputs="2"' 'n_outputs="2"' 'n_aux_inputs="2"' \
    'n_aux_outputs="0"' 'n_midi_inputs="0"'; do
    grep -qF "$expected" <<<"$info" || fail "the scanner's entry lacks $expected: $info"
done
echo "Ardour's VST3 scanner indexed the bundle: $info"

# A new session with both formats: discovery, insertion, audio, sidechain, playback, state.
session="$scratch/session"
run_lua create-session "$scripts/create-session.lua" "$scripts" "$session" merlox-check "$scratch/vst3/Merlox.vst3"
scan_log="$XDG_CONFIG_HOME/ardour7/plugin_metadata/scan_log"
grep -q "type=\"VST3\" path=\"$scratch/vst3/Merlox.vst3\" scan-log=\"[^\"]*\" scan-result=\"0\"" "$scan_log" \
    || fail "Ardour's scan log does not list the VST3 as usable: $(grep VST3 "$scan_log" || true)"
grep -qF "Bundle: file://$scratch/lv2/Merlox.lv2/" "$scan_log" \
    || fail "Ardour found the LV2 elsewhere than in $lv2_bundle"
check_sessions_stored 2

# The saved session in a fresh process.
run_lua reopen-session "$scripts/reopen-session.lua" "$scripts" "$session" merlox-check
check_sessions_stored 4

echo "MERLOX passed Ardour's checks in $((SECONDS - start)) s"
