#!/usr/bin/env bash
# One check of lumaspan_artgen's command line, run in an empty folder.
# usage: artgen-checks.sh <check> <lumaspan_artgen> <committed art folder> <project version>
set -uo pipefail

check="$1"
tool="$2"
art="$3"
version="$4"

failures=0
output=""
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/cwd"

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs the tool from an empty working folder, as a user would from anywhere.
run_tool() {
    output="$(cd "$work/cwd" && "$tool" "$@" 2>&1)"
    status=$?
}

art_digest() { find "$art" -maxdepth 1 -type f -printf '%f %s %T@\n' | sort | md5sum; }

expect_status() {
    local expected="$1"
    shift
    run_tool "$@"
    if [ "$status" -ne "$expected" ]; then
        fail "lumaspan_artgen $* gives exit $status, not $expected: $output"
    elif [ "$expected" -ne 0 ] && ! grep -q '^lumaspan_artgen: ' <<<"$output"; then
        fail "lumaspan_artgen $* does not say why it failed: $output"
    else
        echo "ok: exit $status from lumaspan_artgen $*"
    fi
}

expect_nothing_written() {
    local left
    left="$(ls -A "$work/cwd")"
    [ -z "$left" ] || fail "lumaspan_artgen $* wrote into the working folder: $left"
}

check_help_and_version() {
    local before
    before="$(art_digest)"
    for help in --help -h; do
        expect_status 0 $help
        grep -q 'folder' <<<"$output" || fail "$help does not mention the output folder"
        for picture in placa_acrilica.png fondo_placa_metalica.jpg logo_orvalen.png panel_trasero_kla.jpg; do
            grep -qF "$picture" <<<"$output" || fail "$help does not list $picture"
        done
        expect_nothing_written "$help"
    done
    expect_status 0 --version
    [ "$output" = "lumaspan_artgen $version" ] || fail "--version prints '$output', not $version"
    [ "$before" = "$(art_digest)" ] || fail "the committed art changed"
}

check_usage_errors() {
    local before
    before="$(art_digest)"
    # Without a folder it used to overwrite the committed art.
    expect_status 2
    expect_status 2 --frobnicate "$work/out"
    mkdir "$work/out"
    expect_status 2 "$work/out" no_such_picture.png
    expect_status 2 "$work/out" logo_orvalen.png --frobnicate
    [ -z "$(ls -A "$work/out")" ] || fail "a refused command line wrote pictures"
    expect_status 1 "$work/missing" logo_orvalen.png
    [ ! -e "$work/missing" ] || fail "a missing output folder was created"
    expect_nothing_written "usage errors"
    [ "$before" = "$(art_digest)" ] || fail "the committed art changed"
}

is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]; }

check_writes_only_there() {
    local before
    before="$(art_digest)"
    mkdir "$work/out"
    echo "old" >"$work/out/logo_orvalen.png"
    expect_status 0 "$work/out" logo_orvalen.png
    is_png "$work/out/logo_orvalen.png" || fail "logo_orvalen.png is not a PNG"
    [ "$(ls -A "$work/out")" = "logo_orvalen.png" ] || fail "other files were left: $(ls -A "$work/out")"

    # "--" lets a folder start with a dash; a relative folder is taken from the working folder.
    mkdir "$work/cwd/-art"
    expect_status 0 -- -art logo_orvalen.png
    is_png "$work/cwd/-art/logo_orvalen.png" || fail "no picture in the folder named after --"
    rm -rf "$work/cwd/-art"

    # A folder where a picture would go is never replaced.
    mkdir "$work/out2" "$work/out2/logo_orvalen.png"
    expect_status 1 "$work/out2" logo_orvalen.png
    [ -d "$work/out2/logo_orvalen.png" ] || fail "a folder in a picture's place was replaced"
    [ "$(ls -A "$work/out2")" = "logo_orvalen.png" ] || fail "a temporary file was left: $(ls -A "$work/out2")"
    expect_nothing_written "writes"

    # The README's command, from a copy of the source folder's layout.
    mkdir -p "$work/tree/resources"
    output="$(cd "$work/tree" && "$tool" resources 2>&1)"
    status=$?
    [ "$status" -eq 0 ] || fail "lumaspan_artgen resources gives exit $status: $output"
    for picture in placa_acrilica.png fondo_placa_metalica.jpg logo_orvalen.png panel_trasero_kla.jpg; do
        [ -s "$work/tree/resources/$picture" ] || fail "lumaspan_artgen resources did not write $picture"
    done
    [ "$before" = "$(art_digest)" ] || fail "the committed art changed"
}

case "$check" in
    help_and_version | usage_errors | writes_only_there) "check_$check" ;;
    *)
        echo "unknown check: $check"
        exit 2 ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
