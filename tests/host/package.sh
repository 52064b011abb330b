#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it into a temporary root
# (dpkg -x) and lets real hosts read the installed copies: Ardour's VST3
# scanner and lilv's lv2info.
# usage: package.sh <build dir> <LV2 URI>
set -uo pipefail

build="$1"
uri="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

deb="$build/package/lumaspan_1.0.0_amd64.deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
[ -f "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no $deb"; exit 1; }
echo "ok: $(basename "$deb"), $(stat -c %s "$deb") bytes"

for field in Package Version Architecture Depends; do
    echo "$field: $(dpkg-deb -f "$deb" "$field")"
done
[ "$(dpkg-deb -f "$deb" Package)" = lumaspan ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0 ] || fail "version"
depends="$(dpkg-deb -f "$deb" Depends)"
# dpkg-shlibdeps worked the libraries out: the C library and the framework's
# system libraries are there with versions, and so are the fonts.
for package in libc6 libstdc++6 libfreetype6 libasound2 fonts-dejavu-core; do
    tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF -- "$package" &&
        echo "ok: depends on $package" || fail "Depends lacks $package"
done

dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' >"$work/files"
for file in "./usr/lib/vst3/KLV Lumaspan.vst3/Contents/x86_64-linux/KLV Lumaspan.so" \
    "./usr/lib/lv2/KLV Lumaspan.lv2/KLV Lumaspan.so" "./usr/lib/lv2/KLV Lumaspan.lv2/manifest.ttl" \
    ./usr/bin/lumaspan ./usr/bin/lumaspan-analyse ./usr/share/applications/lumaspan.desktop \
    ./usr/share/doc/lumaspan/LICENSE ./usr/share/doc/lumaspan/OFL.txt; do
    grep -qxF -- "$file" "$work/files" && echo "ok: $file" || fail "the package lacks $file"
done
grep -qE 'lumaspan-host|lumaspan_artgen' "$work/files" && fail "the package holds a development tool"

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x"

output="$(HOME="$work" LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -v -f \
    "$root/usr/lib/vst3/KLV Lumaspan.vst3" 2>&1)"
info="$(grep -o '<VST3Info [^>]*>' <<<"$output")"
echo "scanner: $info"
for attribute in 'name="KLV Lumaspan"' 'vendor="Orvalen"' 'n_inputs="2"' 'n_outputs="2"'; do
    grep -qF -- " $attribute" <<<"$info" && echo "ok: $attribute" || fail "scanner info lacks $attribute"
done

output="$(HOME="$work" LV2_PATH="$root/usr/lib/lv2" lv2info "$uri" 2>&1)"
grep -qE "^[[:space:]]*Name:[[:space:]]+KLV Lumaspan$" <<<"$output" && echo "ok: lv2info reads the installed LV2" ||
    fail "lv2info does not read the installed LV2: $output"
grep -qE "^[[:space:]]*Bundle:[[:space:]]+file://$root/usr/lib/lv2/KLV%20Lumaspan.lv2/$" <<<"$output" ||
    fail "lv2info read another copy: $(grep Bundle: <<<"$output")"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
