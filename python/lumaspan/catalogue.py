"""lumaspan-catalogue: measure a whole catalogue on a Dask cluster.

Every file becomes one JSON line, the analyse tool's own entry for it (with the
target verdict when --target is given); a file that fails is a line with its
error. Lines are written as files finish, so a run that stops loses nothing
already measured, and the next run measures only what is missing.
"""

import argparse
import glob
import json
import os
import sys

AUDIO_EXTENSIONS = {
    ".wav", ".wave", ".bwf", ".rf64", ".w64", ".aif", ".aiff", ".aifc", ".caf", ".flac", ".ogg", ".oga",
    ".opus", ".mp3", ".mp2", ".m4a", ".mp4", ".mov", ".mxf", ".mkv", ".mka", ".ac3", ".ec3", ".eac3",
    ".wv", ".au", ".snd", ".aac", ".alac",
}


def analyse_one(path, options):
    """Runs on a worker: the tool's entry, or an entry holding the error."""
    import lumaspan

    try:
        return lumaspan.analyse_file(path, **options)
    except Exception as error:  # a lost row is worse than any one failure
        return {"input": path, "error": str(error)}


def expand(inputs, files_from):
    """Folders (searched for audio files), globs and plain paths, in order, once each."""
    seen = set()
    paths = []

    def add(path):
        if path not in seen:
            seen.add(path)
            paths.append(path)

    listed = []
    for source in files_from:
        handle = sys.stdin if source == "-" else open(source, encoding="utf-8")
        with handle:
            listed.extend(line.rstrip("\n") for line in handle if line.strip())
    for item in list(inputs) + listed:
        if os.path.isdir(item):
            for root, dirs, names in os.walk(item):
                dirs.sort()
                for name in sorted(names):
                    if os.path.splitext(name)[1].lower() in AUDIO_EXTENSIONS:
                        add(os.path.join(root, name))
        elif glob.has_magic(item):
            for match in sorted(glob.glob(item, recursive=True)):
                if os.path.isfile(match):
                    add(match)
        else:
            add(item)
    return paths


def already_done(output):
    """The inputs that have a line in the output, and whether it ends cleanly."""
    done = set()
    if not os.path.exists(output):
        return done
    with open(output, "rb") as handle:
        data = handle.read()
    lines = data.split(b"\n")
    for line in lines:
        try:
            entry = json.loads(line)
        except ValueError:
            continue  # a line cut by an interruption is measured again
        if isinstance(entry, dict) and entry.get("input"):
            done.add(entry["input"])
    if data and not data.endswith(b"\n"):
        # Cut mid-line: end it, so the next line starts on its own.
        with open(output, "ab") as handle:
            handle.write(b"\n")
    return done


def start_client(scheduler, workers):
    from dask.distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler), None
    # Only this machine may reach a local cluster: every part listens on loopback.
    cluster = LocalCluster(
        n_workers=workers,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address="127.0.0.1:0",
        worker_dashboard_address="127.0.0.1:0",
        silence_logs=40,
    )
    return Client(cluster), cluster


def parse(argv):
    parser = argparse.ArgumentParser(
        prog="lumaspan-catalogue",
        description="Measure every audio file of a catalogue with lumaspan-analyse on a Dask cluster; "
        "one JSON line per file.",
    )
    parser.add_argument("inputs", nargs="*", help="files, folders (searched for audio files) or globs")
    parser.add_argument("--files-from", action="append", default=[], metavar="LIST",
                        help="a file with one path per line ('-' for standard input)")
    parser.add_argument("-o", "--output", required=True, help="the JSON Lines file; resumed if it exists")
    parser.add_argument("--scheduler", help="a Dask scheduler's address (default: a cluster on this machine)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--target", help="a delivery target, as lumaspan-analyse --target")
    parser.add_argument("--option", action="append", default=[], metavar="NAME=VALUE",
                        help="another lumaspan-analyse option for every file, e.g. --option stream=all")
    args = parser.parse_args(argv)
    if not args.inputs and not args.files_from:
        parser.error("give files, folders or globs to measure, or --files-from LIST")
    if args.workers < 1:
        parser.error("--workers must be at least 1")
    return args


def tool_options(args):
    options = {}
    if args.target:
        options["target"] = args.target
    for item in args.option:
        name, _, value = item.partition("=")
        options[name.lstrip("-").replace("-", "_")] = value if value else True
    return options


def main(argv=None):
    args = parse(sys.argv[1:] if argv is None else argv)
    paths = expand(args.inputs, args.files_from)
    done = already_done(args.output)
    todo = [p for p in paths if p not in done]
    options = tool_options(args)

    # Worker processes import the module from wherever this one did.
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [package_parent, os.environ.get("PYTHONPATH")]))

    counts = {"measured": 0, "failed": 0, "pass": 0, "fail": 0}
    if todo:
        from dask.distributed import as_completed

        client, cluster = start_client(args.scheduler, args.workers)
        try:
            futures = client.map(analyse_one, todo, options=options, pure=False)
            with open(args.output, "a", encoding="utf-8") as out:
                for future in as_completed(futures):
                    entry = future.result()
                    out.write(json.dumps(entry, ensure_ascii=False) + "\n")
                    out.flush()
                    counts["failed" if entry.get("error") else "measured"] += 1
                    target = entry.get("target")
                    if isinstance(target, dict) and "pass" in target:
                        counts["pass" if target["pass"] else "fail"] += 1
        finally:
            client.close()
            if cluster is not None:
                cluster.close()

    summary = "%d files: %d measured, %d failed, %d already in %s" % (
        len(paths), counts["measured"], counts["failed"], len(paths) - len(todo), args.output)
    if args.target:
        summary += "; target %s: %d pass, %d fail" % (args.target, counts["pass"], counts["fail"])
    print(summary, file=sys.stderr)
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
