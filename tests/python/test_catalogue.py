"""lumaspan-catalogue on a local Dask cluster of two worker processes."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import numpy as np

from test_lumaspan import RATE, noise, tool_entry, write_wav

CATALOGUE = os.environ["LUMASPAN_CATALOGUE"]


def run_catalogue(*args, timeout=600):
    return subprocess.run([sys.executable, CATALOGUE, *args], capture_output=True, text=True, timeout=timeout)


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


class Catalogue(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.music = os.path.join(self.folder.name, "music")
        os.makedirs(os.path.join(self.music, "album"))
        self.files = []
        for i in range(12):
            sub = "album" if i % 2 else ""
            path = os.path.join(self.music, sub, "track%02d.wav" % i)
            write_wav(path, noise(2.0 + i * 0.25, 2, 100 + i))
            self.files.append(path)
        self.broken = os.path.join(self.music, "broken.wav")
        with open(self.broken, "wb") as f:
            f.write(b"RIFF\x00\x00\x00\x00WAVEjunk")
        with open(os.path.join(self.music, "cover.jpg"), "wb") as f:
            f.write(b"\xff\xd8\xff")
        self.out = os.path.join(self.folder.name, "catalogue.jsonl")

    def tearDown(self):
        self.folder.cleanup()

    def test_a_local_cluster_gives_exactly_the_tools_entries_and_a_row_for_every_failure(self):
        done = run_catalogue(self.music, "--workers", "2", "--target", "ebu-r128", "-o", self.out)
        self.assertEqual(done.returncode, 1, done.stderr)  # the broken file failed
        entries = {e["input"]: e for e in read_lines(self.out)}
        self.assertEqual(set(entries), set(self.files) | {self.broken})  # the picture is not audio
        for path in self.files:
            self.assertEqual(entries[path], tool_entry(path, "--target=ebu-r128"))
        self.assertTrue(entries[self.broken]["error"])
        self.assertIn("13 files: 12 measured, 1 failed, 0 already", done.stderr)
        self.assertIn("target ebu-r128: 0 pass, 12 fail", done.stderr)

    def test_a_second_run_measures_only_what_is_missing(self):
        first = self.files[:5]
        run_catalogue(*first, "--workers", "2", "-o", self.out)
        # An interruption may leave a line cut short: it is measured again.
        with open(self.out, "a", encoding="utf-8") as f:
            f.write('{"input": "%s", "stan' % self.files[5])
        listing = os.path.join(self.folder.name, "list.txt")
        with open(listing, "w", encoding="utf-8") as f:
            f.write("\n".join(self.files) + "\n")
        done = run_catalogue("--files-from", listing, "--workers", "2", "-o", self.out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("12 files: 7 measured, 0 failed, 5 already", done.stderr)
        inputs = [e["input"] for e in read_lines_tolerant(self.out)]
        self.assertEqual(sorted(inputs), sorted(self.files))

    def test_a_worker_killed_in_the_middle_loses_nothing(self):
        # Longer files, so the run is still going when a worker dies.
        for i, path in enumerate(self.files):
            write_wav(path, noise(40.0, 2, 200 + i))
        from lumaspan.catalogue import start_client

        client, cluster = start_client(None, 2)
        try:
            pids = list(client.run(os.getpid).values())
            result = {}

            def run():
                result["done"] = run_catalogue(*self.files, "--scheduler", cluster.scheduler_address, "-o", self.out)

            runner = threading.Thread(target=run)
            runner.start()
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and not (os.path.exists(self.out) and os.path.getsize(self.out) > 0):
                time.sleep(0.05)
            os.kill(pids[0], signal.SIGKILL)
            runner.join(600)
            done = result["done"]
            self.assertEqual(done.returncode, 0, done.stderr)
            inputs = [e["input"] for e in read_lines(self.out)]
            self.assertEqual(sorted(inputs), sorted(self.files))
            self.assertTrue(all(e.get("error") is None for e in read_lines(self.out)))
        finally:
            client.close()
            cluster.close()

    def test_the_local_cluster_listens_on_loopback_only(self):
        from lumaspan.catalogue import start_client

        client, cluster = start_client(None, 2)
        try:
            pids = {os.getpid(), *client.run(os.getpid).values()}
            listening = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True, check=True).stdout
            ours = [line.split()[3] for line in listening.splitlines() if any("pid=%d," % p in line for p in pids)]
            self.assertGreaterEqual(len(ours), 4)
            for address in ours:
                self.assertTrue(address.startswith("127.0.0.1:"), address)
        finally:
            client.close()
            cluster.close()

    def test_usage_errors(self):
        self.assertEqual(run_catalogue("-o", self.out).returncode, 2)
        self.assertEqual(run_catalogue(self.music).returncode, 2)
        self.assertEqual(run_catalogue(self.music, "-o", self.out, "--workers", "0").returncode, 2)


def read_lines_tolerant(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            try:
                entries.append(json.loads(line))
            except ValueError:
                pass
    return entries


if __name__ == "__main__":
    unittest.main()
