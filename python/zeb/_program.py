"""The zeb program that comes with the package: the console command ``zeb``
and ``python -m zeb`` run it with their arguments, in place of this process,
so that its output, exit status and signals are the program's own."""

import os
import sys
from pathlib import Path

PROGRAM = Path(__file__).resolve().parent / "lib" / "zeb"


def main() -> None:
    try:
        os.execv(PROGRAM, ["zeb", *sys.argv[1:]])
    except OSError as e:
        sys.exit(f"zeb: cannot run the program {PROGRAM} that comes with the Python package: {e.strerror}")
