#!/usr/bin/env bash
# The VST3 in Ardour's GUI, as a user opens it: a session made headless with
# the plug-in on a track, opened in Ardour on a JACK server of its own (dummy
# driver) on a virtual display with a window manager; the mixer shown (Alt+M)
# and the plug-in's window opened by a double click on its processor. Ardour's
# window must show the editor as it draws in process, also after it is resized
# to several sizes (Ardour's VST3 host sets the editor's size itself); and the
# audition tone must end when the window is closed mid-press.
# usage: ardour-window.sh <VST3 bundle> <lumaspan-analyse> <artefact folder>
# Exits 77 (skipped) when Ardour or a tool is missing.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/real-host-session.sh"
if [ "${1:-}" != --on-display ]; then
    [ $# -eq 3 ] || { sed -n '9p' "$0"; exit 2; }
    need ardour ardour7-lua jackd jack_wait jack_lsp jack_rec xdotool xwd convert
    need_pictures
    on_display 2000x1500x24 240 "$0" "$@"
fi
shift

bundle="$1"
analyse="$2"
begin_session "$3/ardour-vst3"
started=$(date +%s)
elapsed() { echo "$(($(date +%s) - started)) s"; }

export LUMASPAN_SESSION_DIR="$work/session"
scripts="$here/ardour"
source "$scripts/ardour-home.sh"
ardour_home "$scripts" "$bundle"
timeout 120 ardour7-lua "$scripts/session-create.lua" >"$work/session-create.log" 2>&1 ||
    { echo "FAIL: could not make the session"; tail -n 20 "$work/session-create.log"; exit 1; }
echo "session made headless: $(elapsed)"

# Ardour's GUI asks for an audio system unless its settings say to start the
# last one used: JACK, whose running server it then joins.
touch "$HOME/.config/ardour7/.a7"  # not the first start: no set-up wizard
cat >"$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Extra>
    <AudioMIDISetup try-autostart-engine="1">
      <EngineStates>
        <State backend="JACK" driver="" device="" input-device="" output-device="" sample-rate="48000" buffer-size="512" n-periods="2" input-latency="0" output-latency="0" input-channels="0" output-channels="0" active="1" use-buffered-io="0" midi-option="" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML

# wait_for <grep -E pattern> <seconds> : the first window line of Ardour's that matches.
wait_for() {
    local line _
    for _ in $(seq 1 $((${2} * 2))); do
        line="$(xwininfo -root -tree 2>/dev/null | grep -F '("ardour' | grep -vE ' 10x10\+' | grep -E -- "$1" | head -n 1)"
        [ -n "$line" ] && { echo "$line"; return 0; }
        kill -0 "$ardour" 2>/dev/null || return 1
        sleep 0.5
    done
    return 1
}
fail() {
    echo "FAIL: $* ($(elapsed))"
    screenshot "$artefacts/failed.png"
    tail -n 20 "$work/ardour.log"
    exit 1
}

# Ardour 7.3's JACK client sometimes sends its port metadata requests
# interleaved on the server's socket while it loads the session; the server
# reads garbage and closes, and Ardour shows its audio-hardware error
# whatever the plug-in does (builds of any age alike). Ardour and its server
# are then started again, up to three times.
open_ardour() {
    local attempt
    for attempt in 1 2 3; do
        start_jack
        ardour -n -a "$LUMASPAN_SESSION_DIR/lumaspan.ardour" >"$work/ardour.log" 2>&1 &
        ardour=$!
        remember "$ardour"
        # The session was made on the Dummy backend: Ardour says the audio device changed.
        notice="$(wait_for '"Ardour"|has no name' 120)" || fail "Ardour showed no window"
        read -r notice_w notice_h < <(size_of "$(awk '{ print $(NF - 1) }' <<<"$notice")")
        xdotool mousemove --window "$(awk '{ print $1 }' <<<"$notice")" $((notice_w - 55)) $((notice_h - 25)) click 1
        main="$(wait_for '"lumaspan - Ardour"' 120)" || fail "Ardour's main window did not open"
        sleep 2
        if ! grep -q "JACK HALTED" "$work/ardour.log" && kill -0 "$jackd_pid" 2>/dev/null; then
            echo "Ardour's main window: $(elapsed)"
            return 0
        fi
        echo "JACK closed while Ardour loaded the session (attempt $attempt): both start again"
        { kill "$ardour" "$jackd_pid" && wait "$ardour" "$jackd_pid"; } 2>/dev/null || true
    done
    fail "JACK closed while Ardour loaded the session, three times"
}
open_ardour
main="$(awk '{ print $1 }' <<<"$main")"
sleep 2
xdotool mousemove --window "$main" 600 400
xdotool key alt+m
sleep 3
screenshot "$artefacts/mixer.png"
# The track's processors: the test source, the plug-in, the checker.
position="$(picture processor "$artefacts/mixer.png" 1)" || fail "no processor box in the mixer"
window=""
for _ in 1 2; do
    xdotool mousemove ${position% *} ${position#* } click --repeat 2 --delay 80 1
    window="$(wait_for 'KLV Lumaspan' 15)" && break
done
[ -n "$window" ] || fail "no window of the plug-in opened on a double click on its processor"
window="$(awk '{ print $1 }' <<<"$window")"
echo "the plug-in's window: $(elapsed)"
xdotool mousemove 0 0
sleep 2

failures=0
show "$window" opened || failures=$((failures + 1))
read -r _ area < <(settle "$window")
read -r area_w area_h < <(size_of "$area")
read -r window_w window_h < <(xwininfo -id "$window" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w, h }')
# Ardour's window holds its own bar (presets, bypass) above the editor.
for size in 1100x900 1400x700 900x900 600x400 1600x1160; do
    xdotool windowsize "$window" $((${size%x*} + window_w - area_w)) $((${size#*x} + window_h - area_h))
    show "$window" "$size" || failures=$((failures + 1))
done

# Closing the window mid-press: the left button held on the spectrum, the
# window closed through the window manager (Ardour only unmaps it), the button
# released elsewhere. The tone must end with the window, not play on. Ardour's
# output is recorded; the tone's start in it marks the press.
xdotool windowsize "$window" "$window_w" "$window_h"
read -r _ area < <(settle "$window")
read -r press_x press_y < <(awk -v g="$area" 'BEGIN {
    split(g, a, /[x+]/); w = a[1]; h = a[2]
    bw = w; if (h * 800 / 580 < bw) bw = h * 800 / 580; if (bw > 1200) bw = 1200
    s = bw / 800; bx = a[3] + (w - bw) / 2; by = a[4] + (h - bw * 580 / 800) / 2
    # About 1 kHz at -20 dB in the spectrum display.
    print int(bx + 485 * s), int(by + 118 * s) }')
mapfile -t outputs < <(jack_lsp | grep -E '^ardour:Master/audio_out' | head -n 2)
[ "${#outputs[@]}" -eq 2 ] || fail "Ardour's master outputs are not on the JACK server"
jack_rec -f "$work/tone.wav" -d 8 -b 32 "${outputs[@]}" >"$work/jack_rec.log" 2>&1 &
recorder=$!
remember "$recorder"
sleep 1
xdotool mousemove "$press_x" "$press_y"
sleep 0.3
xdotool mousedown 1
pressed=$(date +%s.%N)
sleep 1.5
xdotool key alt+F4
closed=$(date +%s.%N)
sleep 0.5
xdotool mousemove 5 5
xdotool mouseup 1
wait "$recorder" || true
tone="$(/usr/bin/python3 "$here/tone-track.py" "$work/tone.wav" "$(awk -v a="$pressed" -v b="$closed" 'BEGIN { print b - a }')")"
echo "$tone"
if grep -q '^no tone' <<<"$tone"; then
    echo "FAIL: no tone while the button was held on the spectrum"
    failures=$((failures + 1))
elif ! awk '/^after the close:/ { exit !($4 <= 0.3) }' <<<"$tone"; then
    echo "FAIL: the tone played on after the window closed mid-press"
    failures=$((failures + 1))
fi
[ -z "$(xwininfo -id "$window" 2>/dev/null | grep 'IsViewable')" ] ||
    echo "note: the window manager's close left the plug-in's window on the screen"

echo "done: $(elapsed)"
[ "$failures" -eq 0 ] || { echo "$failures failed; pictures in $artefacts"; exit 1; }
echo "ok: the VST3's editor in Ardour's window"
