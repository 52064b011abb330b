# Helpers for the tests that open the plug-in in real hosts' own windows on a
# virtual display (tests/common/on-virtual-display.sh). Sourced. A test script
# checks its tools, calls on_display, which runs it again on a display of its
# own with --on-display first, and there calls begin_session.

started_pids=()

# need <command...> : skips the test (exit 77) when one is missing.
need() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
    done
}

need_pictures() {
    /usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null || { echo "skipped: python3-numpy or python3-pil is missing"; exit 77; }
}

# on_display <screen WxHxD> <seconds> <script> <arguments...>
on_display() {
    local screen="$1" seconds="$2" script="$3"
    shift 3
    VIRTUAL_SCREEN="$screen" exec timeout "$seconds" \
        bash "$(dirname "${BASH_SOURCE[0]}")/../common/on-virtual-display.sh" bash "$script" --on-display "$@"
}

# begin_session <artefact folder> : sets artefacts, a temporary work folder
# and an empty home in it; ends what the test started and removes the folder
# on exit.
begin_session() {
    artefacts="$1"
    mkdir -p "$artefacts"
    work="$(mktemp -d)"
    trap 'stop_started; rm -rf "$work"' EXIT
    export HOME="$work/home"
    mkdir -p "$HOME"
}

# Debian's own Python: the one with numpy and PIL (a pyenv may shadow it).
picture() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/window-picture.py" "$@"; }

remember() { started_pids+=("$1"); }

# Ends what this test started, newest first, and reaps it.
stop_started() {
    local i
    for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
        { kill "${started_pids[i]}" && wait "${started_pids[i]}"; } 2>/dev/null || true
    done
    started_pids=()
    return 0
}

# A JACK server of its own on the dummy driver (no sound card), under a name of
# its own so tests running side by side never share one. A client late by up
# to 10 s on a busy machine is waited for, not thrown out.
start_jack() {
    export JACK_DEFAULT_SERVER="lumaspan-test-$$"
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -t 10000 -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    remember $jackd_pid
    timeout 10 jack_wait -w -t 10 >/dev/null 2>&1 || { echo "FAIL: jackd did not start:"; cat "$work/jackd.log"; exit 1; }
}

# The framework reads the desktop's scale only when a window manager has set
# the work area (twm does not): set it as a desktop's window manager would.
set_work_area() {
    local w h
    read -r w h < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, $w, $h"
}

# top_window <grep -F text> : the id of the first window whose line in the
# window tree holds the text ("name": ("instance" "class")).
top_window() { xwininfo -root -tree 2>/dev/null | grep -F -- "$1" | head -n 1 | awk '{ print $1 }'; }

# wait_for_window <text> <pid> : waits up to 10 s while the process lives.
wait_for_window() {
    local _
    for _ in $(seq 1 100); do
        [ -n "$(top_window "$1")" ] && return 0
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# embedded_window <window id> : "<editor WxH+X+Y> <area WxH+X+Y>": the deepest
# window inside the given one (the plug-in's editor) and its parent (the area
# the host gives it), at absolute positions.
embedded_window() {
    xwininfo -id "$1" -tree 2>/dev/null | awk '
        $1 ~ /^0x/ {
            split($(NF - 1), g, /[x+]/); split($NF, a, "+")
            d = match($0, /[^ ]/); here = g[1] "x" g[2] "+" a[2] "+" a[3]
            if (g[1] > 1 && g[2] > 1 && d > depth && (d - 3) in recent) { depth = d; best = here " " recent[d - 3] }
            recent[d] = here
        }
        END { print best }'
}

# size_of <WxH+X+Y> : "W H"
size_of() { local g="${1%%+*}"; echo "${g%x*} ${g#*x}"; }

screenshot() { xwd -root -silent | convert xwd:- "png:$1"; }

# settle <window id> : waits until the editor's area in the host's window stops
# changing size; prints "<editor> <area>".
settle() {
    local last="" now _
    for _ in $(seq 1 30); do
        now="$(embedded_window "$1")"
        [ -n "$now" ] && [ "$now" = "$last" ] && break
        last="$now"
        sleep 0.2
    done
    sleep 0.5  # a few frames of the editor at its new size
    echo "$now"
}

# show <window id> <name> : checks the content in the area the host gives the
# editor against the in-process rendering of the editor at the area's size
# (lumaspan-analyse in $analyse, reading a second of silence: the spectrum, the
# scope and the read-outs differ from the host's anyway and are not compared).
# Saves the screenshot and the reference in $artefacts.
show() {
    local name="$2" editor area width height
    read -r editor area < <(settle "$1")
    [ -n "$area" ] || { echo "FAIL: no embedded editor window in the host's window"; return 1; }
    read -r width height < <(size_of "$area")
    echo "$name: the host gives the editor $area; the editor's window is $editor"
    screenshot "$artefacts/$name.png"
    [ -f "$work/silence.wav" ] || /usr/bin/python3 -c 'import sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(bytes(4 * 48000)); w.close()' "$work/silence.wav"
    # The reference holds the same content box at the same fraction of a pixel:
    # the area less whole pixels of margin on both sides, so that it stays
    # within the editor's largest layout, which lumaspan-analyse draws unscaled.
    local size
    size="$(awk -v w="$width" -v h="$height" 'BEGIN {
        bw = w; if (h * 800 / 580 < bw) bw = h * 800 / 580; if (bw > 1200) bw = 1200
        print w - 2 * int((w - bw) / 2) "x" h - 2 * int((h - bw * 580 / 800) / 2) }')"
    "$analyse" -q --png "$artefacts/$name-reference.png" --size "$size" "$work/silence.wav" >/dev/null
    picture content "$artefacts/$name.png" "$area" "$artefacts/$name-reference.png"
}

# app_on_jack : the standalone app's settings in $HOME name the JACK server's
# system ports as its device (the framework's default is ALSA, absent here).
app_on_jack() {
    mkdir -p "$HOME/.config/lumaspan"
    cat >"$HOME/.config/lumaspan/lumaspan.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>
  </VALUE>
</PROPERTIES>
XML
}

# The app's own window carries its class hint; the window manager's frame
# around it has the same name and none.
app_line='"KLV Lumaspan": ("KLV Lumaspan"'
