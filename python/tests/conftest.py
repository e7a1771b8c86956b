"""Shared fixtures: the build tree's zeb, the sample data, one Grouper.

The tests import the package from the build tree (PYTHONPATH=<build>/python,
set by CTest) and compare it with the built zeb program. Key settings of the
calling environment are dropped, so that the bundled sample tables are
prepared with their sample key.
"""

import os
import subprocess
import sys
from pathlib import Path

import pandas as pd
import pytest

for _name in ("ZEB_TABLE_KEY", "ZEB_TABLE_KEY_FILE"):
    os.environ.pop(_name, None)

SOURCE_DIR = Path(os.environ.get("ZEB_SOURCE_DIR") or Path(__file__).resolve().parents[2])
BUILD_DIR = Path(os.environ.get("ZEB_BUILD_DIR") or SOURCE_DIR / "build")
SAMPLE_DIR = SOURCE_DIR / "data" / "sample"
ZEB = BUILD_DIR / "zeb"
TEST_KEY = SOURCE_DIR / "tests" / "fixtures" / "test.key"
TABLES = ("ValidationLists", "Lists", "RuleDefs", "TriggerAndRulesToHrg", "ServiceLineToNPoC",
          "ServiceLineToOutputCode")


def read_text_csv(path) -> pd.DataFrame:
    """A CSV file as zeb reads it: every cell a text, empty cells empty."""
    return pd.read_csv(path, dtype=str, keep_default_na=False)


def run_zeb(*args: str, stdin: str = None) -> str:
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZEB_TABLE_KEY")}
    done = subprocess.run([str(ZEB), *args], input=stdin, capture_output=True, text=True, env=env,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def encipher_tables(plain_dir: Path, out_dir: Path, key_file: Path, skip=()) -> Path:
    """Enciphers the six plain tables of plain_dir into out_dir with the project's own tool."""
    out_dir.mkdir(parents=True, exist_ok=True)
    for table in TABLES:
        if table not in skip:
            run_zeb("tables", "encrypt", "--key-file", str(key_file), str(plain_dir / f"{table}.csv"),
                    str(out_dir / f"{table}.csv.enc"))
    return out_dir


def run_python(code: str, env_extra=None, timeout=120) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter (a process of its own prepares its own tables)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZEB_TABLE_KEY")}
    env.update(env_extra or {})
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                          timeout=timeout)


@pytest.fixture(scope="session")
def grouper():
    import zeb
    return zeb.Grouper()


@pytest.fixture(scope="session")
def zeb_csv_output():
    """zeb group's CSV output for a sample file and mode, read as texts (cached)."""
    cache = {}

    def output(name: str, mode: str) -> pd.DataFrame:
        if (name, mode) not in cache:
            text = run_zeb("group", "-q", "--mode", mode, str(SAMPLE_DIR / name), "-o", "-")
            from io import StringIO
            cache[(name, mode)] = pd.read_csv(StringIO(text), dtype=str, keep_default_na=False)
        return cache[(name, mode)].copy()

    return output
