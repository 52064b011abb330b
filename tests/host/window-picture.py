"""Reads screenshots of the plug-in's editor in a real host's window.

usage: window-picture.py content <screenshot> <area WxH+X+Y> <reference png>
       window-picture.py readouts <picture of the area>...
       window-picture.py processor <screenshot> <index>

The area is the part of the host's window given to the editor. Its content
box is the largest 800:580 box that fits, at most 1200 x 870, centred.
content: the parts of the editor that do not move with the audio (the header,
the curve and parameter strips, the logo), placed in the box, must show what
the in-process rendering of the editor shows there, drawn at a size that
holds the same box (the area less whole pixels of margin on each side); the
margin outside the box must show the window's background: not black, with no
edges of text or controls.
readouts: for each picture of the editor's area, saves its read-out bar as
<picture>-readouts.png and prints "<name> M <shown> I <shown> <changed>": whether
"M" and "I" show a number or "--", and whether the bar changed since the
picture before.
processor: prints "X Y", where to click on the index-th plug-in (from 0) of the
leftmost strip in Ardour's mixer.
"""

import sys

import numpy as np
from PIL import Image

# The static parts, in the coordinates of an 800 x 580 editor: the header
# above the spectrum display, the curve strips left of the scope, the
# parameter strips and the logo right of it; the read-out bar under the scope
# grows with its numbers and is left out.
STATIC_PARTS = [(0, 0, 800, 38), (0, 352, 285, 168), (515, 352, 285, 168), (0, 520, 220, 60), (580, 520, 220, 60)]
READOUT_BAR = (220, 522, 360, 36)
# Channel steps above this count as a different pixel: the host's window
# spreads the background picture over the whole window, the rendering over
# its own size, so the metal's grain differs by up to about 20.
TOLERANCE = 30
MAX_DIFFERING = 0.02
# Neighbouring pixels of the background picture differ by little; edges of
# text and controls by far more.
EDGE = 40
MAX_EDGES = 0.002
SLACK = 2
CORNER = 24


def geometry(text):
    size, x, y = text.split("+")
    w, h = size.split("x")
    return int(w), int(h), int(x), int(y)


def pixels(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.int16)


def area_of(shot, area):
    w, h, x, y = geometry(area)
    return pixels(shot)[y:y + h, x:x + w]


def content_box(width, height):
    w = min(1200.0, float(width), height * 800.0 / 580.0)
    h = w * 580.0 / 800.0
    return w, h, (width - w) / 2.0, (height - h) / 2.0


def scaled(part, box):
    bw, _, bx, by = box
    s = bw / 800.0
    x, y, w, h = part
    return int(round(bx + x * s)), int(round(by + y * s)), int(w * s), int(h * s)


def content(shot, area, reference):
    win = area_of(shot, area)
    box = content_box(win.shape[1], win.shape[0])
    bw, bh, bx, by = box
    print("area %dx%d: content box expected %.1f x %.1f at %.1f, %.1f" % (win.shape[1], win.shape[0], bw, bh, bx, by))
    # The reference is the editor at a size that holds the same box at the
    # same fraction of a pixel: the area less whole pixels of margin on both sides.
    ref = pixels(reference)
    ok = True
    # The box may sit a pixel off the exact centre (rounding of a fraction).
    results = []
    for ny in range(-1, 2):
        for nx in range(-1, 2):
            dy = (win.shape[0] - ref.shape[0]) // 2 + ny
            dx = (win.shape[1] - ref.shape[1]) // 2 + nx
            placed = np.zeros_like(win)
            placed[max(0, dy):dy + ref.shape[0], max(0, dx):dx + ref.shape[1]] = \
                ref[max(0, -dy):win.shape[0] - dy, max(0, -dx):win.shape[1] - dx]
            differing = total = 0
            for part in STATIC_PARTS:
                x, y, w, h = scaled(part, box)
                differing += int(np.count_nonzero(np.abs(win[y:y + h, x:x + w] - placed[y:y + h, x:x + w]).max(axis=2) > TOLERANCE))
                total += w * h
            results.append((differing / total, nx, ny, total))
    mismatch, nx, ny, total = min(results)
    print("static parts: %.2f %% of %d pixels differ from the in-process rendering (%+d, %+d from the centre)"
          % (100.0 * mismatch, total, nx, ny))
    if mismatch > MAX_DIFFERING:
        print("FAIL: the host's window does not show the editor's own drawing at this size")
        ok = False

    # The margin holds the window's background: no black, and no edges of
    # controls or text drawn past the box. The editor's resize corner sits at
    # the window's corner, over the margin, and is left out.
    left, top = int(round(bx)), int(round(by))
    right, bottom = int(round(bx + bw)), int(round(by + bh))
    seen = win.copy()
    seen[-CORNER:, -CORNER:] = seen[-CORNER - 1, -CORNER - 1]
    margins = {
        "left": seen[:, :max(0, left - SLACK)],
        "right": seen[:, right + SLACK:],
        "top": seen[:max(0, top - SLACK), :],
        "bottom": seen[bottom + SLACK:, :],
    }
    for side, margin in margins.items():
        if margin.shape[0] < 2 or margin.shape[1] < 2:
            continue
        steps = np.maximum(np.abs(np.diff(margin, axis=0))[:, :-1].max(axis=2),
                           np.abs(np.diff(margin, axis=1))[:-1, :].max(axis=2))
        edges = np.count_nonzero(steps > EDGE) / steps.size
        black = np.count_nonzero(margin.max(axis=2) <= 2) / (margin.shape[0] * margin.shape[1])
        print("margin %s: %.2f %% edges, %.1f %% black" % (side, edges * 100, black * 100))
        if edges > MAX_EDGES:
            print("FAIL: the margin %s of the box shows content drawn past the box's edge" % side)
            ok = False
        if black > 0.01:
            print("FAIL: the margin %s of the box is left black" % side)
            ok = False
    return ok


