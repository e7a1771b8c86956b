"""Preparing in a process of its own: failures carry the table check's
first message, and the process keeps the first tables it prepares."""

import json
import shutil
import subprocess

from conftest import SAMPLE_DIR, TEST_KEY, ZEB, encipher_tables, run_python

# Tries each (tables, key file) of CASES in turn, in one process.
SCRIPT = """
import json, zeb
results = []
for tables, key in CASES:
    try:
        zeb.Grouper(tables=tables, key_file=key)
        results.append("prepared")
    except zeb.AlreadyPreparedError as e:
        results.append("already: " + str(e))
    except zeb.PrepareError as e:
        results.append("failed: " + str(e))
print(json.dumps(results))
"""


def zeb_group_failure(tables, key):
    """What zeb group says when it cannot prepare the tables (the table check's first problem)."""
    done = subprocess.run([str(ZEB), "group", "--format", "jsonl", "--tables", str(tables), "--key-file", str(key),
                           "-"], input="", capture_output=True, text=True, timeout=120)
    assert done.returncode == 1, done.stderr
    return done.stderr.strip().removeprefix("zeb group: ")


def test_failures_name_the_first_problem_then_the_first_tables_stay(tmp_path):
    good = encipher_tables(SAMPLE_DIR, tmp_path / "good", TEST_KEY)
    missing = encipher_tables(SAMPLE_DIR, tmp_path / "missing", TEST_KEY, skip=("Lists",))
    plain = tmp_path / "broken-plain"
    shutil.copytree(SAMPLE_DIR, plain, ignore=shutil.ignore_patterns("*.jsonl", "spells.csv", "nac.csv"))
    rules = (plain / "RuleDefs.csv").read_text().splitlines()
    rules[3] = rules[3].replace(",", ";", 2)  # a row of the wrong width
    (plain / "RuleDefs.csv").write_text("\n".join(rules) + "\n")
    broken = encipher_tables(plain, tmp_path / "broken", TEST_KEY)
    other_key = tmp_path / "other.key"
    other_key.write_bytes(b"0123456789abcdef")

    failing = [(missing, TEST_KEY), (broken, TEST_KEY), (good, other_key)]
    cases = [(str(t), str(k)) for t, k in failing] + [(str(good), str(TEST_KEY)), (None, None)]
    done = run_python(f"CASES = {cases!r}\n" + SCRIPT)
    assert done.returncode == 0, done.stderr
    results = json.loads(done.stdout)

    for (tables, key), result in zip(failing, results):
        assert result == "failed: " + zeb_group_failure(tables, key)
        assert result.startswith(f"failed: cannot load the tables in {tables}/: ") and ".csv.enc" in result, result
    assert results[3] == "prepared"
    assert results[4].startswith(f"already: this process has already prepared the tables in {good}/"), results[4]


def test_relative_paths_outlive_a_change_of_directory(tmp_path):
    """explain() prepares the tables again, with the key file read again: both are found after a chdir."""
    encipher_tables(SAMPLE_DIR, tmp_path / "tables", TEST_KEY)
    shutil.copy(TEST_KEY, tmp_path / "table.key")
    request = (SAMPLE_DIR / "spells.jsonl").read_text().splitlines()[0]
    code = f"""
import json, os, zeb
os.chdir({str(tmp_path)!r})
grouper = zeb.Grouper(tables="tables", key_file="table.key")
os.chdir("/")
print(json.dumps([grouper.tables, grouper.explain({request!r})["ResponseJson"] == grouper.group({request!r})]))
"""
    done = run_python(code)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == [f"{tmp_path}/tables/", True]
