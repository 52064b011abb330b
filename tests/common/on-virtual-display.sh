#!/usr/bin/env bash
# Runs a test executable on its own virtual X display with a window manager
# (the framework's windows need one: without it X reports a fatal BadAtom).
# usage: on-virtual-display.sh <executable> [arguments...]
# VIRTUAL_SCREEN sets the screen (default 1600x1200x24).
# Exits 77 (skipped) when Xvfb or twm is missing.
set -euo pipefail

for tool in xvfb-run twm; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# twm's default fonts are not installed everywhere; "fixed" always is.
printf 'TitleFont "fixed"\nResizeFont "fixed"\nMenuFont "fixed"\nIconFont "fixed"\nIconManagerFont "fixed"\nRandomPlacement\n' >"$work/twmrc"
cat >"$work/session.sh" <<'INNER'
LC_ALL=C twm -f "$1" >/dev/null 2>&1 &
wm=$!
sleep 1
shift
status=0
"$@" || status=$?
kill "$wm" 2>/dev/null || true
exit "$status"
INNER

status=0
xvfb-run -a -s "-screen 0 ${VIRTUAL_SCREEN:-1600x1200x24}" bash "$work/session.sh" "$work/twmrc" "$@" || status=$?
exit "$status"
