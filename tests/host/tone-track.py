"""Finds the audition tone in a host's recorded output.

usage: tone-track.py <recording.wav> <seconds from the press to the close>

The recording's first channel carries the tone over what the test source
plays: a slow ramp (or silence), whose second difference is zero but where it
wraps. The tone's is a sine of the tone's size times (2 pi f / rate)^2, so
each 10 ms in which the median size of the second difference stands well
above zero holds the tone. Prints the spans that hold it, then "after the
close: <s> s", how long the tone went on after the window closed, the press
being where the tone starts in the recording.
"""

import sys
import wave

import numpy as np

FRAME_SECONDS = 0.01
# A -20 dB tone at 1 kHz gives about 1e-3; a 32-bit recording of the ramp, 1e-9.
THRESHOLD = 2e-5


def first_channel(path):
    with wave.open(path, "rb") as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(w.getnframes())
    kinds = {2: np.int16, 4: np.int32}
    if width not in kinds:
        sys.exit("unsupported sample width %d" % width)
    samples = np.frombuffer(raw, dtype=kinds[width]).reshape(-1, channels)[:, 0]
    return samples.astype(np.float64) / float(2 ** (8 * width - 1)), rate


def sounding_frames(samples, rate):
    frame = int(rate * FRAME_SECONDS)
    second = np.abs(np.diff(samples, 2))
    count = len(second) // frame
    medians = np.median(second[: count * frame].reshape(count, frame), axis=1)
    return medians > THRESHOLD


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    samples, rate = first_channel(sys.argv[1])
    after = float(sys.argv[2])
    sounding = sounding_frames(samples, rate)
    spans, start = [], None
    for i, on in enumerate(list(sounding) + [False]):
        if on and start is None:
            start = i
        elif not on and start is not None:
            spans.append((start * FRAME_SECONDS, i * FRAME_SECONDS))
            start = None
    print("recording: %.2f s" % (len(samples) / rate))
    for a, b in spans:
        print("tone from %.2f s to %.2f s" % (a, b))
    if not spans:
        print("no tone")
        return
    closed = spans[0][0] + after
    print("after the close: %.2f s" % max(0.0, spans[-1][1] - closed))

if __name__ == "__main__":
    main()
