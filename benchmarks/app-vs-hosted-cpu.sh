#!/usr/bin/env bash
# CPU of the standalone app against the same editor hosted in jalv.gtk3, in one
# run: each on its own turn on one virtual display (Xvfb + twm) and one JACK
# server (dummy driver), fed the same metronome, with the transport rolling
# and the pointer away from the window. Each round measures jalv and every app
# given, in an order that turns from round to round; the figures are the
# medians over the rounds of each process's CPU (all its threads) and of the X
# server's CPU while it ran, and the median of each round's ratio to jalv.
# Give an older build of the app beside the new one to compare them in the
# same run. Run as root, everything measured runs at nice -10, so that other
# work on the machine starves the app and jalv less (and alike).
# usage: app-vs-hosted-cpu.sh [--rounds N] [--seconds S] <LV2 bundle> <LV2 URI> <name>=<app> [<name>=<app>...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
rounds=5
seconds=10
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --on-display) break ;;
        *) break ;;
    esac
done

if [ "${1:-}" != --on-display ]; then
    [ $# -ge 3 ] || { sed -n '2,11p' "$0"; exit 2; }
    for tool in jalv.gtk3 jackd jack_wait jack_connect jack_lsp jack_transport jack_metro xwininfo xdotool xprop xdpyinfo; do
        command -v "$tool" >/dev/null || { echo "needs $tool"; exit 2; }
    done
    priority=()
    nice -n -10 true 2>/dev/null && priority=(nice -n -10)
    VIRTUAL_SCREEN=1600x1200x24 exec "${priority[@]}" bash "$here/../tests/common/on-virtual-display.sh" \
        bash "$0" --on-display "$rounds" "$seconds" "$@"
fi
shift
rounds="$1" seconds="$2" bundle="$3" uri="$4"
shift 4
subjects=(jalv.gtk3)
declare -A program=([jalv.gtk3]=jalv.gtk3)
for pair in "$@"; do
    name="${pair%%=*}"
    program[$name]="$(cd "$(dirname "${pair#*=}")" && pwd)/$(basename "${pair#*=}")"
    subjects+=("$name")
done

source "$here/../tests/host/real-host-session.sh"
begin_session "${TMPDIR:-/tmp}/lumaspan-cpu-artefacts"
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"
set_work_area
start_jack
jack_metro -n metronome -b 200 -f 1000 -A 0.5 -D 120 >"$work/metro.log" 2>&1 &
remember $!
for _ in $(seq 1 50); do jack_lsp | grep -q '^metronome:' && break; sleep 0.1; done
metronome="$(jack_lsp | grep '^metronome:' | head -n 1)"

app_on_jack

xserver="$(cat "/tmp/.X${DISPLAY#:}-lock" | tr -d ' ')"
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz="$(getconf CLK_TCK)"

# measure <subject> : "<process %> <X server %> <editor WxH>" of one run.
measure() {
    local subject="$1" pid line client
    echo stop | jack_transport >/dev/null 2>&1
    if [ "$subject" = jalv.gtk3 ]; then
        jalv.gtk3 --jack-name lumaspan -x "$uri" >"$work/$subject.log" 2>&1 &
        pid=$!
        line='"KLV Lumaspan": ("jalv'
        client=lumaspan
    else
        "${program[$subject]}" >"$work/$subject.log" 2>&1 &
        pid=$!
        line="$app_line"
        client="KLV Lumaspan"
    fi
    wait_for_window "$line" "$pid" || { echo "$subject opened no window" >&2; cat "$work/$subject.log" >&2; exit 1; }
    for _ in $(seq 1 50); do jack_lsp | grep -q "^$client:" && break; sleep 0.1; done
    jack_lsp | grep "^$client:.*in" | while read -r port; do jack_connect "$metronome" "$port"; done
    echo play | jack_transport >/dev/null 2>&1
    xdotool mousemove 0 0
    sleep 4  # the window placed, the curves and the read-outs running
    local size
    size="$(embedded_window "$(top_window "$line")" | awk '{ split($1, g, "+"); print g[1] }')"
    [ -n "$size" ] || size="$(xwininfo -root -tree | grep -F -- "$line" | head -n 1 | awk '{ split($(NF - 1), g, "+"); print g[1] }')"
    local p0 x0 p1 x1
    p0="$(ticks "$pid")" x0="$(ticks "$xserver")"
    sleep "$seconds"
    p1="$(ticks "$pid")" x1="$(ticks "$xserver")"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    awk -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v hz="$hz" -v s="$seconds" -v size="$size" \
        'BEGIN { printf "%.2f %.2f %s\n", 100 * p / hz / s, 100 * x / hz / s, size }'
}

declare -A cpu xcpu ratio sizes
for round in $(seq 1 "$rounds"); do
    order=("${subjects[@]}")
    if [ $((round % 2)) -eq 0 ]; then
        order=()
        for ((i = ${#subjects[@]} - 1; i >= 0; i--)); do order+=("${subjects[i]}"); done
    fi
    declare -A this=()
    for subject in "${order[@]}"; do
        read -r p x size < <(measure "$subject")
        this[$subject]="$p"
        cpu[$subject]+="$p "
        xcpu[$subject]+="$x "
        sizes[$subject]="$size"
        echo "round $round: $subject $p % of a core (X server $x %), editor $size"
    done
    for subject in "${subjects[@]}"; do
        ratio[$subject]+="$(awk -v a="${this[$subject]}" -v b="${this[jalv.gtk3]}" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }') "
    done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
printf '%-12s %10s %12s %14s  %s\n' subject "cpu %" "X server %" "ratio to jalv" "editor (app: window)"
for subject in "${subjects[@]}"; do
    printf '%-12s %10s %12s %14s  %s\n' "$subject" "$(median <<<"${cpu[$subject]}")" \
        "$(median <<<"${xcpu[$subject]}")" "$(median <<<"${ratio[$subject]}")" "${sizes[$subject]}"
done
