#!/usr/bin/env bash
# Runs a test executable on its own virtual X display with a window manager
# (the framework's windows need one: without it X reports a fatal BadAtom).
# usage: on-virtual-display.sh <executable> [arguments...]
# VIRTUAL_SCREEN sets the screen (default 1600x1200x24). Inside, DISPLAY names
# the display; twm closes the window under the pointer on Alt+F4.
# Exits 77 (skipped) when Xvfb or twm is missing.
set -euo pipefail

for tool in Xvfb twm xdpyinfo; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work="$(mktemp -d)"
server=""
wm=""
cleanup() {
    [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# twm's default fonts are not installed everywhere; "fixed" always is.
cat >"$work/twmrc" <<'TWMRC'
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
RandomPlacement
"F4" = m : window|title|frame : f.delete
TWMRC

# Each test takes a free display number of its own from :100 up, so tests
# running side by side never share one. Numbers below are left alone: the
# framework connects to :0 when DISPLAY is unset, and a headless test running
# beside this one must not find (and then lose) a server there. Xvfb's lock
# file settles a race for a number; the loser tries the next one. -noreset
# keeps root-window properties (X resources, desktop settings) when a client
# leaves.
display=""
first=$((100 + RANDOM % 400))
for offset in $(seq 0 99); do
    n=$((first + offset))
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -noreset -nolisten tcp -screen 0 "${VIRTUAL_SCREEN:-1600x1200x24}" \
        2>"$work/server.log" &
    server=$!
    ready=""
    for _ in $(seq 1 100); do
        kill -0 "$server" 2>/dev/null || break
        if xdpyinfo -display ":$n" >/dev/null 2>&1; then ready=yes; break; fi
        sleep 0.1
    done
    if [ -n "$ready" ]; then
        display=":$n"
        break
    fi
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
done
[ -n "$display" ] || { echo "Xvfb did not start:"; cat "$work/server.log"; exit 1; }
export DISPLAY="$display"

LC_ALL=C twm -f "$work/twmrc" >/dev/null 2>&1 &
wm=$!
sleep 1

status=0
"$@" || status=$?
exit "$status"
