#!/usr/bin/env bash
# Runs a test executable on its own virtual X display with a window manager
# (the framework's windows need one: without it X reports a fatal BadAtom).
# usage: on-virtual-display.sh <executable> [arguments...]
# VIRTUAL_SCREEN sets the screen (default 1600x1200x24). Inside, DISPLAY names
# the display; twm closes the window under the pointer on Alt+F4.
# Exits 77 (skipped) when Xvfb or twm is missing.
set -euo pipefail

for tool in Xvfb twm; do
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

# The server picks a free display number itself and writes it once it accepts
# clients, so tests running side by side never race for one. -noreset keeps
# root-window properties (X resources, desktop settings) when a client leaves.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${VIRTUAL_SCREEN:-1600x1200x24}" \
    3>"$work/display" 2>"$work/server.log" &
server=$!
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/server.log"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

LC_ALL=C twm -f "$work/twmrc" >/dev/null 2>&1 &
wm=$!
sleep 1

status=0
"$@" || status=$?
exit "$status"
