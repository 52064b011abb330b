# Sourced: a home of its own for Ardour ($HOME, set by the caller) holding the
# test's Lua processors and the plug-in, as Ardour finds it.
# ardour_home <Lua script folder> <bundle (.vst3 or .lv2)> [<LV2 URI>]
# Sets format (VST3 or LV2) and the LUMASPAN_* variables the Lua scripts read.
ardour_home() {
    local scripts="$1" bundle="$2"
    mkdir -p "$HOME/.config/ardour7/scripts"
    cp "$scripts"/lumaspan_test_*.lua "$HOME/.config/ardour7/scripts/"
    export LUMASPAN_SCRIPT_DIR="$scripts"
    case "$bundle" in
        *.vst3)
            format=VST3
            export LUMASPAN_PLUGIN_TYPE=VST3 LUMASPAN_PLUGIN_ID="KLV Lumaspan"
            local installed="$HOME/.vst3/KLV Lumaspan.vst3"
            mkdir -p "$HOME/.vst3"
            cp -r "$bundle" "$installed"
            # Ardour trusts the scanner's cache only when it is newer than the module;
            # the cache's time has whole seconds, so the copy is dated back.
            find "$installed" -exec touch -d '1 minute ago' {} +
            LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f "$installed" >/dev/null ;;
        *.lv2)
            # Ardour finds LV2 plug-ins through lilv by URI; no scanner, no cache.
            format=LV2
            export LUMASPAN_PLUGIN_TYPE=LV2 LUMASPAN_PLUGIN_ID="$3"
            mkdir -p "$HOME/.lv2"
            cp -r "$bundle" "$HOME/.lv2/" ;;
        *)
            echo "not a .vst3 or .lv2 bundle: $bundle"
            exit 2 ;;
    esac
}
