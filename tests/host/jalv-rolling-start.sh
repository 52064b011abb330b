#!/usr/bin/env bash
# jalv launched while the JACK transport already rolls, several times: the
# meter must start in every launch. jalv reports the transport only when it
# changes, so the plug-in hears "playing" once, in jalv's first cycles.
# usage: jalv-rolling-start.sh <jalv front end> <LV2 bundle> <plugin URI> <artefact folder> <launches>
# Exits 77 (skipped) when a host or a tool is missing.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/real-host-session.sh"
if [ "${1:-}" != --on-display ]; then
    [ $# -eq 5 ] || { sed -n '2,5p' "$0"; exit 2; }
    command -v "$1" >/dev/null || { echo "skipped: $1 is not installed (Debian package jalv)"; exit 77; }
    need jackd jack_wait jack_connect jack_lsp jack_transport jack_metro xwd convert xprop xdpyinfo xwininfo
    need_pictures
    on_display 1800x1300x24 $((60 + 30 * $5)) "$0" "$@"
fi
shift

front_end="$1"
bundle="$2"
uri="$3"
launches="$5"
begin_session "$4/jalv-rolling-start-$(basename "$front_end")"
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"
set_work_area

start_jack
jack_metro -n metronome -b 200 -f 1000 -A 0.5 -D 120 >"$work/metro.log" 2>&1 &
remember $!
for _ in $(seq 1 50); do jack_lsp | grep -q '^metronome:' && break; sleep 0.1; done
metro_port="$(jack_lsp | grep '^metronome:' | head -n 1)"
echo play | jack_transport >/dev/null 2>&1

host_line='"KLV Lumaspan": ("jalv'
live=0
for launch in $(seq 1 "$launches"); do
    "$front_end" --jack-name lumaspan -x "$uri" >"$work/jalv-$launch.log" 2>&1 &
    jalv=$!
    if ! wait_for_window "$host_line" "$jalv"; then
        echo "launch $launch: jalv opened no window"
        cat "$work/jalv-$launch.log"
        kill "$jalv" 2>/dev/null || true
        wait "$jalv" 2>/dev/null || true
        continue
    fi
    for input in $(jack_lsp | grep '^lumaspan:.*in'); do jack_connect "$metro_port" "$input"; done
    host="$(top_window "$host_line")"
    read -r _ area < <(embedded_window "$host")
    # One second of the metronome's beats: "M" shows a number from the first
    # measured block; "--" means the meter never started.
    sleep 1
    xwd -root -silent >"$work/launch.xwd"
    convert "$work/launch.xwd" -crop "$area" +repage "png:$artefacts/launch-$launch.png"
    report="$(picture readouts "$artefacts/launch-$launch.png")"
    echo "launch $launch: $report"
    grep -q ' M number ' <<<"$report" && live=$((live + 1))
    kill "$jalv" 2>/dev/null || true
    wait "$jalv" 2>/dev/null || true
    # jalv's client must be gone before the next one takes its name.
    for _ in $(seq 1 50); do jack_lsp | grep -q '^lumaspan:' || break; sleep 0.1; done
done

echo "launches with a live meter: $live of $launches"
[ "$live" -eq "$launches" ] || { echo "FAIL: the meter did not start in $((launches - live)) of $launches launches"; exit 1; }
