#!/usr/bin/env bash
# A real DAW session in headless Ardour (Dummy backend): the plug-in on a
# stereo track must pass the audio unchanged, save its state into the session,
# and get a changed state back when the session is reopened in a second process.
# usage: ardour-session.sh <bundle (.vst3 or .lv2)> [<LV2 URI>]
set -euo pipefail

bundle="$1"
scripts="$(cd "$(dirname "$0")/ardour" && pwd)"
source "$(dirname "$0")/juce-base64.sh"
work="$(mktemp -d)"
trap '[ -n "${LUMASPAN_KEEP:-}" ] || rm -rf "$work"' EXIT

export HOME="$work/home"
export LUMASPAN_SESSION_DIR="$work/session"
source "$scripts/ardour-home.sh"
ardour_home "$scripts" "$@"
session="$LUMASPAN_SESSION_DIR/lumaspan.ardour"
default_attributes='measureMode="0" weighting="3" smoothing="1" responseMs="1"'
changed_attributes='measureMode="1" weighting="0" smoothing="3" responseMs="2"'
default_xml="<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KLALumaspanState $default_attributes/>"
changed_xml="<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KLALumaspanState $changed_attributes/>"

# Where the plug-in's saved state lives and how it is written there: VST3 in
# the session file as a base64 .vstpreset chunk; LV2 in the state.ttl of the
# state folder the session file names (Ardour keeps the previous folder when
# the plug-in saves the same state again), as the framework's own base-64.
state_file() {
    if [ "$format" = VST3 ]; then
        echo "$1"
    else
        local folder
        folder="$(grep -o '<lv2 [^>]*state-dir="[^"]*"' "$1" | sed 's/.*state-dir="//; s/"$//')"
        [ -n "$folder" ] || { echo "FAIL: $(basename "$1") names no LV2 state folder" >&2; exit 1; }
        echo "$LUMASPAN_SESSION_DIR"/plugins/*/"$folder"/state.ttl
    fi
}

saved_state() {
    if [ "$format" = VST3 ]; then
        grep -o '<chunk>[^<]*</chunk>' "$1" | sed 's/<[/]*chunk>//g' | base64 -d
    else
        grep -o '"[0-9]*\.[.A-Za-z0-9+]*"' "$1" | tr -d '"' | while read -r value; do juce_base64_decode "$value"; done
    fi
}

expect_state() {
    local file="$1" attributes="$2"
    [ -f "$file" ] || { echo "FAIL: no state file $file"; exit 1; }
    if saved_state "$file" | grep -aqF -- "<KLALumaspanState $attributes/>"; then
        echo "ok: $(basename "$file") holds the state $attributes"
    else
        echo "FAIL: $(basename "$file") lacks the state $attributes; it holds:"
        saved_state "$file" | tr '\0' '\n' | grep -a KLALumaspanState || true
        exit 1
    fi
}

# Changes the state in the project, as another host or a preset recall would.
change_state() {
    local file="$1"
    if [ "$format" = VST3 ]; then
        # The changed block has the same length, so the chunk's offsets stay valid.
        local old_chunk new_chunk
        old_chunk="$(grep -o '<chunk>[^<]*</chunk>' "$file" | sed 's/<[/]*chunk>//g')"
        new_chunk="$(base64 -d <<<"$old_chunk" | LC_ALL=C sed "s/$default_attributes/$changed_attributes/" | base64 -w0)"
        [ "$new_chunk" != "$old_chunk" ] || { echo "FAIL: could not change the saved state"; exit 1; }
        sed -i "s|<chunk>$old_chunk</chunk>|<chunk>$new_chunk</chunk>|" "$file"
    else
        local old_value new_value
        old_value="$(state_block "$default_xml" | juce_base64_encode)"
        new_value="$(state_block "$changed_xml" | juce_base64_encode)"
        grep -qF "\"$old_value\"" "$file" || { echo "FAIL: $file lacks the default block"; exit 1; }
        sed -i "s|\"$old_value\"|\"$new_value\"|" "$file"
    fi
}

echo "== first process: create the session, add the $format plug-in, roll, save"
timeout 120 ardour7-lua "$scripts/session-create.lua"
expect_state "$(state_file "$session")" "$default_attributes"

change_state "$(state_file "$session")"
expect_state "$(state_file "$session")" "$changed_attributes"

echo "== second process: reopen the session, roll, save a new snapshot"
timeout 120 ardour7-lua "$scripts/session-reload.lua"
expect_state "$(state_file "$LUMASPAN_SESSION_DIR/reloaded.ardour")" "$changed_attributes"
echo "ok: the $format plug-in runs in Ardour, passes the audio unchanged and its state survives reopening"
