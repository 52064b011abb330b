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

# The loudness library's packages: the library, its development files, the
# Python module; each holds its own files and depends on the one below it.
lib_deb="$build/package/liblumaspan-loudness1_1.0.0_amd64.deb"
dev_deb="$build/package/liblumaspan-loudness-dev_1.0.0_amd64.deb"
py_deb="$build/package/python3-lumaspan_1.0.0_amd64.deb"
check_holds() {
    local deb="$1" pattern="$2"
    [ -f "$deb" ] || { fail "no $(basename "$deb")"; return; }
    # Listed whole first: grep -q would end the listing early, failing the pipe.
    grep -qE -- "$pattern" <<<"$(dpkg-deb -c "$deb")" && echo "ok: $(basename "$deb") holds $pattern" ||
        fail "$(basename "$deb") lacks $pattern"
}
check_holds "$lib_deb" '/liblumaspan-loudness\.so\.1\.0\.0$'
check_holds "$dev_deb" '/include/lumaspan/loudness\.h$'
check_holds "$dev_deb" '/pkgconfig/lumaspan-loudness\.pc$'
check_holds "$py_deb" '/dist-packages/lumaspan/_lumaspan\..*\.so$'
check_holds "$py_deb" '/bin/lumaspan-catalogue$'
grep -q 'liblumaspan-loudness' "$work/files" && fail "the main package holds the loudness library"
[ -f "$dev_deb" ] && { dpkg-deb -f "$dev_deb" Depends | grep -q 'liblumaspan-loudness1 (= 1.0.0)' ||
    fail "the development package does not depend on the library"; }
if [ -f "$py_deb" ]; then
    dpkg -x "$lib_deb" "$root" && dpkg -x "$py_deb" "$root" || fail "dpkg -x of the library packages"
    PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
        'import lumaspan, numpy; f = lumaspan.measure(numpy.zeros((48000, 2), numpy.float32), 48000); assert f["integratedLufs"] is None' &&
        echo "ok: the installed module finds the installed library" || fail "the installed module does not load"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
