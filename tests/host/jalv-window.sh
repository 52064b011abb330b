#!/usr/bin/env bash
# The LV2 in jalv's own window, as a user opens it: on a virtual display with a
# window manager and a JACK server of its own (dummy driver).
# usage: jalv-window.sh <check> <jalv front end> <LV2 bundle> <LV2 URI> <lumaspan-analyse> <artefact folder>
# checks:
#   drawn     the editor in the host's window shows what the editor draws in
#             process; closing the window through the window manager ends
#             jalv with status 0
#   resize    the host's window resized to several sizes: the whole content
#             in proportion, centred, the margin painted
#   readouts  the read-outs move while the JACK transport rolls and a
#             metronome feeds the plug-in
#   hidpi     with Xft.dpi 192 in the X resources the editor opens at twice
#             its size
#   corner    the editor's own resize corner dragged 200 x 145 pixels larger:
#             whether the host follows or not, the editor ends up no larger
#             than the host's area and fills it in proportion
# Exits 77 (skipped) when a host or a tool is missing.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/real-host-session.sh"
if [ "${1:-}" != --on-display ]; then
    [ $# -eq 6 ] || { sed -n '2,3p' "$0"; exit 2; }
    command -v "$2" >/dev/null || { echo "skipped: $2 is not installed (Debian package jalv)"; exit 77; }
    need jackd jack_wait jack_connect jack_transport jack_metro xdotool xwd convert xrdb xprop xdpyinfo
    need_pictures
    # Room for the largest window of the resize check and the HiDPI editor.
    on_display 1800x1300x24 150 "$0" "$@"
fi
shift

check="$1"
front_end="$2"
bundle="$3"
uri="$4"
analyse="$5"
# A home of its own (no installed copy of the plug-in, no jalv settings), and
# the build's bundle as the only LV2 folder.
begin_session "$6/jalv-$check-$(basename "$front_end")"
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"
set_work_area
if [ "$check" = hidpi ]; then
    echo "Xft.dpi: 192" | xrdb -nocpp -merge
fi

start_jack
"$front_end" --jack-name lumaspan -x "$uri" >"$work/jalv.log" 2>&1 &
jalv=$!
remember "$jalv"
host_line='"KLV Lumaspan": ("jalv'
wait_for_window "$host_line" "$jalv" || { echo "FAIL: jalv opened no window"; cat "$work/jalv.log"; exit 1; }
host="$(top_window "$host_line")"
# Away from the controls: a hovered button would differ from the rendering.
xdotool mousemove 0 0
sleep 2

failures=0
case "$check" in
    drawn)
        show "$host" opened || failures=$((failures + 1))
        # Alt+F4 is twm's delete: the window manager asks jalv to close the window.
        read -r _ area < <(embedded_window "$host")
        abs="${area#*+}"
        xdotool mousemove $((${abs%+*} + 20)) $((${abs#*+} + 20))
        sleep 0.3
        xdotool key alt+F4
        status=timeout
        for _ in $(seq 1 50); do
            if ! kill -0 "$jalv" 2>/dev/null; then
                status=0
                wait "$jalv" || status=$?
                break
            fi
            sleep 0.1
        done
        echo "jalv after the window manager closed its window: exit $status"
        [ "$status" = 0 ] || { echo "FAIL: jalv did not end with status 0"; tail -n 20 "$work/jalv.log"; failures=$((failures + 1)); }
        ;;
    resize)
        read -r _ area < <(settle "$host")
        read -r area_w area_h < <(size_of "$area")
        read -r host_w host_h < <(xwininfo -id "$host" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w, h }')
        # The host's window holds a menu bar above the editor's area.
        extra_h=$((host_h - area_h))
        extra_w=$((host_w - area_w))
        for size in 1100x900 1400x700 900x900 600x400 1600x1160; do
            xdotool windowsize "$host" $((${size%x*} + extra_w)) $((${size#*x} + extra_h))
            show "$host" "$size" || failures=$((failures + 1))
        done
        ;;
    readouts)
        jack_metro -n metronome -b 200 -f 1000 -A 0.5 -D 120 >"$work/metro.log" 2>&1 &
        remember $!
        for _ in $(seq 1 50); do jack_lsp | grep -q '^metronome:' && break; sleep 0.1; done
        metro_port="$(jack_lsp | grep '^metronome:' | head -n 1)"
        for input in $(jack_lsp | grep '^lumaspan:.*in'); do jack_connect "$metro_port" "$input"; done
        read -r _ area < <(settle "$host")
        looks=()
        look() { xwd -root -silent >"$work/$1.xwd"; looks+=("$1"); }
        sleep 1
        look stopped-1
        sleep 1
        look stopped-2
        echo play | jack_transport >/dev/null 2>&1
        for i in 1 2 3 4 5; do
            sleep 0.7
            look "rolling-$i"
        done
        echo stop | jack_transport >/dev/null 2>&1
        pictures=()
        for name in "${looks[@]}"; do
            convert "$work/$name.xwd" -crop "$area" +repage "png:$artefacts/$name.png"
            pictures+=("$artefacts/$name.png")
        done
        report="$(picture readouts "${pictures[@]}")"
        echo "$report"
        # The metronome's beats: while the transport rolls, the read-outs follow
        # them from look to look; "I" integrates from the start, so it shows a
        # number after a second of rolling.
        grep -q '^stopped-2 .* changed$' <<<"$report" &&
            { echo "FAIL: the read-outs change while the transport is stopped"; failures=$((failures + 1)); }
        [ "$(grep -c '^rolling-.* changed$' <<<"$report")" -ge 4 ] ||
            { echo "FAIL: the read-outs froze while the transport rolled"; failures=$((failures + 1)); }
        [ "$(grep -c '^rolling-[3-5] M number I number ' <<<"$report")" -eq 3 ] ||
            { echo "FAIL: \"M\" and \"I\" do not both show a number after a second of rolling"; failures=$((failures + 1)); }
        ;;
    hidpi)
        read -r editor area < <(settle "$host")
        echo "with Xft.dpi 192: the host gives the editor $area; the editor's window is $editor"
        screenshot "$artefacts/hidpi.png"
        [ "${editor%%+*}" = 1600x1160 ] || { echo "FAIL: the editor's window is ${editor%%+*}, not 1600x1160"; failures=$((failures + 1)); }
        ;;
    corner)
        read -r editor area < <(settle "$host")
        echo "before: the host gives the editor $area; the editor's window is $editor"
        corner_x=$(awk -v g="$editor" 'BEGIN { split(g, a, /[x+]/); print a[3] + a[1] - 4 }')
        corner_y=$(awk -v g="$editor" 'BEGIN { split(g, a, /[x+]/); print a[4] + a[2] - 4 }')
        xdotool mousemove "$corner_x" "$corner_y"
        sleep 0.3
        xdotool mousedown 1
        for step in $(seq 1 10); do
            xdotool mousemove $((corner_x + 20 * step)) $((corner_y + 145 * step / 10))
            sleep 0.05
        done
        xdotool mouseup 1
        xdotool mousemove 0 0
        sleep 1.5
        read -r editor area < <(settle "$host")
        echo "after the drag: the host gives the editor $area; the editor's window is $editor"
        read -r editor_w editor_h < <(size_of "$editor")
        read -r area_w area_h < <(size_of "$area")
        if [ "$editor_w" -gt "$area_w" ] || [ "$editor_h" -gt "$area_h" ]; then
            echo "FAIL: the editor's window is larger than the host's area"
            failures=$((failures + 1))
        fi
        show "$host" corner || failures=$((failures + 1))
        ;;
    *)
        echo "unknown check: $check"
        exit 2
        ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures failed; pictures in $artefacts"; exit 1; }
echo "ok: $check in $(basename "$front_end")"
