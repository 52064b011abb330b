"""The Python module against the analyse tool, and its errors."""

import json
import math
import os
import subprocess
import tempfile
import threading
import unittest
import wave

import numpy as np

import lumaspan

RATE = 48000
TOOL = os.environ["LUMASPAN_ANALYSE"]

# EBU Tech 3341 cases 1 to 5: (dBFS, seconds) of a 1 kHz tone in both channels.
EBU_CASES = {
    1: [(-23.0, 20.0)],
    2: [(-33.0, 20.0)],
    3: [(-36.0, 10.0), (-23.0, 60.0), (-36.0, 10.0)],
    4: [(-72.0, 10.0), (-36.0, 10.0), (-23.0, 60.0), (-36.0, 10.0), (-72.0, 10.0)],
    5: [(-26.0, 20.0), (-20.0, 20.1), (-26.0, 20.0)],
}
KEYS = ["integratedLufs", "loudnessRangeLu", "maxMomentaryLufs", "maxShortTermLufs", "truePeakDbtp", "samplePeakDbfs"]


def tone_case(segments):
    parts = []
    start = 0
    for dbfs, seconds in segments:
        n = round(seconds * RATE)
        t = np.arange(start, start + n) / RATE
        parts.append(10 ** (dbfs / 20) * np.sin(2 * np.pi * 1000.0 * t))
        start += n
    x = np.concatenate(parts)
    pcm = np.round(x * 32767).astype(np.int16)
    return np.stack([pcm, pcm], axis=1)


def noise(seconds, channels, seed):
    rng = np.random.default_rng(seed)
    x = rng.standard_normal((round(seconds * RATE), channels)) * 0.05
    return np.round(np.clip(x, -1, 1) * 32767).astype(np.int16)


def write_wav(path, pcm16):
    with wave.open(path, "wb") as w:
        w.setnchannels(pcm16.shape[1])
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.ascontiguousarray(pcm16).tobytes())


def tool_entry(path, *options):
    done = subprocess.run([TOOL, "--json", *options, path], capture_output=True, check=False)
    return json.loads(done.stdout)["files"][0]


def printed(value):
    """As the tool's JSON prints a figure."""
    return None if value is None else round(value, 2)


