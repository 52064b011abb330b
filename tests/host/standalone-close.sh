#!/usr/bin/env bash
# The standalone app closed while the audition tone sounds, its output
# recorded from a JACK server of its own (dummy driver): the left button held
# on the spectrum, then the app closed one way, then the button released. The
# tone must fade out before the device stops: no step of the recording at the
# tone's end larger than the tone's own largest step (a cut tone steps by up
# to its whole amplitude), and the app ends with status 0.
# usage: standalone-close.sh <way> <lumaspan app> <artefact folder>
# ways:
#   close-button  the window manager's close (twm's delete, Alt+F4)
#   sigterm       SIGTERM, as a session manager or systemd ends it
#   menu          the menu's Quit through its shortcut, Ctrl+Q (the pointer
#                 is busy holding the tone); then, with no tone, the menu
#                 opened with the mouse: Options > Audio/MIDI Settings...
#                 opens the settings window, Options > Quit ends the app
# Exits 77 (skipped) when a tool is missing.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/real-host-session.sh"
if [ "${1:-}" != --on-display ]; then
    [ $# -eq 3 ] || { sed -n '2,16p' "$0"; exit 2; }
    need jackd jack_wait jack_lsp jack_rec xdotool xwininfo
    need_pictures
    on_display 1280x960x24 120 "$0" "$@"
fi
shift

way="$1"
app="$2"
begin_session "$3/standalone-close-$way"
start_jack
app_on_jack

# start_app : starts the app and waits for its window and its JACK ports;
# sets pid and the window's absolute x, y, width and height.
start_app() {
    "$app" >"$work/app.log" 2>&1 &
    pid=$!
    remember "$pid"
    wait_for_window "$app_line" "$pid" || { echo "FAIL: the app opened no window"; cat "$work/app.log"; exit 1; }
    for _ in $(seq 1 100); do
        jack_lsp | grep -q '^KLV Lumaspan:out_1$' && break
        sleep 0.1
    done
    jack_lsp | grep -q '^KLV Lumaspan:out_1$' ||
        { echo "FAIL: the app has no JACK output:"; jack_lsp; cat "$work/app.log"; exit 1; }
    sleep 1.5  # placed by the window manager, painting
    read -r x y width height < <(xwininfo -id "$(top_window "$app_line")" | awk '
        /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print x, y, w, h }')
}

# wait_for_exit <seconds> : sets status to the app's exit status, or "timeout".
wait_for_exit() {
    local _
    status=timeout
    for _ in $(seq 1 $(($1 * 20))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            status=0
            wait "$pid" || status=$?
            return
        fi
        sleep 0.05
    done
}

start_app
echo "app window: ${width}x$height+$x+$y"
jack_rec -f "$work/output.wav" -d 6 -b 16 'KLV Lumaspan:out_1' >"$work/rec.log" 2>&1 &
recorder=$!
remember "$recorder"
sleep 0.5
# In the spectrum display near its top, at "1K": about 1 kHz at -13 dB.
xdotool mousemove $((x + width * 60 / 100)) $((y + height * 20 / 100))
sleep 0.3
xdotool mousedown 1
sleep 1.5
case "$way" in
    close-button) xdotool key alt+F4 ;;
    sigterm) kill -TERM "$pid" ;;
    menu) xdotool key ctrl+q ;;
    *) echo "unknown way: $way"; exit 2 ;;
esac
wait_for_exit 5
xdotool mouseup 1
echo "app after the close ($way) with the tone held: exit $status"
wait "$recorder" 2>/dev/null || true
cp "$work/output.wav" "$artefacts/output.wav"

failures=0
[ "$status" = 0 ] || { echo "FAIL: the app did not end with status 0"; cat "$work/app.log"; failures=$((failures + 1)); }
/usr/bin/python3 - "$work/output.wav" <<'PY' || failures=$((failures + 1))
import sys, wave
import numpy as np
w = wave.open(sys.argv[1])
x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float) / 32768.0
rate = w.getframerate()
sounding = np.nonzero(np.abs(x) > 0)[0]
if len(sounding) < rate // 5:
    print("FAIL: no tone in the recording (%d samples sound)" % len(sounding))
    sys.exit(1)
start, end = sounding[0], sounding[-1]
# The tone's own largest step from its steady amplitude and frequency (medians,
# so that a late block of a loaded machine does not count as the tone), and
# the largest step of its last 50 ms into the silence after it.
steady = x[start + rate // 20:end - rate // 20]
ms = rate // 1000
amplitude = np.median([np.abs(steady[i:i + 2 * ms]).max() for i in range(0, len(steady) - 2 * ms, 2 * ms)])
crossings = np.nonzero(np.diff(np.signbit(steady)))[0]
frequency = rate / (2 * np.median(np.diff(crossings)))
own = 2 * amplitude * np.sin(np.pi * frequency / rate)
last = np.abs(np.diff(x[end - rate // 20:end + 2])).max()
print("tone %.2f s at %.0f Hz, amplitude %.3f: own largest step %.4f, largest step at its end %.4f, ratio %.2f"
      % ((end - start) / rate, frequency, amplitude, own, last, last / own))
if last > 1.1 * own:
    print("FAIL: the tone was cut, not faded out")
    sys.exit(1)
PY

if [ "$way" = menu ] && [ "$failures" = 0 ]; then
    # The menu with the mouse, no tone: the device settings window, then Quit.
    start_app
    xdotool mousemove $((x + 20)) $((y + 12))
    sleep 0.5
    xdotool click 1
    sleep 0.7
    xdotool key Down Return
    for _ in $(seq 1 50); do
        [ -n "$(top_window '"Audio/MIDI Settings"')" ] && break
        sleep 0.1
    done
    screenshot "$artefacts/settings.png"
    if [ -n "$(top_window '"Audio/MIDI Settings"')" ]; then
        echo "ok: Options > Audio/MIDI Settings... opened the settings window"
    else
        echo "FAIL: Options > Audio/MIDI Settings... opened no settings window"
        failures=$((failures + 1))
    fi
    # Escape closes the settings window; with twm the keys go where the pointer is.
    dialog="$(top_window '"Audio/MIDI Settings"')"
    if [ -n "$dialog" ]; then
        read -r dx dy < <(xwininfo -id "$dialog" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF } END { print x, y }')
        xdotool mousemove $((dx + 20)) $((dy + 20))
        sleep 0.3
        xdotool key Escape
        sleep 0.5
    fi
    xdotool mousemove $((x + 20)) $((y + 12))
    sleep 0.5
    xdotool click 1
    sleep 0.7
    xdotool key Up Return
    wait_for_exit 5
    echo "app after Options > Quit: exit $status"
    [ "$status" = 0 ] || { echo "FAIL: Options > Quit did not end the app with status 0"; failures=$((failures + 1)); }
fi

[ "$failures" = 0 ] || exit 1
echo "ok: $way"
