#!/usr/bin/env bash
# The standalone app's window on a virtual desktop that says how much to scale
# in one of the ways Linux desktops say it; the window's size is what counts.
# usage: standalone-scale.sh <desktop> <lumaspan app> <artefact folder>
# desktops:
#   plain      nothing says to scale: the editor at 1x (800 x 604 with the menu bar)
#   xsettings  XSETTINGS Gdk/WindowScalingFactor 2 (GNOME), through xsettingsd
#   xft-dpi    Xft.dpi: 192 in the root window's X resources (KDE and others)
#   gdk-scale  GDK_SCALE=2 in the environment
# Exits 77 (skipped) when a tool is missing.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/real-host-session.sh"
if [ "${1:-}" != --on-display ]; then
    [ $# -eq 3 ] || { sed -n '2,4p' "$0"; exit 2; }
    need xrdb xprop xdpyinfo xsettingsd xwd convert
    on_display 2000x1500x24 60 "$0" "$@"
fi
shift

desktop="$1"
app="$2"
begin_session "$3"

set_work_area
expected=1600x1208
case "$desktop" in
    plain) expected=800x604 ;;
    xsettings)
        echo "Gdk/WindowScalingFactor 2" >"$work/xsettingsd.conf"
        xsettingsd -c "$work/xsettingsd.conf" >"$work/xsettingsd.log" 2>&1 &
        remember $!
        sleep 0.5 ;;
    xft-dpi) echo "Xft.dpi: 192" | xrdb -nocpp -merge ;;
    gdk-scale) export GDK_SCALE=2 ;;
    *) echo "unknown desktop: $desktop"; exit 2 ;;
esac

# app_window_size : starts the app, prints its window's size once the window
# manager has placed it and it has kept its size for a second, ends the app.
app_window_size() {
    "$app" >"$work/app.log" 2>&1 &
    local pid=$! size="" now _
    # The app's own window carries its class hint; twm's frame has the same name and none.
    local line='"KLV Lumaspan": ("KLV Lumaspan"'
    wait_for_window "$line" "$pid" || { echo "none"; kill "$pid" 2>/dev/null; return; }
    for _ in $(seq 1 10); do
        sleep 0.5
        now="$(xwininfo -root -tree | grep -F -- "$line" | head -n 1 | awk '{ print $(NF - 1) }')"
        [ "${now%%+*}" = "$size" ] && break
        size="${now%%+*}"
    done
    screenshot "$artefacts/standalone-$desktop.png"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "$size"
}

# Now and then, on a busy machine, the window comes out about 5 % larger at the
# same aspect ratio as the window manager places it: a second start tells
# that from the app's own size.
size="$(app_window_size)"
echo "$desktop: the app's window is $size"
if [ "$size" != "$expected" ]; then
    size="$(app_window_size)"
    echo "$desktop: started again, the app's window is $size"
fi
[ "$size" != none ] || { echo "FAIL: the app opened no window"; cat "$work/app.log"; exit 1; }
[ "$size" = "$expected" ] || { echo "FAIL: the app's window is $size, not $expected"; exit 1; }
echo "ok: $expected"