def orange_words(bar, s):
    """Widths of the runs of orange text (the loudness pair) from left to right."""
    r, g, b = bar[..., 0], bar[..., 1], bar[..., 2]
    columns = np.nonzero(((r > 120) & (r - b > 80) & (g < r - 30)).any(axis=0))[0]
    words, gap = [], max(3, int(round(3 * s)))
    for c in columns:
        if words and c - words[-1][1] <= gap:
            words[-1][1] = c
        else:
            words.append([c, c])
    return [end - start + 1 for start, end in words]


def readouts(area_pictures):
    """One line per picture of the editor's area: what "M" and "I" show, and
    whether the bar changed since the picture before."""
    previous = None
    for path in area_pictures:
        win = pixels(path)
        box = content_box(win.shape[1], win.shape[0])
        x, y, w, h = scaled(READOUT_BAR, box)
        bar = win[y:y + h, x:x + w]
        Image.fromarray(bar.astype(np.uint8)).save(path.replace(".png", "-readouts.png"))
        # "M: <value> LUFS I: <value> LUFS": a number is far wider than "--".
        s = box[0] / 800.0
        words = orange_words(bar, s)
        shown = ["?", "?"]
        if len(words) >= 5:
            shown = ["--" if width < 12 * s else "number" for width in (words[-5], words[-2])]
        changed = "-" if previous is None else ("changed" if not np.array_equal(bar, previous) else "same")
        print("%s M %s I %s %s" % (path.rsplit("/", 1)[-1][:-4], shown[0], shown[1], changed))
        previous = bar
    return True


def processor(shot, index):
    """Centre of the index-th (from 0) plug-in entry in the leftmost mixer strip's
    processor box: Ardour draws pre-fader plug-ins as dark red rounded bars."""
    win = pixels(shot)
    r, g, b = win[..., 0], win[..., 1], win[..., 2]
    red = (r >= 80) & (r <= 130) & (g >= 36) & (g <= 62) & (np.abs(g - b) <= 3) & (r > 2 * g - 8)
    columns = np.nonzero(red.sum(axis=0) >= 20)[0]
    if columns.size == 0:
        print("no processor box")
        return False
    # Left of the entry's LED and text, where only the bar's own colour lies.
    x = int(columns[0]) + 2
    rows = np.nonzero(red[:, x])[0]
    runs = []
    for y in rows:
        if runs and y - runs[-1][1] <= 1:
            runs[-1][1] = y
        else:
            runs.append([y, y])
    runs = [run for run in runs if run[1] - run[0] >= 8]
    if len(runs) <= int(index):
        print("only %d processor entries" % len(runs))
        return False
    top, bottom = runs[int(index)]
    print("%d %d" % (x + 40, (top + bottom) // 2))
    return True


def main(args):
    if len(args) >= 2 and args[0] == "readouts":
        return 0 if readouts(args[1:]) else 1
    if len(args) == 3 and args[0] == "processor":
        return 0 if processor(*args[1:]) else 1
    if len(args) == 4 and args[0] == "content":
        return 0 if content(*args[1:]) else 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
