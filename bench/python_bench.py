#!/usr/bin/python3
"""The Python package's figures (scripts/bench runs this after zeb-bench).

On one file of episode rows (1,000,000 in make bench): zeb.Grouper.group_frame
on the rows as a DataFrame against `zeb group` on the same rows as CSV, both
at one thread and at the default thread count; then zeb.dask.group_frame on
a distributed LocalCluster of 1, 2 and 4 worker processes of one thread,
each reading its partitions of the CSV file itself. group_frame's memory is
measured in a process of its own (frame_memory.py).

    python_bench.py --build BUILD_DIR --rows FILE [--quick]

Times are the best of the repetitions (one in quick mode). `zeb group`'s is
its own "Seconds" (reading, grouping, writing; not loading); group_frame's is
the call (the frame built beforehand, the Grouper prepared); the cluster's
is from the first task to the last row counted (workers started and
prepared beforehand, the rows not gathered to the client).
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time


def best(runs, work):
    return min(work() for _ in range(runs))


def zeb_group_seconds(zeb, rows, threads, out_dir):
    summary = os.path.join(out_dir, "summary.json")
    command = [zeb, "group", "-q", rows, "-o", os.path.join(out_dir, "zeb-out.csv"), "--summary", summary]
    if threads:
        command[2:2] = ["-j", str(threads)]
    subprocess.run(command, check=True)
    with open(summary) as f:
        return json.load(f)["Seconds"]


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def cluster_seconds(rows_path, workers, runs, total_rows):
    import logging

    import dask.dataframe as dd
    import distributed
    import zeb.dask

    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0", silence_logs=logging.CRITICAL) as cluster, \
            distributed.Client(cluster) as client:
        # Every worker imports the package and prepares the plug-in before the clock starts.
        client.run(lambda: zeb.dask._worker_grouper(None, None) and None)
        # About 48 partitions, so that 4 workers share them evenly.
        blocksize = os.path.getsize(rows_path) // 48 + 1
        ddf = dd.read_csv(rows_path, blocksize=blocksize, dtype=str, keep_default_na=False)

        def once():
            seconds, counts = timed(lambda: zeb.dask.group_frame(ddf).map_partitions(len).compute())
            assert counts.sum() == total_rows, counts.sum()
            return seconds

        return best(runs, once), ddf.npartitions


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--rows", required=True)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    package = os.path.join(build, "python")
    sys.path.insert(0, package)
    os.environ["PYTHONPATH"] = package + os.pathsep + os.environ.get("PYTHONPATH", "")
    runs = 1 if args.quick else 2

    import pandas as pd
    import zeb

    zeb_program = os.path.join(build, "zeb")
    cores = os.cpu_count() or 1
    figures = []
    with tempfile.TemporaryDirectory() as out_dir:
        zeb_one = best(runs, lambda: zeb_group_seconds(zeb_program, args.rows, 1, out_dir))
        zeb_all = best(runs, lambda: zeb_group_seconds(zeb_program, args.rows, None, out_dir))
        expected = pd.read_csv(os.path.join(out_dir, "zeb-out.csv"), dtype=str, keep_default_na=False)

    read_seconds, frame = timed(lambda: pd.read_csv(args.rows, dtype=str, keep_default_na=False))
    grouper = zeb.Grouper()
    frame_one = best(runs, lambda: timed(lambda: grouper.group_frame(frame, threads=1))[0])
    frame_all_seconds, grouped = timed(lambda: grouper.group_frame(frame))
    frame_all = min([frame_all_seconds] + [timed(lambda: grouper.group_frame(frame))[0] for _ in range(runs - 1)])
    # The Success columns are pandas booleans, zeb group's CSV has "true" and "false".
    as_csv = grouped.copy()
    for column in ("Spell.Success", "Success"):
        as_csv[column] = grouped[column].map({True: "true", False: "false"}).astype(object)
    if not as_csv.equals(expected):
        sys.exit("python_bench: group_frame's rows differ from zeb group's")
    del as_csv
    rows = len(frame)

    figures.append(("rows", f"{rows:,}", ""))
    figures.append(("zeb group -j 1 (s)", f"{zeb_one:.2f}", ""))
    figures.append(("group_frame threads=1 (s)", f"{frame_one:.2f}", ""))
    figures.append(("group_frame threads=1 / zeb group -j 1", f"{frame_one / zeb_one:.2f}", "at most 2.0"))
    figures.append((f"zeb group, default threads ({cores}) (s)", f"{zeb_all:.2f}", ""))
    figures.append((f"group_frame, default threads ({cores}) (s)", f"{frame_all:.2f}", ""))
    figures.append(("group_frame / zeb group, default threads", f"{frame_all / zeb_all:.2f}", "reported"))
    figures.append(("pd.read_csv of the rows, dtype=str (s)", f"{read_seconds:.2f}", "not counted above"))
    del frame, grouped, expected

    # Memory, in a process of its own (bench/frame_memory.py).
    probe = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "frame_memory.py"),
                            "--build", build, "--rows", args.rows], check=True, capture_output=True, text=True)
    memory = json.loads(probe.stdout.splitlines()[-1])
    mib = 1 << 20
    above = memory["peak"] - memory["before"]
    figures.append(("group_frame peak RSS above its frame (MiB)", f"{above / mib:.0f}", ""))
    figures.append(("group_frame's result: arrays and str objects (MiB)", f"{memory['result'] / mib:.0f}", ""))
    figures.append(("group_frame working set: peak above frame - result (MiB)",
                    f"{(above - memory['result']) / mib:.0f}", "bounded, whatever the rows"))

    single = None
    for workers in (1, 2, 4):
        seconds, partitions = cluster_seconds(args.rows, workers, runs, rows)
        single = single or seconds
        figures.append((f"zeb.dask, {workers} worker{'s' if workers > 1 else ''} x 1 thread, {partitions} partitions (s)",
                        f"{seconds:.2f}", ""))
        if workers > 1:
            figures.append((f"zeb.dask efficiency, {workers} workers", f"{single / (workers * seconds):.2f}",
                            "reported"))

    width = max(len(name) for name, _, _ in figures)
    print("\nPython package")
    for name, value, target in figures:
        print(f"  {name.ljust(width)}  {value:>10}  {target}")


if __name__ == "__main__":
    main()
