"""zeb.diff against zeb diff: the sample spells grouped with the sample tables and with a copy
that moves a few codes, compared by both; and a grouped frame against zeb group's CSV."""

import json
import shutil
import subprocess

import pandas as pd
import pytest

import zeb
from conftest import SAMPLE_DIR, TABLES, ZEB, encipher_tables, read_text_csv, run_zeb

SAMPLE_KEY = SAMPLE_DIR / "sample.key"


@pytest.fixture(scope="module")
def outputs(tmp_path_factory):
    """old.csv and new.csv: the sample spells grouped with the sample tables, then with tables
    where two service lines change programme and two change output code."""
    work = tmp_path_factory.mktemp("diff")
    plain = work / "plain"
    plain.mkdir()
    for table in TABLES:
        shutil.copy(SAMPLE_DIR / f"{table}.csv", plain / f"{table}.csv")
    npoc = plain / "ServiceLineToNPoC.csv"
    npoc.write_text(npoc.read_text().replace("CV02,A01", "CV02,A02").replace("RS01,A03", "RS01,A01"))
    codes = plain / "ServiceLineToOutputCode.csv"
    codes.write_text(codes.read_text().replace("PD03,OC805", "PD03,OC806").replace("MH02,OC902", "MH02,OC903"))
    tables = encipher_tables(plain, work / "tables", SAMPLE_KEY)
    spells = str(SAMPLE_DIR / "spells.csv")
    run_zeb("group", "-q", spells, "-o", str(work / "old.csv"))
    run_zeb("group", "-q", spells, "-o", str(work / "new.csv"), "--tables", str(tables), "--key-file",
            str(SAMPLE_KEY))
    return work


def test_diff_gives_zeb_diffs_move_tables_and_changed_records(outputs):
    done = subprocess.run([str(ZEB), "diff", str(outputs / "old.csv"), str(outputs / "new.csv"), "-q",
                           "-o", str(outputs / "moved.csv"), "--json", str(outputs / "diff.json")],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 1, done.stderr  # differences found
    summary = json.loads((outputs / "diff.json").read_text())
    old = read_text_csv(outputs / "old.csv")
    new = read_text_csv(outputs / "new.csv")

    found = zeb.diff(old, new)

    def without_places(value):  # the files and their lines, which frames do not have
        if isinstance(value, dict):
            return {k: without_places(v) for k, v in value.items() if k not in ("Old", "New", "Line")
                    or k in ("Old", "New") and isinstance(v, str)}
        return [without_places(v) for v in value] if isinstance(value, list) else value

    assert without_places(found.summary) == without_places(summary)
    assert found.records == summary["Records"] and found.records["Changed"] > 0
    assert not found.same
    pd.testing.assert_frame_equal(found.changed, read_text_csv(outputs / "moved.csv"))
    assert list(found.moves) == ["Spell.DominantNpoc", "Spell.DominantServiceLine", "DominantNpoc",
                                 "DominantServiceLine"]
    for table in summary["Moves"]:
        expected = [(t["Old"], t["New"], t["Count"]) for t in table["Transitions"]]
        assert list(found.moves[table["Column"]].itertuples(index=False, name=None)) == expected
    assert ("A01", "A02") in set(zip(found.moves["DominantNpoc"].Old, found.moves["DominantNpoc"].New))

    # NEW in another order: the same counts and moves, the changed records in its order.
    shuffled = zeb.diff(old, new.sample(frac=1, random_state=7))
    assert shuffled.records == found.records
    assert shuffled.summary["Join"]["Joined"] and not found.summary["Join"]["Joined"]
    for column, moves in found.moves.items():
        pd.testing.assert_frame_equal(shuffled.moves[column], moves)
    key = ["SpellId", "Id"]
    pd.testing.assert_frame_equal(shuffled.changed.sort_values(key).reset_index(drop=True),
                                  found.changed.sort_values(key).reset_index(drop=True))


def test_a_grouped_frame_against_zeb_groups_csv_is_unchanged(grouper, zeb_csv_output):
    episodes = read_text_csv(SAMPLE_DIR / "nac.csv")
    found = zeb.diff(grouper.group_frame(episodes, mode="NAC"), zeb_csv_output("nac.csv", "NAC"))
    assert found.same and found.records["Unchanged"] == len(episodes)
    assert list(found.moves) == ["DominantNpoc", "DominantServiceLine"]
    assert list(found.changed.columns) == ["SpellId", "Id", "Old.DominantNpoc", "New.DominantNpoc",
                                           "Old.DominantServiceLine", "New.DominantServiceLine"]


@pytest.mark.parametrize("case, error, message", [
    ("not an output", ValueError, "old_frame is not an output of zeb group: it has no columns Id, DominantNpoc"),
    ("two modes", ValueError, "old_frame is an output of mode APC and new_frame one of mode NAC"),
    ("not a frame", TypeError, "zeb.diff compares two DataFrames, not list"),
])
def test_what_diff_refuses_says_why(zeb_csv_output, case, error, message):
    apc = zeb_csv_output("spells.csv", "APC")
    old, new = {"not an output": (pd.DataFrame({"SpellId": ["S1"]}), apc),
                "two modes": (apc, zeb_csv_output("nac.csv", "NAC")),
                "not a frame": ([], apc)}[case]
    with pytest.raises(error, match=message):
        zeb.diff(old, new)
