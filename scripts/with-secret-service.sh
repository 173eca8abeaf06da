#!/usr/bin/env bash
# with-secret-service.sh COMMAND [ARGS...]
#
# Runs COMMAND inside a private D-Bus session bus that carries a real Secret Service
# (gnome-keyring-daemon) whose login keyring is unlocked with a throw-away password. The
# keyring's files live in a temporary folder that is removed afterwards, so nothing of the
# user's own session bus or keyring is touched. DISPLAY and WAYLAND_DISPLAY are unset so that no
# prompt can ever wait for a person.
#
# COMMAND sees MERLOX_TEST_KEYRING_PASSWORD (the throw-away password, so tests can unlock the
# keyring again after locking it). Its exit status is the script's.
set -euo pipefail

if [ "${1:-}" != "--inside-private-bus" ]; then
    [ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/merlox-secret-service.XXXXXX")"
    trap 'rm -rf "$scratch"' EXIT
    status=0
    dbus-run-session -- "$0" --inside-private-bus "$scratch" "$@" || status=$?
    exit "$status"
fi

shift
scratch=$1
shift

mkdir -p "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
unset DISPLAY WAYLAND_DISPLAY
export MERLOX_TEST_KEYRING_PASSWORD="merlox-test-keyring-$$"

# --unlock reads the password from standard input up to its end, then creates (or unlocks) the
# login keyring with it. $! is the daemon itself, the last command of the pipeline.
printf '%s' "$MERLOX_TEST_KEYRING_PASSWORD" \
    | gnome-keyring-daemon --foreground --unlock --components=secrets >"$scratch/daemon.log" 2>&1 &
daemon_pid=$!

stop_daemon() {
    kill "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
}
trap stop_daemon EXIT

name_has_owner() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}

# The daemon claims org.freedesktop.secrets once its keyring is ready; give it ten seconds.
for _ in $(seq 100); do
    name_has_owner org.freedesktop.secrets && break
    if ! kill -0 "$daemon_pid" 2>/dev/null; then
        echo "gnome-keyring-daemon ended before claiming org.freedesktop.secrets:" >&2
        cat "$scratch/daemon.log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! name_has_owner org.freedesktop.secrets; then
    echo "gnome-keyring-daemon did not claim org.freedesktop.secrets in time:" >&2
    cat "$scratch/daemon.log" >&2
    exit 1
fi

status=0
"$@" || status=$?
exit "$status"
