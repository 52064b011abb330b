#!/usr/bin/env bash
# The LV2 loaded, run and freed again and again in one process, with the module
# unloaded between rounds, as a host does when projects are closed and opened.
# Under valgrind no memory from FFTW's planning may be lost: the planner lives
# in libfftw3f, which must not leave with our module and take it along.
# Also prints the resident memory per round of a longer run.
# usage: lv2-reload.sh <lumaspan-lv2-reload> <LV2 bundle> <plugin URI>
# Exits 77 (skipped) without valgrind.
set -uo pipefail

reload="$1"
bundle="$2"
uri="$3"
command -v valgrind >/dev/null || { echo "skipped: valgrind is not installed"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"

"$reload" "$uri" 30 >"$work/rounds.txt" || { echo "FAIL: the reload host failed"; cat "$work/rounds.txt"; exit 1; }
awk '/^round/ { kib[$2] = $4 } END {
    printf "resident memory: round 1 %d KiB, round 10 %d KiB, round 30 %d KiB; %.1f KiB per round from 10 to 30\n",
        kib[1], kib[10], kib[30], (kib[30] - kib[10]) / 20 }' "$work/rounds.txt"

# --keep-debuginfo: the allocations of an unloaded library still name their functions.
valgrind --leak-check=full --show-leak-kinds=definite,indirect --keep-debuginfo=yes --num-callers=40 \
    --log-file="$work/valgrind.txt" "$reload" "$uri" 4 >/dev/null
grep -E "definitely lost:|indirectly lost:" "$work/valgrind.txt" | sed 's/^==[0-9]*== *//'
lost_in_fftw="$(awk '/are (definitely|indirectly) lost in loss record/ { record = 1; hit = 0; next }
    record && /fftwf_/ { hit = 1 }
    record && /^==[0-9]+== *$/ { if (hit) n++; record = 0 }
    END { print n + 0 }' "$work/valgrind.txt")"
echo "loss records from FFTW's planning: $lost_in_fftw"
if [ "$lost_in_fftw" -ne 0 ]; then
    echo "FAIL: memory of FFTW's planner is lost when the module unloads"
    grep -B2 -A25 "fftwf_mkplanner" "$work/valgrind.txt" | head -60
    exit 1
fi
