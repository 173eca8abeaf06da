# Shared by run.sh and test.sh: system packages, and the build settings both use.

MERLOX_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
    # The Debian package's dependency scan needs file(1); https routes need the CA certificates.
    file ca-certificates
    juce-modules-source
    libgtest-dev libbenchmark-dev libebur128-dev nlohmann-json3-dev libcurl4-openssl-dev
    # Audio files beyond JUCE's own readers: MP3 and Opus.
    libmpg123-dev libopusfile-dev
    # The assistant's tests: a stand-in engine server in Python, a throw-away certificate.
    python3 openssl
    xvfb xauth xdotool libx11-dev
    libsecret-1-dev libglib2.0-dev dbus-daemon dbus-bin gnome-keyring
    # LV2 and JACK hosts for the format tests; jackd2's question about realtime priority takes
    # its default (no) in the non-interactive install below. Ardour runs headless in ardour7-lua.
    liblilv-dev lv2-dev libsndfile1-dev lilv-utils jalv jackd2 libjack-jackd2-dev ardour
    # The Windows cross-build (MinGW-w64, GoogleTest from its sources) and Wine to run its tests.
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64
)

# Installs whatever is missing (as root), or prints the exact command and stops.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    if [ "$(id -u)" -ne 0 ]; then
        echo "These packages are missing; install them first:" >&2
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# ccache hits on JUCE's sources only when __DATE__/__TIME__ are ignored; the base directory
# lets a fresh clone in another folder hit the same cache.
export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$MERLOX_ROOT"

# configure DIR [cmake options...]
configure() {
    local dir=$1
    shift
    cmake -S "$MERLOX_ROOT" -B "$MERLOX_ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

jobs() { nproc 2>/dev/null || echo 2; }
