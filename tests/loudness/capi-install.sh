#!/usr/bin/env bash
# Installs the loudness library's two packages' files under a temporary
# prefix, builds a C program against them through pkg-config as a user would,
# and holds its figures of the EBU cases to the analyse tool's, digit for digit.
# usage: capi-install.sh <build dir> <lumaspan-analyse>
set -euo pipefail
build=$1
tool=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" --component loudness >/dev/null
cmake --install "$build" --prefix "$work/prefix" --component loudness_dev >/dev/null
pc=$(find "$work/prefix" -name lumaspan-loudness.pc)
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir lumaspan-loudness)

soname=$(readelf -d "$libdir/liblumaspan-loudness.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "liblumaspan-loudness.so.1" ] || { echo "SONAME is '$soname'"; exit 1; }
exported=$(nm -D --defined-only "$libdir/liblumaspan-loudness.so" | awk '{print $3}' | grep -v '^lumaspan_' | grep -v '^LUMASPAN_' || true)
[ -z "$exported" ] || { echo "the library exports more than its API:"; echo "$exported"; exit 1; }

# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$work/user" "$here/capi-user.c" \
    $(pkg-config --cflags --libs lumaspan-loudness) -lm
LD_LIBRARY_PATH="$libdir" "$work/user" "$work" > "$work/c.txt"

status=0
while read -r path figures; do
    tool_figures=$("$tool" --json "$path" | /usr/bin/python3 -c '
import json, sys
s = json.load(sys.stdin)["files"][0]["standard"]
keys = ["integratedLufs", "loudnessRangeLu", "maxMomentaryLufs", "maxShortTermLufs", "truePeakDbtp", "samplePeakDbfs"]
print(" ".join("null" if s[k] is None else "%.2f" % s[k] for k in keys))')
    if [ "$figures" != "$tool_figures" ]; then
        echo "$(basename "$path"): C API '$figures', tool '$tool_figures'"
        status=1
    fi
done < "$work/c.txt"
[ "$status" -eq 0 ] && echo "the C API and the tool agree on $(wc -l < "$work/c.txt") EBU cases"
exit "$status"
