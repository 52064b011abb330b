#!/usr/bin/python3
"""The Python module against the C API on the same array, and a catalogue on a
local Dask cluster of two workers against lumaspan-analyse --jobs 2 on the same
files, in one run. Alternating rounds; medians reported.

usage: PYTHONPATH=build/release/python LUMASPAN_ANALYSE=build/release/bin/lumaspan-analyse \\
       /usr/bin/python3 benchmarks/python/module_and_catalogue.py [--files 200] [--rounds 5]
"""

import argparse
import ctypes
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

import lumaspan

RATE = 48000


def c_api(library_path):
    lib = ctypes.CDLL(library_path)
    lib.lumaspan_meter_open.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_double, ctypes.c_uint]
    lib.lumaspan_meter_add_interleaved.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    lib.lumaspan_meter_figure.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
    lib.lumaspan_meter_close.argtypes = [ctypes.c_void_p]

    def measure(x):
        meter = ctypes.c_void_p()
        lib.lumaspan_meter_open(ctypes.byref(meter), RATE, x.shape[1])
        lib.lumaspan_meter_add_interleaved(meter, x.ctypes.data, x.shape[0], 0)
        value = ctypes.c_double()
        lib.lumaspan_meter_figure(meter, 0, ctypes.byref(value))
        lib.lumaspan_meter_close(meter)
        return value.value

    return measure


def cpu_seconds():
    return time.process_time()


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def module_against_c_api(rounds):
    x = (np.random.default_rng(1).standard_normal((10 * 60 * RATE, 2)) * 0.1).astype(np.float32)
    library = os.path.join(os.path.dirname(lumaspan._lumaspan.__file__), "..", "..", "libs", "loudness",
                           "liblumaspan-loudness.so.1")
    measure_c = c_api(os.environ.get("LUMASPAN_LOUDNESS_LIBRARY", library))
    module_times, c_times = [], []
    for _ in range(rounds):
        t0 = cpu_seconds()
        lumaspan.measure(x, RATE)
        t1 = cpu_seconds()
        measure_c(x)
        t2 = cpu_seconds()
        module_times.append(t1 - t0)
        c_times.append(t2 - t1)
    m, c = statistics.median(module_times), statistics.median(c_times)
    print("10 min 48 kHz stereo float32: module %.1f ms, C API %.1f ms, module/C API %.3f" % (m * 1e3, c * 1e3, m / c))


def write_files(folder, count):
    rng = np.random.default_rng(2)
    paths = []
    for i in range(count):
        path = os.path.join(folder, "f%03d.wav" % i)
        pcm = np.round(rng.standard_normal((60 * RATE, 2)) * 0.05 * 32767).astype(np.int16)
        with wave.open(path, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm.tobytes())
        paths.append(path)
    return paths


def timed(command):
    c0, w0 = children_cpu(), time.monotonic()
    subprocess.run(command, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - w0, children_cpu() - c0


def catalogue_against_tool(count, rounds):
    catalogue = os.path.join(os.path.dirname(lumaspan.__file__), "..", "lumaspan-catalogue")
    tool = os.environ["LUMASPAN_ANALYSE"]
    with tempfile.TemporaryDirectory() as folder:
        paths = write_files(folder, count)
        cat_wall, cat_cpu, tool_wall, tool_cpu = [], [], [], []
        for r in range(rounds):
            out = os.path.join(folder, "run%d.jsonl" % r)
            w, c = timed([sys.executable, catalogue, "--workers", "2", "-o", out, *paths])
            cat_wall.append(w)
            cat_cpu.append(c)
            w, c = timed([tool, "--jobs", "2", "--json", *paths])
            tool_wall.append(w)
            tool_cpu.append(c)
        print("%d one-minute files, catalogue (LocalCluster, 2 workers): wall %.1f s, CPU %.1f s" %
              (count, statistics.median(cat_wall), statistics.median(cat_cpu)))
        print("%d one-minute files, lumaspan-analyse --jobs 2:          wall %.1f s, CPU %.1f s" %
              (count, statistics.median(tool_wall), statistics.median(tool_cpu)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    module_against_c_api(max(args.rounds, 5))
    catalogue_against_tool(args.files, args.rounds)


if __name__ == "__main__":
    main()
