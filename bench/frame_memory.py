#!/usr/bin/python3
"""group_frame's memory above its input frame, in a process of its own.

    frame_memory.py --build BUILD_DIR --rows FILE [--threads N] [--numbers]

Reads FILE with pandas (dtype=str, keep_default_na=False; --numbers: four
columns then as nullable integers (cells that are no number missing), which are read a chunk at a time as
Python objects), prepares a
Grouper, groups a first small frame (so the plug-in's tables and the
module's own allocations are in place), then resets the process's peak RSS
(/proc/self/clear_refs) and groups the whole frame. Prints one JSON line:
the rows, the RSS before the call (the frame held), the peak during it and
the RSS after it with the result held, the bytes the result holds (its
arrays, and each str object once), and the call's seconds. The peak above
the frame minus the result's bytes is the call's working set. Free heap
pages are given back (malloc_trim) before each RSS is read.
"""

import argparse
import ctypes
import gc
import json
import os
import sys
import time


def status_bytes(name):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"no {name} in /proc/self/status")


def release_free_memory():
    """Gives the C heap's free pages back, so that RSS counts what is held."""
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except (OSError, AttributeError):
        pass


def result_bytes(frame):
    """The bytes the result holds: its arrays and each str object once."""
    total = 0
    seen = set()
    for name in range(frame.shape[1]):
        values = frame.iloc[:, name].array
        if hasattr(values, "_data"):  # the "boolean" columns: values and mask
            total += values._data.nbytes + values._mask.nbytes
            continue
        column = values.to_numpy()
        total += column.nbytes
        for text in column:
            if id(text) not in seen:
                seen.add(id(text))
                total += sys.getsizeof(text)
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--rows", required=True)
    parser.add_argument("--threads", type=int, default=None)
    parser.add_argument("--numbers", action="store_true",
                        help="Age, CLASSPAT, ADMIMETH and MAINSPEF as nullable integers (Int64)")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))

    import pandas as pd
    import zeb

    frame = pd.read_csv(args.rows, dtype=str, keep_default_na=False)
    if args.numbers:
        for name in ("Age", "CLASSPAT", "ADMIMETH", "MAINSPEF"):
            frame[name] = pd.to_numeric(frame[name], errors="coerce").astype("Int64")
    grouper = zeb.Grouper()
    grouper.group_frame(frame.head(10000), threads=args.threads)
    gc.collect()
    release_free_memory()
    before = status_bytes("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak RSS (VmHWM) starts again from the RSS now
    start = time.perf_counter()
    result = grouper.group_frame(frame, threads=args.threads)
    seconds = time.perf_counter() - start
    peak = status_bytes("VmHWM")
    gc.collect()
    release_free_memory()
    after = status_bytes("VmRSS")
    print(json.dumps({"rows": len(result), "columns": result.shape[1], "before": before,
                      "peak": peak, "after": after, "result": result_bytes(result),
                      "seconds": round(seconds, 3)}))


if __name__ == "__main__":
    main()
