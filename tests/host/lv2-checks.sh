#!/usr/bin/env bash
# One check of the built LV2 bundle through real LV2 hosts: lilv's lv2ls and
# lv2info, and lumaspan-host on the framework's LV2 hosting.
# usage: lv2-checks.sh <check> <lumaspan-host> <bundle> <uri>
set -uo pipefail

check="$1"
tool="$2"
bundle="$3"
uri="$4"

failures=0
output=""
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect "<grep -E pattern>" "<what>": a line of the last output must match.
expect() {
    if grep -qE -- "$1" <<<"$output"; then
        echo "ok: $2"
    else
        fail "$2 (no line matches: $1)"
    fi
}

# A home of its own: copies in ~/.lv2 would hide the bundle under test.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"

check_lilv() {
    output="$(LV2_PATH="$(dirname "$bundle")" lv2ls 2>&1)"
    [ "$(grep -cxF -- "$uri" <<<"$output")" -eq 1 ] && echo "ok: lv2ls lists $uri" || fail "lv2ls does not list $uri: $output"

    output="$(LV2_PATH="$(dirname "$bundle")" lv2info "$uri" 2>&1)"
    local status=$?
    echo "$output" | head -n 12
    [ "$status" -eq 0 ] || fail "lv2info exited with $status"
    expect "^[[:space:]]*Name:[[:space:]]+KLV Lumaspan$" "name"
    expect "^[[:space:]]*Author:[[:space:]]+Orvalen$" "vendor"
    expect "^[[:space:]]*Class:[[:space:]]+Plugin$" "a plain lv2:Plugin"
    # lv2info prints one block per port; count the audio ports by direction.
    local ports
    ports="$(awk '/^[[:space:]]*Port [0-9]+:/ { port = $0 } /Type:/ { t = "" } /lv2core#AudioPort/ { audio[port] = 1 }
        /lv2core#InputPort/ { dir[port] = "in" } /lv2core#OutputPort/ { dir[port] = "out" }
        END { for (p in audio) n[dir[p]]++; printf "%d in, %d out", n["in"], n["out"] }' <<<"$output")"
    [ "$ports" = "2 in, 2 out" ] && echo "ok: audio ports $ports" || fail "audio ports: $ports, not 2 in, 2 out"
}

check_identity() {
    output="$("$tool" info "$bundle" 2>&1)"
    local status=$?
    [ "$status" -eq 0 ] || fail "lumaspan-host info exited with $status: $output"
    expect "^format: LV2$" "loaded through the LV2 hosting"
    expect "^uri: $uri$" "uri"
    expect "^class name: KLV Lumaspan$" "name"
    expect "^vendor: Orvalen$" "vendor"
    # LV2 has no version string, only lv2:minorVersion and lv2:microVersion.
    expect "^default layout: 2 in / 2 out$" "stereo by default"
    expect "^layout stereo/stereo: accepted$" "stereo accepted"
    expect "^editor: yes$" "editor"
}

check_pass_through() {
    output="$("$tool" process "$bundle" 2>&1)"
    local status=$?
    echo "$output"
    [ "$status" -eq 0 ] || fail "process exited with $status"
    expect "^pass-through stereo/stereo: bit-exact" "stereo is bit-exact"
    expect "^pass-through mono/mono: not offered by the LV2$" "mono is left aside"

    output="$("$tool" process "$bundle" --rate 44100 --block 4096 --seconds 2 2>&1)"
    status=$?
    [ "$status" -eq 0 ] || fail "process at 44.1 kHz, 4096-sample blocks exited with $status: $output"
}

# A copy in ~/.lv2 comes first for every LV2 host: the tool must refuse to
# test the build's bundle behind it rather than silently load the other one.
check_shadowed() {
    mkdir -p "$HOME/.lv2"
    cp -r "$bundle" "$HOME/.lv2/Old Lumaspan.lv2"
    output="$("$tool" info "$bundle" 2>&1)"
    local status=$?
    [ "$status" -eq 1 ] && echo "ok: exit 1" || fail "a shadowed bundle gives exit $status, not 1"
    expect "LV2 hosts load the copy of .* in $HOME/.lv2/Old Lumaspan.lv2" "names the copy that hides it"
}

case "$check" in
    lilv | identity | pass_through | shadowed) "check_$check" ;;
    *)
        echo "unknown check: $check"
        exit 2 ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
