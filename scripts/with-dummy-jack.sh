#!/usr/bin/env bash
# with-dummy-jack.sh COMMAND [ARGS...]
#
# Runs COMMAND against a private JACK server on the dummy backend: no sound card, no realtime
# scheduling, a server name of its own so that it never meets the user's JACK server or another
# test's. The server is stopped when COMMAND ends, however it ends.
#
# COMMAND sees JACK_DEFAULT_SERVER (which every JACK client uses to find the server) and
# JACK_NO_START_SERVER=1, so a client can never start a second, stray server. Its exit status is
# the script's; a server that will not start or will not stop fails the script.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/merlox-jack.XXXXXX")"
server="merlox-test-$$"
export JACK_DEFAULT_SERVER="$server"
export JACK_NO_START_SERVER=1

jackd --no-realtime --name "$server" -d dummy -r 48000 -p 512 -C 2 -P 2 >"$scratch/jackd.log" 2>&1 &
jackd_pid=$!

stop_server() {
    local status=0
    if kill -0 "$jackd_pid" 2>/dev/null; then
        kill -TERM "$jackd_pid" 2>/dev/null || true
        # jackd closes its clients before it leaves; give it five seconds, then insist.
        for _ in $(seq 50); do
            kill -0 "$jackd_pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$jackd_pid" 2>/dev/null; then
            echo "jackd did not stop on SIGTERM; killing it" >&2
            kill -KILL "$jackd_pid" 2>/dev/null || true
            status=1
        fi
    fi
    wait "$jackd_pid" 2>/dev/null || true
    rm -rf "$scratch"
    return "$status"
}

if ! jack_wait --server "$server" --wait --timeout 10 >/dev/null 2>&1; then
    echo "the dummy JACK server did not come up:" >&2
    cat "$scratch/jackd.log" >&2
    stop_server || true
    exit 1
fi

status=0
"$@" || status=$?
stop_server || status=$((status == 0 ? 1 : status))
exit "$status"
