#!/usr/bin/env bash
# The standalone app on a virtual X display with a window manager and no audio
# device: its window must open showing the editor under the window manager's
# title bar (not a second one of its own), and SIGTERM must end it cleanly
# (exit status 0) within 2 s.
# usage: standalone-app.sh <lumaspan app> <png>
set -euo pipefail

app="$1"
png="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

cat >"$work/session.sh" <<'INNER'
set -u
work="$1" app="$2" png="$3"

# A home of its own: the app's settings file and device choice start fresh.
HOME="$work/home" "$app" >"$work/app.log" 2>&1 &
pid=$!

# The window is up once X knows a window of that name (JUCE names it through
# _NET_WM_NAME, which `xwininfo -name` does not read, so the tree is searched).
# "<id> "KLV Lumaspan": (...)  <w>x<h>+<x>+<y>  +<absolute x>+<absolute y>"
find_window() {
    # The app's own window carries its class hint; twm's frame around it has the
    # same name and none.
    xwininfo -root -tree 2>/dev/null | grep -F '"KLV Lumaspan": ("KLV Lumaspan"' | head -n 1 |
        sed -E 's/.* ([0-9]+x[0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+)$/\1+\2+\3/'
}
for _ in $(seq 1 100); do
    [ -n "$(find_window)" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
sleep 2  # let the window settle and the editor paint a few frames
geometry="$(find_window)"
echo "window: $geometry"
xwd -root -silent | convert xwd:- "png:$png"

started=$(date +%s%N)
kill -TERM "$pid"
status=timeout
for _ in $(seq 1 40); do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        status=$?
        break
    fi
    sleep 0.05
done
echo "exit after SIGTERM: $status in $((($(date +%s%N) - started) / 1000000)) ms"
[ "$status" = timeout ] && kill -KILL "$pid" 2>/dev/null
exit 0
INNER

output="$(VIRTUAL_SCREEN=1280x960x24 timeout 60 bash "$(dirname "$0")/../common/on-virtual-display.sh" \
    bash "$work/session.sh" "$work" "$app" "$png" 2>&1)"
echo "$output"
sed 's/^/app: /' "$work/app.log" | head -n 20

geometry="$(grep -o '^window: [0-9]*x[0-9]*+[0-9]*+[0-9]*$' <<<"$output" | cut -d' ' -f2)" ||
    { echo "FAIL: no window named \"KLV Lumaspan\" appeared"; exit 1; }
width="${geometry%%x*}"
height="${geometry#*x}"; height="${height%%+*}"
# The window manager draws the title bar; the app's window holds the menu bar
# (24 pixels) above the editor, 800 x 580 or larger at the same aspect ratio
# when the window manager resizes the window while placing it. A title bar of
# the framework's own and its 4-pixel border would show as a taller bar.
editor_width="$width"
editor_height=$((editor_width * 580 / 800))
menu=$((height - editor_height))
[ "$editor_width" -ge 800 ] && [ "$editor_width" -le 1200 ] && [ "$menu" -ge 23 ] && [ "$menu" -le 25 ] ||
    { echo "FAIL: the window is $width x $height, not the menu bar over an editor of 800 x 580 (or its aspect)"; exit 1; }
echo "ok: the window is $width x $height, the editor $editor_width x $editor_height under a menu bar of $menu"

# The editor fills the window below the menu bar: its own drawing (the dark
# metal, the glass, the text), not an empty or uniform area.
origin="${geometry#*+}"
x=${origin%+*}
y=$((${origin#*+} + height - editor_height))
read -r mean deviation < <(convert "$png" -crop "${editor_width}x$editor_height+$x+$y" +repage -colorspace gray \
    -format '%[fx:mean] %[fx:standard_deviation]\n' info:)
echo "editor area: mean $mean, standard deviation $deviation"
awk -v m="$mean" -v d="$deviation" 'BEGIN { exit !(m > 0.01 && d > 0.02) }' ||
    { echo "FAIL: the editor's area is empty or uniform"; exit 1; }

grep -q '^exit after SIGTERM: 0 in ' <<<"$output" || { echo "FAIL: the app did not exit cleanly within 2 s of SIGTERM"; exit 1; }
echo "ok: $png"
