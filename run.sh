#!/usr/bin/env bash
# Builds MERLOX in Release, installs the VST3 into the user's plug-in folder and runs the
# command-line analyser on its demo signal.
set -euo pipefail
MERLOX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$MERLOX_ROOT/scripts/common.sh"

ensure_packages "${MERLOX_PACKAGES[@]}"
configure build
cmake --build "$MERLOX_ROOT/build" --parallel "$(jobs)" --target Merlox_VST3 merlox-analyze

bundle="$MERLOX_ROOT/build/Merlox_artefacts/Release/VST3/Merlox.vst3"
target_dir="$HOME/.vst3"
mkdir -p "$target_dir"
rm -rf "$target_dir/Merlox.vst3"
cp -R "$bundle" "$target_dir/"
echo "Installed the VST3 plug-in: $target_dir/Merlox.vst3"
echo

"$MERLOX_ROOT/build/tools/merlox-analyze" "$@"
