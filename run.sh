#!/usr/bin/env bash
# Builds MERLOX in Release, installs the VST3 and LV2 plug-ins into the user's plug-in folders
# (~/.vst3, ~/.lv2) and runs the command-line analyser on its demo signal.
set -euo pipefail
MERLOX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$MERLOX_ROOT/scripts/common.sh"

ensure_packages "${MERLOX_PACKAGES[@]}"
configure build
cmake --build "$MERLOX_ROOT/build" --parallel "$(jobs)" --target Merlox_VST3 Merlox_LV2 Merlox_Standalone merlox-analyze

# Per-user plug-in folders, where VST3 and LV2 hosts on Linux look without being told.
artefacts="$MERLOX_ROOT/build/Merlox_artefacts/Release"
install_bundle() {
    local bundle=$1 target_dir=$2 label=$3
    mkdir -p "$target_dir"
    rm -rf "${target_dir:?}/$(basename "$bundle")"
    cp -R "$bundle" "$target_dir/"
    echo "Installed the $label plug-in: $target_dir/$(basename "$bundle")"
}
install_bundle "$artefacts/VST3/Merlox.vst3" "$HOME/.vst3" VST3
install_bundle "$artefacts/LV2/Merlox.lv2" "$HOME/.lv2" LV2
echo "The standalone program: $artefacts/Standalone/Merlox"
echo

"$MERLOX_ROOT/build/tools/merlox-analyze" "$@"
