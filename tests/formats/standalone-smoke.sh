#!/usr/bin/env bash
# standalone-smoke.sh PROGRAM [SECONDS]
#
# Starts the Standalone program on a JACK server, lets it play for a few seconds with its window
# open, then stops it with SIGINT, which a JUCE application treats as a request to quit. Passes
# when the program opened its JACK client, kept running, quit with status 0, closed its audio
# device (the wrapper then saves its audio settings) and the processor wrote the user's settings
# file when it was destroyed.
# Run it inside scripts/with-dummy-jack.sh and under an X server (xvfb-run -a).
set -euo pipefail

program=$1
seconds=${2:-3}

[ -n "${JACK_DEFAULT_SERVER:-}" ] || { echo "run this inside scripts/with-dummy-jack.sh" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "run this under an X server (xvfb-run -a)" >&2; exit 2; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/merlox-standalone.XXXXXX")"
app_pid=""
cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill -KILL "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- program output ---" >&2
    cat "$scratch/app.log" >&2 || true
    exit 1
}

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$HOME/.config"
# The standalone wrapper keeps its audio device choice in ~/.config/<name>.settings; choose the
# JACK server's system ports so that it plays through the server rather than ALSA.
cat >"$HOME/.config/Merlox.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>
  </VALUE>
</PROPERTIES>
EOF

"$program" >"$scratch/app.log" 2>&1 &
app_pid=$!

# Up to fifteen seconds for the window and the JACK client (named after the plug-in).
ports=""
for _ in $(seq 150); do
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while starting"
    ports="$(jack_lsp 2>/dev/null | grep '^Merlox:' || true)"
    [ -n "$ports" ] && break
    sleep 0.1
done
[ -n "$ports" ] || fail "the program opened no JACK client named Merlox"
echo "the standalone program registered:"
printf '  %s\n' $ports

sleep "$seconds"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended while running"

kill -INT "$app_pid"
status=""
for _ in $(seq 100); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
        status=0
        wait "$app_pid" || status=$?
        break
    fi
    sleep 0.1
done
[ -n "$status" ] || fail "the program did not quit within ten seconds of SIGINT"
app_pid=""
[ "$status" -eq 0 ] || fail "the program quit with status $status"
# The settings written above lack "shouldMuteInput": the wrapper adds it when it closes its
# audio device on the way out.
grep -q 'shouldMuteInput' "$HOME/.config/Merlox.settings" || fail "the program did not close its audio device on quitting"
grep -q 'deviceType="JACK"' "$HOME/.config/Merlox.settings" || fail "the program did not keep the JACK device"
[ -f "$XDG_CONFIG_HOME/MERLOX/MERLOX.config" ] || fail "the processor did not write the user's settings file when it was destroyed"

echo "the standalone program ran on JACK for $seconds s and quit cleanly"
