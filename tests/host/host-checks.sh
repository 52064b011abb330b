#!/usr/bin/env bash
# One check of the built module through a real host: lumaspan-host (the
# framework's VST3 hosting) or Ardour's VST3 scanner.
# usage: host-checks.sh <check> <lumaspan-host> <bundle> <expected SDK version>
set -uo pipefail

check="$1"
tool="$2"
bundle="$3"
sdk_version="$4"

failures=0
output=""
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect_line "<exact line>": the last command's output must contain the line.
expect_line() {
    if grep -qxF -- "$1" <<<"$output"; then
        echo "ok: $1"
    else
        fail "missing line: $1"
    fi
}

run_tool() {
    output="$("$tool" "$@" 2>&1)"
    status=$?
}

run_info() {
    run_tool info "$bundle"
    [ "$status" -eq 0 ] || fail "lumaspan-host info exited with $status"
}

# The block a fresh instance must save: magic "VC2!", the text length, the
# one-line XML text and a zero byte, as space-separated hex.
block_hex() {
    local text="$1"
    local length=${#text}
    {
        printf 'VC2!'
        printf "\\x$(printf %02x $((length & 255)))\\x$(printf %02x $(((length >> 8) & 255)))\\x00\\x00"
        printf '%s' "$text"
        printf '\0'
    } | od -An -tx1 -v | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}

default_xml='<?xml version="1.0" encoding="UTF-8"?> <KLALumaspanState measureMode="0" weighting="3" smoothing="1" responseMs="1"/>'

check_identity() {
    run_info
    expect_line "factory vendor: Orvalen"
    expect_line "factory url: "
    expect_line "factory email: "
    expect_line "class name: KLV Lumaspan"
    expect_line "vendor: Orvalen"
    expect_line "version: 1.0.0"
    expect_line "category: Fx|Analyzer"
    expect_line "sdk version: $sdk_version"
    expect_line "editor: yes"
}

check_layouts() {
    run_info
    expect_line "buses: 1 in, 1 out"
    expect_line "default layout: 2 in / 2 out"
    expect_line "layout mono/mono: accepted"
    expect_line "layout stereo/stereo: accepted"
    expect_line "layout mono/stereo: refused"
    expect_line "layout stereo/mono: refused"
    expect_line "layout 5.1/5.1: refused"
}

check_parameters() {
    run_info
    expect_line "parameters: 1"
    grep -q '^parameter 0: "Bypass" .* bypass=yes$' <<<"$output" || fail "parameter 0 is not the wrapper's bypass"
}

check_programs() {
    run_info
    expect_line "program lists: 1"
    expect_line 'program list 0: "Factory Presets", 1 programs'
    expect_line 'program 0: "Default"'
}

check_fresh_state() {
    run_info
    expect_line "state block: 126 bytes"
    expect_line "state block hex: $(block_hex "$default_xml")"
    expect_line "state xml: $default_xml"
}

check_restore_state() {
    local changed='<?xml version="1.0" encoding="UTF-8"?> <KLALumaspanState measureMode="1" weighting="2" smoothing="0" responseMs="2"/>'
    run_tool restore "$bundle" "$(block_hex "$changed")"
    [ "$status" -eq 0 ] || fail "restore exited with $status"
    expect_line "state xml: $changed"

    # A block with another magic is ignored: the module keeps its defaults.
    run_tool restore "$bundle" "$(block_hex "$changed" | sed 's/^56/57/')"
    [ "$status" -eq 0 ] || fail "restore exited with $status"
    expect_line "state xml: $default_xml"

    # Only one attribute: the other three keep their values.
    local one='<?xml version="1.0" encoding="UTF-8"?> <klalumaspanstate measureMode="1"/>'
    run_tool restore "$bundle" "$(block_hex "$one")"
    expect_line 'state xml: <?xml version="1.0" encoding="UTF-8"?> <KLALumaspanState measureMode="1" weighting="3" smoothing="1" responseMs="1"/>'
}

# le64_hex <value>: eight little-endian bytes as hex; bash wraps 2^64-1 to -1,
# whose bytes are the same.
le64_hex() {
    local value="$1" i
    for i in 0 1 2 3 4 5 6 7; do
        printf '%02x ' $(((value >> (8 * i)) & 255))
    done
}

text_hex() { printf '%s' "$1" | od -An -tx1 -v | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }

# The framework's binary value tree as its VST3 wrapper writes it, claiming
# <count> properties: the type, the count as a compressed integer, "Bypass"
# set to true, no children.
private_tree_hex() {
    local count="$1"
    printf '%s 00 04 ' "$(text_hex JUCEPrivateData)"
    printf '%02x %02x %02x %02x ' $((count & 255)) $(((count >> 8) & 255)) $(((count >> 16) & 255)) $(((count >> 24) & 255))
    printf '%s 00 01 01 02 00' "$(text_hex Bypass)"
}

# A damaged project's state: the trailer the framework's wrapper reads first
# claims sizes and counts the block cannot hold. The host must neither crash
# nor hang, and our settings before the trailer are restored.
check_damaged_trailer() {
    local changed='<?xml version="1.0" encoding="UTF-8"?> <KLALumaspanState measureMode="1" weighting="2" smoothing="0" responseMs="2"/>'
    local block marker size count tree
    block="$(block_hex "$changed")"
    marker="$(text_hex JUCEPrivateData)"
    tree="$(private_tree_hex 1)"
    for size in 0 1 37 200 2147483648 4294967312 1099511627876 -1; do
        # The size and the marker straight after our block, and a sound tree
        # behind eight zero bytes whose size is misstated.
        for layout in bare tree; do
            local hex="$block $(le64_hex "$size")$marker"
            [ "$layout" = tree ] && hex="$block $(le64_hex 0)$tree $(le64_hex "$size")$marker"
            output="$(timeout 30 "$tool" restore "$bundle" "$hex" 2>&1)"
            status=$?
            [ "$status" -eq 0 ] || fail "trailer size $size ($layout): restore exited with $status"
            expect_line "state xml: $changed"
        done

        # Only the size and the marker: 23 bytes, nothing to restore.
        output="$(timeout 30 "$tool" restore "$bundle" "$(le64_hex "$size")$marker" 2>&1)"
        status=$?
        [ "$status" -eq 0 ] || fail "23-byte block with size $size: restore exited with $status"
        expect_line "state xml: $default_xml"
    done

    # The 23-byte block claiming one byte made the wrapper read the byte before
    # the block: nothing crashes there, so valgrind watches the reads.
    if command -v valgrind >/dev/null; then
        timeout 300 valgrind --error-exitcode=9 --log-file="$work/valgrind.txt" \
            "$tool" restore "$bundle" "$(le64_hex 1)$marker" >/dev/null 2>&1
        status=$?
        [ "$status" -eq 0 ] || { fail "23-byte block with size 1 under valgrind: exit $status"; grep -A8 "Invalid" "$work/valgrind.txt" | head -20; }
        [ "$status" -eq 0 ] && echo "ok: no invalid read under valgrind"
    fi

    # A tree whose size is right but whose property count is not.
    for count in 0 1 2 127 32768 2147483647; do
        tree="$(private_tree_hex "$count")"
        local tree_size=$(($(wc -w <<<"$tree")))
        output="$(timeout 30 "$tool" restore "$bundle" "$block $(le64_hex 0)$tree $(le64_hex "$tree_size")$marker" 2>&1)"
        status=$?
        [ "$status" -eq 0 ] || fail "tree claiming $count properties: restore exited with $status"
        expect_line "state xml: $changed"
    done
}

check_pass_through() {
    run_tool process "$bundle"
    echo "$output"
    [ "$status" -eq 0 ] || fail "process exited with $status"
    grep -q '^pass-through stereo/stereo: bit-exact' <<<"$output" || fail "stereo/stereo is not bit-exact"
    grep -q '^pass-through mono/mono: bit-exact' <<<"$output" || fail "mono/mono is not bit-exact"

    run_tool process "$bundle" --rate 44100 --block 4096 --seconds 2
    [ "$status" -eq 0 ] || fail "process at 44.1 kHz, 4096-sample blocks exited with $status: $output"
}

# expect_status <status> <args...>: runs the tool and checks its exit status;
# a failure or usage error must be reported on one line naming the tool.
expect_status() {
    local expected="$1"
    shift
    run_tool "$@"
    if [ "$status" -ne "$expected" ]; then
        fail "lumaspan-host $* gives exit $status, not $expected: $output"
    elif [ "$expected" -ne 0 ] && ! grep -q '^lumaspan-host: ' <<<"$output"; then
        fail "lumaspan-host $* says nothing about the failure: $output"
    else
        echo "ok: exit $status from lumaspan-host $*"
    fi
    # A refused command line never gets as far as loading the module.
    if [ "$expected" -eq 2 ] && grep -qE '^(bundle|pass-through|state block|editor)' <<<"$output"; then
        fail "lumaspan-host $* ran although its command line was refused"
    fi
}

check_command_line() {

    # Usage errors: exit 2.
    expect_status 2
    expect_status 2 frobnicate "$bundle"
    expect_status 2 info
    expect_status 2 info "$bundle" extra
    expect_status 2 --frobnicate info "$bundle"
    expect_status 2 process "$bundle" --frobnicate 1
    expect_status 2 process "$bundle" --rate
    local huge
    huge="$(printf '9%.0s' {1..400})"
    for rate in 48k 48000Hz 0 -48000 nan inf 1e5 0x2000 4000 1000000 "$huge" ''; do
        expect_status 2 process "$bundle" --rate "$rate"
        expect_status 2 process "$bundle" "--rate=$rate"
    done
    for block in 0 -512 1.5 512k 0x200 100000 "$huge"; do
        expect_status 2 process "$bundle" --block "$block"
    done
    for seconds in 0 -1 nan 2s; do
        expect_status 2 process "$bundle" --seconds "$seconds"
        expect_status 2 screenshot "$bundle" --seconds "$seconds"
    done
    for cycles in -1 1.5 many; do
        expect_status 2 screenshot "$bundle" --cycles "$cycles"
    done
    expect_status 2 screenshot "$bundle" "$work"
    [ -d "$work" ] || fail "screenshot replaced the folder it was given"

    # A module or a file that cannot be loaded: exit 1.
    expect_status 1 info "$bundle.missing"
    expect_status 1 info "$work"
    expect_status 1 restore "$bundle.missing" "56433221"
}

check_bad_hex() {
    # Anything but pairs of hex digits is a usage error; today's "zz" restored an empty block.
    for hex in zz 5 564 '56 4' '56 43 3' 56g3 0x56 '' ' ' '56-43'; do
        expect_status 2 restore "$bundle" "$hex"
    done
    run_tool restore "$bundle" zz
    grep -q 'hex digits' <<<"$output" || fail "the bad-hex message does not say what is expected: $output"

    # "-" reads the block from standard input, with the same rules.
    output="$(printf 'zz\n' | "$tool" restore "$bundle" - 2>&1)"
    status=$?
    [ "$status" -eq 2 ] || fail "bad hex on standard input gives exit $status, not 2: $output"
    output="$(block_hex "$default_xml" | "$tool" restore "$bundle" - 2>&1)"
    status=$?
    [ "$status" -eq 0 ] || fail "restore - gives exit $status: $output"
    expect_line "state xml: $default_xml"

    # Upper and lower case, with or without spaces between the bytes.
    local hex
    hex="$(block_hex "$default_xml")"
    for form in "$hex" "${hex// /}" "$(tr a-f A-F <<<"$hex")"; do
        run_tool restore "$bundle" "$form"
        [ "$status" -eq 0 ] || fail "restore of a well-formed block gives exit $status"
        expect_line "state xml: $default_xml"
    done
}

check_options() {

    run_tool process "$bundle" --rate=44100 --block=64 --seconds=0.5
    [ "$status" -eq 0 ] || fail "--opt=value forms give exit $status: $output"
    grep -q '^pass-through stereo/stereo: bit-exact, 2 x 22050 samples at 44100 Hz' <<<"$output" ||
        fail "--rate=44100 --seconds=0.5 did not run 22050 samples at 44100 Hz: $output"

    # After "--" a bundle path may start with a dash.
    mkdir "$work/-plugins"
    ln -s "$bundle" "$work/-plugins/$(basename "$bundle")"
    output="$(cd "$work" && "$tool" info -- "-plugins/$(basename "$bundle")" 2>&1)"
    status=$?
    [ "$status" -eq 0 ] || fail "info -- <path starting with a dash> gives exit $status: $output"
    expect_line "class name: KLV Lumaspan"
}

check_version_help() {
    run_info
    local version
    version="$(sed -n 's/^version: //p' <<<"$output")"
    run_tool --version
    [ "$status" -eq 0 ] || fail "--version gives exit $status"
    [ "$output" = "lumaspan-host $version" ] || fail "--version prints '$output', not the project version $version"

    for help in --help -h; do
        run_tool $help
        [ "$status" -eq 0 ] || fail "$help gives exit $status"
        for command in info process restore screenshot; do
            grep -qE "^ +$command " <<<"$output" || fail "$help does not list the $command command"
        done
        grep -q 'Exit status: 0 success, 1 .*, 2 usage' <<<"$output" || fail "$help does not give the exit codes"
    done

    # Each command's help shows its options with their defaults.
    run_tool process --help
    [ "$status" -eq 0 ] || fail "process --help gives exit $status"
    grep -qE -- '--rate .*\[48000\]' <<<"$output" || fail "process --help lacks the default rate: $output"
    grep -qE -- '--block .*\[512\]' <<<"$output" || fail "process --help lacks the default block size"
    grep -qE -- '--seconds .*\[3\]' <<<"$output" || fail "process --help lacks the default length"
    run_tool screenshot --help
    grep -qE -- '--cycles .*\[0\]' <<<"$output" || fail "screenshot --help lacks the default cycle count: $output"
}

check_no_display() {
    # Without a display the editor cannot open; the tool used to crash here.
    for display in unset :987; do
        if [ "$display" = unset ]; then
            output="$(env -u DISPLAY "$tool" screenshot "$bundle" "$work/shot.png" 2>&1)"
        else
            output="$(DISPLAY="$display" "$tool" screenshot "$bundle" "$work/shot.png" 2>&1)"
        fi
        status=$?
        echo "$output"
        [ "$status" -eq 1 ] || fail "screenshot with DISPLAY $display gives exit $status, not 1"
        [ "$(grep -c . <<<"$output")" -eq 1 ] || fail "screenshot with DISPLAY $display says more than one line"
        grep -q '^lumaspan-host: screenshot needs an X display' <<<"$output" || fail "no display message"
        [ ! -e "$work/shot.png" ] || fail "a screenshot was written without a display"
    done
}

# The README's way to keep a state block in a file for lumaspan-analyse --state.
check_state_file() {
    (cd "$work" && "$tool" info "$bundle" | sed -n 's/^state block hex: //p' | xxd -r -p >state.bin)
    [ "$(od -An -tx1 -v "$work/state.bin" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//')" = "$(block_hex "$default_xml")" ] ||
        fail "state.bin does not hold the fresh state block"
    output="$(cd "$work" && xxd -p state.bin | "$tool" restore "$bundle" - 2>&1)"
    expect_line "state xml: $default_xml"

    # A block with other settings, saved the same way from what restore prints.
    local changed='<?xml version="1.0" encoding="UTF-8"?> <KLALumaspanState measureMode="1" weighting="2" smoothing="0" responseMs="2"/>'
    (cd "$work" && "$tool" restore "$bundle" "$(block_hex "$changed")" | sed -n 's/^state block hex: //p' | xxd -r -p >state.bin)
    [ "$(od -An -tx1 -v "$work/state.bin" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//')" = "$(block_hex "$changed")" ] ||
        fail "state.bin does not hold the restored state block"
}

check_ardour_scan() {
    local home="$work/home"
    mkdir "$home"
    output="$(HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -v -f "$bundle" 2>&1)"
    status=$?
    [ "$status" -eq 0 ] || fail "the scanner exited with $status"
    local info
    info="$(grep -o '<VST3Info [^>]*>' <<<"$output")"
    echo "scanner: $info"
    [ "$(grep -c . <<<"$info")" -eq 1 ] || fail "expected exactly one VST3Info line"
    for attribute in 'name="KLV Lumaspan"' 'vendor="Orvalen"' 'category="Fx|Analyzer"' 'version="1.0.0"' \
        "sdk-version=\"$sdk_version\"" 'n_inputs="2"' 'n_outputs="2"' 'n_midi_inputs="0"' 'n_midi_outputs="0"'; do
        grep -qF -- " $attribute" <<<"$info" && echo "ok: $attribute" || fail "scanner info lacks $attribute"
    done
    ls "$home"/.cache/ardour7/vst/*.v3i >/dev/null 2>&1 || fail "the scanner wrote no cache file"
}

case "$check" in
    identity | layouts | parameters | programs | fresh_state | restore_state | damaged_trailer | pass_through | \
        command_line | bad_hex | options | version_help | no_display | state_file | ardour_scan)
        "check_$check" ;;
    *)
        echo "unknown check: $check"
        exit 2 ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
