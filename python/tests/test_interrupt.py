"""Ctrl-C stops a long group_frame with KeyboardInterrupt, and the Grouper
goes on working (in a process of its own, which the signal is sent to)."""

from conftest import SAMPLE_DIR, run_python

SCRIPT = f"""
import os, signal, threading
import pandas as pd, zeb
grouper = zeb.Grouper()
rows = pd.read_csv({str(SAMPLE_DIR / 'spells.csv')!r}, dtype=str, keep_default_na=False)
frame = pd.concat([rows] * 100, ignore_index=True)  # a few seconds at one thread
threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
try:
    grouper.group_frame(frame, threads=1)
    print("finished")
except KeyboardInterrupt:
    print("interrupted")
print(len(grouper.group_frame(rows, threads=2)))
"""


def test_ctrl_c_stops_the_grouping():
    done = run_python(SCRIPT)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["interrupted", "4797"]
