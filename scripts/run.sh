#!/usr/bin/env bash
# Builds the release plug-ins (VST3, LV2), the standalone app and the tools,
# installs them for the current user, shows what a host sees of the installed
# VST3, plays a test signal through it, and analyses a built-in demo signal
# through the engine, writing a picture of the editor. Build output goes to
# log files; the terminal gets one line per step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
source scripts/ccache-env.sh

build=build/release
logs="$PWD/$build/logs"
mkdir -p "$logs"

# step "<what>" <log name> <command...>: runs the command into its log and
# shows the log's end when it fails.
step() {
    local what="$1" log="$logs/$2.log"
    shift 2
    echo "$what (log: $log)"
    if ! "$@" >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "run.sh: failed: $what; the whole output is in $log" >&2
        exit 1
    fi
}

# Tests and benchmarks are test.sh's business: run.sh needs none of their packages.
step "Configuring" configure cmake --preset release -DLUMASPAN_BUILD_TESTS=OFF -DLUMASPAN_BUILD_BENCHMARKS=OFF
step "Building the plug-ins, the app and the tools" build \
    cmake --build --preset release --target Lumaspan_VST3 Lumaspan_LV2 Lumaspan_Standalone lumaspan_host lumaspan-analyse

# Per user, into the folders hosts scan, and the app where a desktop finds it.
artefacts="$build/Lumaspan_artefacts/Release"
vst3="$HOME/.vst3/KLV Lumaspan.vst3"
lv2="$HOME/.lv2/KLV Lumaspan.lv2"
bin="$HOME/.local/bin"
applications="$HOME/.local/share/applications"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$bin" "$applications"
rm -rf "$vst3" "$lv2"
cp -r "$artefacts/VST3/KLV Lumaspan.vst3" "$vst3"
cp -r "$artefacts/LV2/KLV Lumaspan.lv2" "$lv2"
install -m 755 "$build/bin/lumaspan" "$build/bin/lumaspan-analyse" "$bin/"
install -m 644 packaging/lumaspan.desktop "$applications/"

echo
"$build/bin/lumaspan-host" info "$vst3"
echo
"$build/bin/lumaspan-host" process "$vst3"
echo
picture="$PWD/$build/lumaspan-demo.png"
"$build/bin/lumaspan-analyse" --demo --png "$picture"

echo
echo "Installed for $(id -un):"
echo "  VST3 plug-in     $vst3"
echo "  LV2 plug-in      $lv2"
echo "  standalone app   $bin/lumaspan (menu entry: $applications/lumaspan.desktop)"
echo "  analyse tool     $bin/lumaspan-analyse"
echo "Demo picture of the editor: $picture"
