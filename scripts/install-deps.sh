#!/usr/bin/env bash
# Installs the Debian packages the build needs; with --tests also those the
# tests need. apt's output goes to a log file; the terminal gets one line.
# usage: install-deps.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."

# Building, installing and running the plug-ins, the app and the tools.
run_packages=(
    build-essential cmake ninja-build ccache pkg-config file
    juce-modules-source libflac-dev libvorbis-dev libogg-dev libjack-jackd2-dev
    libx11-dev libsleef-dev libfftw3-dev libsndfile1-dev libmpg123-dev libavformat-dev libavcodec-dev libavutil-dev
    libswresample-dev libebur128-dev libcli11-dev nlohmann-json3-dev
    fonts-dejavu-core fontconfig-config
    python3-dev pybind11-dev python3-numpy python3-dask python3-distributed
)

# The tests: sanitizers, unit tests, benchmarks, real hosts, a virtual display.
test_packages=(
    clang-14 libclang-rt-14-dev
    libgtest-dev libbenchmark-dev
    ardour lilv-utils liblilv-dev valgrind xxd ffmpeg
    xvfb twm xfonts-base x11-apps x11-utils imagemagick
    libxtst-dev jalv jackd2 libqt5x11extras5 xdotool xsettingsd x11-xserver-utils python3-numpy python3-pil
    iproute2
)

packages=("${run_packages[@]}")
if [ "${1:-}" = "--tests" ]; then
    packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

mkdir -p build
log="$PWD/build/install-deps.log"
echo "Installing ${#missing[@]} Debian packages and their dependencies (log: $log)"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to allow real-time priority; the tests run JACK without it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
if ! { "${sudo_cmd[@]}" apt-get update -q && \
       "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -n 5 "$log" >&2
    echo "install-deps: apt-get failed; the whole output is in $log" >&2
    exit 1
fi
