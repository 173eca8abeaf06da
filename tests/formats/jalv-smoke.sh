#!/usr/bin/env bash
# jalv-smoke.sh URI [SECONDS]
#
# Runs the LV2 plug-in in Debian's jalv, a real-time JACK host, for a few seconds with its ports
# wired to the server's capture and playback ports, then asks jalv to quit as a user's Ctrl+C
# would. Passes when jalv found the plug-in through LV2_PATH, kept running, quit with status 0
# and the plug-in's processor was destroyed (it writes the user's settings file when it goes).
# Run it inside scripts/with-dummy-jack.sh.
set -euo pipefail

uri=$1
seconds=${2:-3}
client="merlox-jalv-$$"

[ -n "${JACK_DEFAULT_SERVER:-}" ] || { echo "run this inside scripts/with-dummy-jack.sh" >&2; exit 2; }
[ -n "${LV2_PATH:-}" ] || { echo "LV2_PATH must name the folder holding Merlox.lv2" >&2; exit 2; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/merlox-jalv.XXXXXX")"
jalv_pid=""
cleanup() {
    if [ -n "$jalv_pid" ] && kill -0 "$jalv_pid" 2>/dev/null; then
        kill -KILL "$jalv_pid" 2>/dev/null || true
        wait "$jalv_pid" 2>/dev/null || true
    fi
    exec 3>&- 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- jalv output ---" >&2
    cat "$scratch/jalv.log" >&2 || true
    exit 1
}

# The plug-in keeps its settings under the user's home: give it one of its own.
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$HOME"

# jalv's console reads commands from standard input and quits at its end; a FIFO that this script
# holds open keeps it running without a terminal.
mkfifo "$scratch/stdin"
exec 3<>"$scratch/stdin"
jalv -x -n "$client" "$uri" <"$scratch/stdin" >"$scratch/jalv.log" 2>&1 &
jalv_pid=$!

# Up to ten seconds for jalv to load the plug-in and register its ports.
ports=""
for _ in $(seq 100); do
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv ended while loading the plug-in"
    ports="$(jack_lsp 2>/dev/null | grep "^$client:" || true)"
    [ "$(printf '%s\n' "$ports" | grep -c .)" -ge 6 ] && break
    sleep 0.1
done
echo "jalv registered:"
printf '  %s\n' $ports

# Two main inputs, two sidechain inputs and two outputs: the stereo buses Mix A, Mix B, Output.
[ "$(printf '%s\n' "$ports" | grep -c .)" -ge 6 ] || fail "expected at least six audio ports, got: $ports"
# ports_with DIRECTION: the client's ports of that direction. jack_lsp fails now and then when the
# machine is busy (its own connection to the server times out), so a short or empty answer is
# asked again, within a few seconds, before it counts as the plug-in's.
ports_with() {
    jack_lsp -p 2>/dev/null | awk -v c="$client:" -v d="properties: $1" \
        '$1 ~ "^"c {p=$1} $0 ~ d && p {print p} {if ($1 !~ "^"c) p=""}' || true
}
for _ in $(seq 30); do
    in_ports="$(ports_with input)"
    out_ports="$(ports_with output)"
    [ "$(wc -w <<<"$in_ports")" -eq 4 ] && [ "$(wc -w <<<"$out_ports")" -eq 2 ] && break
    sleep 0.1
done

[ "$(wc -w <<<"$in_ports")" -eq 4 ] || fail "expected four audio inputs (Mix A, Mix B), got: $in_ports"
[ "$(wc -w <<<"$out_ports")" -eq 2 ] || fail "expected two audio outputs, got: $out_ports"

# Feed the plug-in from the server's capture ports and play its outputs, as a user would.
i=0
for port in $in_ports; do
    i=$((i % 2 + 1))
    jack_connect "system:capture_$i" "$port" || fail "could not connect system:capture_$i to $port"
done
i=0
for port in $out_ports; do
    i=$((i % 2 + 1))
    jack_connect "$port" "system:playback_$i" || fail "could not connect $port to system:playback_$i"
done

connections="$(jack_lsp -c "$client" 2>/dev/null | grep -c '^ ' || true)"
[ "$connections" -eq 6 ] || fail "expected six connections to the plug-in's ports, found $connections"

sleep "$seconds"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv ended while running"

# Ctrl+C: jalv deactivates and frees the plug-in, then closes its JACK client.
kill -INT "$jalv_pid"
status=""
for _ in $(seq 100); do
    if ! kill -0 "$jalv_pid" 2>/dev/null; then
        status=0
        wait "$jalv_pid" || status=$?
        break
    fi
    sleep 0.1
done
[ -n "$status" ] || fail "jalv did not quit within ten seconds of SIGINT"
jalv_pid=""
[ "$status" -eq 0 ] || fail "jalv quit with status $status"
if grep -qiE "segmentation|assert|abort|core dumped" "$scratch/jalv.log"; then
    fail "jalv reported a crash"
fi
[ -f "$XDG_CONFIG_HOME/MERLOX/MERLOX.config" ] || fail "the plug-in did not write its settings file when it was destroyed"

echo "jalv ran $uri for $seconds s and quit cleanly"
