#!/usr/bin/env bash
# The Windows stage of test.sh: cross-builds every format and merlox-analyze for 64-bit Windows
# with MinGW-w64 against the vendored JUCE (build-windows), then, under Wine on a virtual X
# display (Wine makes windows even for console programs), runs every test program built there,
# and compares merlox-analyze.exe with the Linux build (build/tools/merlox-analyze).
set -euo pipefail
MERLOX_ROOT="${MERLOX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
source "$MERLOX_ROOT/scripts/common.sh"

dir="$MERLOX_ROOT/build-windows"
wine_loader=/usr/lib/wine/wine64
[ -x "$wine_loader" ] || wine_loader=$(command -v wine64 || command -v wine)

# A prefix of the build's own (so its Credential Manager and settings are throw-away), ended
# with the stage: its wineserver, the launcher and the virtual display.
export WINEPREFIX="$dir/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer dialogs
mkdir -p "$WINEPREFIX"
launcher_pid=
cleanup() {
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

configure build-windows \
    -DCMAKE_TOOLCHAIN_FILE="$MERLOX_ROOT/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DMERLOX_JUCE_DIR="$MERLOX_ROOT/third_party/juce-7.0.5" \
    -DMERLOX_BUILD_BENCHMARKS=OFF
# The build's default target holds the formats, merlox-analyze and the test programs that the
# Windows build has (tests/CMakeLists.txt leaves out the ones that cannot run under Wine).
cmake --build "$dir" --parallel "$(jobs)"
for artefact in Merlox_artefacts/Release/VST3/Merlox.vst3/Contents/x86_64-win/Merlox.vst3 \
                Merlox_artefacts/Release/LV2/Merlox.lv2/libMerlox.dll \
                Merlox_artefacts/Release/LV2/Merlox.lv2/manifest.ttl \
                Merlox_artefacts/Release/Standalone/Merlox.exe \
                tools/merlox-analyze.exe; do
    [ -s "$dir/$artefact" ] || { echo "Not built: $dir/$artefact" >&2; exit 1; }
done
# No MinGW runtime DLL may be needed beside the plug-in.
if x86_64-w64-mingw32-objdump -p "$dir/Merlox_artefacts/Release/VST3/Merlox.vst3/Contents/x86_64-win/Merlox.vst3" \
    | grep -iE "DLL Name: (libstdc|libgcc|libwinpthread)"; then
    echo "The VST3 needs MinGW's runtime DLLs" >&2
    exit 1
fi

# The Linux build of merlox-analyze, from the same sources, for the comparison below.
[ -f "$MERLOX_ROOT/build/build.ninja" ] || configure build
cmake --build "$MERLOX_ROOT/build" --parallel "$(jobs)" --target merlox-analyze

# The stand-in engine servers run here, on Linux; the tests ask the launcher for them.
coproc LAUNCHER { exec python3 "$MERLOX_ROOT/tests/diagnostics/engine_test_server_launcher.py"; }
launcher_pid=$LAUNCHER_PID
read -r launcher_port <&"${LAUNCHER[0]}"
export MERLOX_ENGINE_TEST_LAUNCHER="$launcher_port"

# One virtual display and one running wineserver for the whole stage.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -s "$dir" "$wine_loader" "$MERLOX_ROOT" <<'INNER'
set -euo pipefail
dir=$1 wine_loader=$2 root=$3
wineserver -p 2>/dev/null </dev/null >/dev/null
"$wine_loader" wineboot -i >/dev/null 2>&1 || true

missing=$(ctest --test-dir "$dir" -N | sed -n 's/^ *Test *#[0-9]*: \(.*\)_NOT_BUILT$/  \1/p')
if [ -n "$missing" ]; then
    echo "These test programs were not built in $dir:" >&2
    echo "$missing" >&2
    exit 1
fi
# Left out under Wine, each for a reason of Wine's or of the MinGW build's, not of MERLOX:
#   KeptBackdrop.GenreCentreViewAndScaleChangesPaintAsAFreshPaint: text drawn through Wine's
#     fonts at twice the size differs by two levels in one pixel between the kept and the fresh
#     paint (the Linux build runs it).
left_out='^KeptBackdrop\.GenreCentreViewAndScaleChangesPaintAsAFreshPaint$'
echo "Left out under Wine: $left_out"
ctest --test-dir "$dir" --no-tests=error --output-on-failure --parallel "$(nproc)" -E "$left_out"

linux_analyze="$root/build/tools/merlox-analyze"
python3 "$root/tests/windows/compare_analyze.py" "$linux_analyze" "$dir/tools/merlox-analyze.exe" "$wine_loader" "$dir"
INNER