class Measure(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.cases = {}
        for number, segments in EBU_CASES.items():
            path = os.path.join(cls.folder.name, "case%d.wav" % number)
            pcm = tone_case(segments)
            write_wav(path, pcm)
            cls.cases[number] = (path, pcm)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_agrees_with_the_tool_to_the_last_printed_digit_on_the_ebu_cases(self):
        for number, (path, pcm) in self.cases.items():
            with self.subTest(case=number):
                figures = lumaspan.measure(pcm, RATE)
                standard = tool_entry(path)["standard"]
                self.assertEqual({k: printed(figures[k]) for k in KEYS}, {k: standard[k] for k in KEYS})

    def test_every_dtype_and_memory_layout_gives_the_same_figures(self):
        pcm = noise(6.0, 2, 1)
        reference = lumaspan.measure(pcm, RATE)
        forms = {
            "float32": pcm.astype(np.float32) / 32768,
            "float64": pcm.astype(np.float64) / 32768,
            "int32": pcm.astype(np.int32) * 65536,
            "planar": np.asfortranarray(pcm),
            "strided": np.repeat(pcm, 2, axis=1)[:, ::2],
        }
        for name, samples in forms.items():
            with self.subTest(form=name):
                self.assertEqual(lumaspan.measure(samples, RATE), reference)
        mono = lumaspan.measure(pcm[:, 0], RATE)
        self.assertEqual(mono, lumaspan.measure(pcm[:, :1], RATE))

    def test_a_meter_fed_in_pieces_measures_as_the_whole(self):
        pcm = noise(8.0, 2, 2)
        meter = lumaspan.Meter(RATE, 2)
        for start in range(0, len(pcm), 7777):
            meter.add(pcm[start : start + 7777])
        figures = meter.figures()
        whole = lumaspan.measure(pcm, RATE)
        self.assertEqual({k: figures[k] for k in whole if k != "frames"}, {k: whole[k] for k in whole if k != "frames"})
        self.assertEqual(figures["frames"], len(pcm))
        steps = meter.timeline()
        self.assertIn(len(steps), (79, 80))
        self.assertAlmostEqual(steps[0]["seconds"], 0.1)
        self.assertEqual(meter.timeline(first=len(steps) - 1), steps[-1:])
        meter.reset()
        self.assertIsNone(meter.figures()["integratedLufs"])

    def test_threads_measuring_at_once_each_get_their_own_figures(self):
        arrays = [noise(5.0, 2, seed) for seed in range(4)]
        expected = [lumaspan.measure(a, RATE) for a in arrays]
        results = [None] * len(arrays)

        def run(i):
            results[i] = lumaspan.measure(arrays[i], RATE)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(arrays))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, expected)

    def test_wrong_input_raises_an_exception_that_says_what_was_wrong(self):
        good = noise(1.0, 2, 3)
        cases = [
            (TypeError, "int8", lambda: lumaspan.measure(good.astype(np.int8), RATE)),
            (TypeError, "complex", lambda: lumaspan.measure(good.astype(np.complex64), RATE)),
            (ValueError, "frames x channels", lambda: lumaspan.measure(good.reshape(-1, 2, 1), RATE)),
            (ValueError, "sample rate", lambda: lumaspan.measure(good, 0)),
            (ValueError, "sample rate", lambda: lumaspan.measure(good, float("nan"))),
            (ValueError, "channel count", lambda: lumaspan.measure(np.zeros((10, 0), np.float32), RATE)),
            (ValueError, "3 weights for 2 channels", lambda: lumaspan.measure(good, RATE, layout=[1, 1, 1])),
            (ValueError, "weight", lambda: lumaspan.measure(good, RATE, layout=[1, -1])),
            (ValueError, "channels", lambda: lumaspan.Meter(RATE, 2).add(noise(1.0, 3, 4))),
        ]
        for kind, words, call in cases:
            with self.subTest(words=words):
                with self.assertRaises(kind) as caught:
                    call()
                self.assertIn(words, str(caught.exception))

    def test_a_layout_of_weights_leaves_out_the_lfe(self):
        pcm = noise(4.0, 6, 5)
        with_lfe = lumaspan.measure(pcm, RATE)
        silent_lfe = pcm.copy()
        silent_lfe[:, 3] = 0
        self.assertEqual(with_lfe["integratedLufs"], lumaspan.measure(silent_lfe, RATE)["integratedLufs"])
        flat = lumaspan.measure(pcm, RATE, layout=[1, 1, 1, 1, 1, 1])
        self.assertGreater(flat["integratedLufs"] - with_lfe["integratedLufs"], -0.5)
        self.assertNotEqual(flat["integratedLufs"], with_lfe["integratedLufs"])


class AnalyseFile(unittest.TestCase):
    def test_gives_exactly_the_tools_entry(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "noise.wav")
            write_wav(path, noise(4.0, 2, 6))
            self.assertEqual(lumaspan.analyse_file(path), tool_entry(path))
            self.assertEqual(lumaspan.analyse_file(path, target="ebu-r128"), tool_entry(path, "--target=ebu-r128"))

    def test_the_plugins_read_outs_only_when_asked_for(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "noise.wav")
            write_wav(path, noise(2.0, 2, 8))
            plain = lumaspan.analyse_file(path)
            self.assertIsNone(plain["plugin"])
            self.assertIn("--plugin", plain["pluginSkipped"])
            asked = lumaspan.analyse_file(path, plugin=True)
            self.assertEqual(asked, tool_entry(path, "--plugin"))
            self.assertIsNotNone(asked["plugin"]["TP"])
            self.assertIsNone(asked["pluginSkipped"])
            self.assertEqual(asked["standard"], plain["standard"])

    def test_a_file_that_cannot_be_read_is_an_entry_with_its_error(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "not audio.wav")
            with open(path, "w") as f:
                f.write("hello")
            entry = lumaspan.analyse_file(path)
            self.assertEqual(entry["input"], path)
            self.assertTrue(entry["error"])

    def test_a_bad_option_raises(self):
        with self.assertRaises(lumaspan.AnalyseError):
            lumaspan.analyse_file("x.wav", no_such_option=True)


if __name__ == "__main__":
    unittest.main()
