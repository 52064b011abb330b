"""KLV Lumaspan's loudness measurement (ITU-R BS.1770, EBU R 128, EBU Tech 3342).

measure(samples, rate, layout=None)
    The standard figures of a NumPy array (frames x channels, or 1-D for mono;
    float32, float64, int16 or int32) as a dict with the analyse tool's JSON
    names. `layout` is None (the usual WAV order for the channel count) or one
    weight per channel (0 for an LFE, 1.41 for surrounds at 60 to 120 degrees).
    Figures with no reading are None.

Meter(rate, channels, layout=None)
    The same for audio that arrives in pieces: add(), figures(), timeline(), reset().

analyse_file(path, **options)
    Exactly the entry `lumaspan-analyse --json` gives for the file. Options are
    the tool's own, with '_' for '-': analyse_file("a.wav", target="ebu-r128");
    plugin=True adds the plug-in's read-outs ("plugin" is None otherwise).

Measuring releases the GIL, so threads measure on several cores at once.
"""

import json
import os
import shutil
import subprocess

from ._lumaspan import Meter, measure, version

__all__ = ["Meter", "measure", "analyse_file", "version", "AnalyseError"]


class AnalyseError(RuntimeError):
    """The analyse tool refused the call (a usage error) or could not run."""


def _tool():
    configured = os.environ.get("LUMASPAN_ANALYSE")
    if configured:
        return configured
    # Installed beside the module: <prefix>/lib/python3/dist-packages/lumaspan -> <prefix>/bin.
    here = os.path.dirname(os.path.abspath(__file__))
    beside = os.path.normpath(os.path.join(here, "..", "..", "..", "..", "bin", "lumaspan-analyse"))
    if os.access(beside, os.X_OK):
        return beside
    found = shutil.which("lumaspan-analyse")
    if found:
        return found
    raise AnalyseError("lumaspan-analyse was not found: install it or set LUMASPAN_ANALYSE")


def _arguments(options):
    args = []
    for name, value in options.items():
        flag = "--" + name.replace("_", "-")
        if value is True:
            args.append(flag)
        elif value is False or value is None:
            continue
        else:
            args.append(flag + "=" + str(value))
    return args


def analyse_file(path, **options):
    path = os.fspath(path)
    command = [_tool(), "--json"] + _arguments(options) + ["--", path]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, check=False)
    if done.returncode not in (0, 1, 3):
        message = done.stderr.decode("utf-8", "replace").strip()
        raise AnalyseError(message or "lumaspan-analyse ended with status %d" % done.returncode)
    try:
        report = json.loads(done.stdout)
        return report["files"][0]
    except (ValueError, KeyError, IndexError) as error:
        raise AnalyseError("lumaspan-analyse gave no result for %s: %s" % (path, error)) from error
