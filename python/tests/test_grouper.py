"""zeb.Grouper against the zeb program: the same responses, schema,
explanations and CSV output rows, whatever the column types of the frame."""

import json
import re
import subprocess
import threading
import warnings

import numpy as np
import pandas as pd
import pytest

import zeb
from conftest import SAMPLE_DIR, SOURCE_DIR, ZEB, read_text_csv, run_zeb


@pytest.mark.parametrize("threads", [1, None, np.int64(3)])
@pytest.mark.parametrize("name,mode", [("spells.csv", "APC"), ("nac.csv", "NAC")])
def test_frame_gives_zeb_groups_csv_output(grouper, zeb_csv_output, name, mode, threads):
    frame = read_text_csv(SAMPLE_DIR / name)
    grouped = grouper.group_frame(frame, mode=mode, threads=threads, text=True)
    pd.testing.assert_frame_equal(grouped, zeb_csv_output(name, mode))


def _sample_rows(rows=60):
    return read_text_csv(SAMPLE_DIR / "spells.csv").head(rows)


def _rows_with_gaps():
    """Sample rows, some with an empty Age (an integer column with missing values)."""
    frame = _sample_rows()
    return frame.assign(Age=frame.Age.where(frame.index % 7 != 3, ""))


def _as_numbers(frame, columns, dtype):
    typed = frame.copy()
    for column in columns:
        assert all(v == "" or str(int(v)) == v for v in frame[column]), f"{column} would not read back"
        typed[column] = pd.to_numeric(frame[column].replace("", np.nan)).astype(dtype)
    return typed


def _with_missing(frame, marker):
    typed = frame.astype(object)
    return typed.where(frame != "", marker)


def _joined_lists(frame):
    joined = frame.drop(columns=[c for c in frame.columns if c.startswith(("Diagnosis_", "Procedure_"))])
    for name in ("Diagnosis", "Procedure"):
        parts = frame[[c for c in frame.columns if c.startswith(name + "_")]]
        joined[name] = parts.apply(lambda row: ";".join(row).rstrip(";"), axis=1)
    return joined


# Each variant holds the same cells as the text frame, in another form.
VARIANTS = {
    "whole-number floats with gaps": lambda f: _as_numbers(f, ["Age", "MAINSPEF", "TRETSPEF"], float),
    "integers": lambda f: _as_numbers(f, ["ADMIMETH", "CLASSPAT", "SEX"], np.int64),
    "nullable integers": lambda f: _as_numbers(f, ["Age"], "Int64"),
    "categories": lambda f: f.astype({"SEX": "category", "PROCODET": "category", "Diagnosis_1": "category"}),
    "None for empty": lambda f: _with_missing(f, None),
    "NaN for empty": lambda f: _with_missing(f, np.nan),
    "NA for empty": lambda f: _with_missing(f, pd.NA),
    "string dtype": lambda f: _with_missing(f, pd.NA).astype("string"),
    "lists joined with ;": _joined_lists,
}


@pytest.mark.parametrize("variant", VARIANTS)
def test_cells_are_sent_as_their_text(grouper, variant):
    frame = _rows_with_gaps()
    expected = grouper.group_frame(frame)
    pd.testing.assert_frame_equal(grouper.group_frame(VARIANTS[variant](frame)), expected)


def test_index_and_row_order_are_the_inputs(grouper):
    frame = _sample_rows(30)
    labelled = frame.set_axis([f"r{i}" for i in range(29, -1, -1)])
    grouped = grouper.group_frame(labelled)
    assert list(grouped.index) == list(labelled.index)
    pd.testing.assert_frame_equal(grouped.reset_index(drop=True), grouper.group_frame(frame))

    empty = grouper.group_frame(frame.head(0))
    assert empty.shape[0] == 0
    assert list(empty.columns) == list(grouped.columns)


def test_rows_that_cannot_be_grouped_get_their_errors(grouper):
    frame = _sample_rows(3).assign(SpellId=["S1", "S2", "S3"])
    frame.loc[1, "Age"] = "abc"
    frame.loc[2, :] = ""
    grouped = grouper.group_frame(frame)
    assert list(grouped["Success"]) == [True, False, False]
    assert grouped.loc[0, "Errors"] == ""
    assert "Age" in grouped.loc[1, "Errors"]
    assert grouped.loc[2, "Errors"] != ""


@pytest.mark.parametrize("call,error,message", [
    (lambda g, f: g.group_frame(f.rename(columns={"Age": "SEX"})), ValueError, "SEX appears twice"),
    (lambda g, f: g.group_frame(f.assign(Diagnosis="A01")), ValueError, "Diagnosis is given both"),
    (lambda g, f: g.group_frame(f, mode="XYZ"), ValueError, "no mode XYZ .*APC, NAC"),
    (lambda g, f: g.group_frame(f, keep=["Age", "Ward"]), ValueError, "keep: Ward: the header has no such column"),
    (lambda g, f: g.group_frame(f[[]]), ValueError, "no columns"),
    (lambda g, f: g.group_frame(f, threads=0), ValueError, "threads"),
    (lambda g, f: g.group_frame(f, threads=True), ValueError, "threads .* not True"),
    (lambda g, f: g.group_frame(f, mode=None), TypeError, "mode is the name of a mode"),
    (lambda g, f: g.group_frame(f.set_axis(range(f.shape[1]), axis=1)), ValueError,
     r"^the frame has no column that APC reads \(SpellId, Id, .*\): are its columns named"),
    (lambda g, f: g.group_frame(f.to_dict()), TypeError, "DataFrame"),
    (lambda g, f: g.group('{"Group":"APC"\0}'), ValueError, "zero byte"),
    (lambda g, f: g.group('{"Group":"APC",'), ValueError, "the request is not valid JSON: Expecting"),
])
def test_what_is_refused_says_why(grouper, call, error, message):
    with pytest.raises(error, match=message):
        call(grouper, _sample_rows(5))


def test_group_gives_the_plugins_responses(grouper):
    requests = (SAMPLE_DIR / "spells.jsonl").read_text().splitlines()[:40]
    requests += ['{"Spell":{"Id":"S1"}}', '[1]']  # JSON the plug-in cannot take as a request
    responses = run_zeb("group", "-q", "-j", "1", "-", stdin="\n".join(requests) + "\n").splitlines()
    assert responses[-2:] == ["{}", "{}"]
    for request, response in zip(requests, responses):
        assert grouper.group(request) == json.loads(response)
        assert grouper.group(json.loads(request)) == json.loads(response)


def test_schema_and_explain_are_zebs(grouper):
    assert grouper.schema() == json.loads(run_zeb("schema"))
    spells = SAMPLE_DIR / "spells.jsonl"
    request = next(line for line in spells.read_text().splitlines() if '"S000002"' in line)
    for options, kwargs in [([], {}), (["--service-line", "CV02"], {"service_line": "CV02"})]:
        expected = json.loads(run_zeb("explain", "--json", "--spell", "S000002", *options, str(spells)))
        assert grouper.explain(request, **kwargs) == expected
    assert grouper.explain(json.loads(request))["ResponseJson"] == grouper.group(request)


def test_frames_grouped_from_several_threads_at_once(grouper):
    frame = read_text_csv(SAMPLE_DIR / "spells.csv")
    expected = grouper.group_frame(frame, threads=1)
    results = [None] * 4

    def work(i):
        results[i] = grouper.group_frame(frame, threads=2)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    for result in results:
        pd.testing.assert_frame_equal(result, expected)


def test_a_second_grouper_shares_the_tables_or_refuses_others(grouper, tmp_path):
    assert zeb.Grouper().tables == grouper.tables
    with pytest.raises(zeb.AlreadyPreparedError, match="already prepared the tables in " + grouper.tables):
        zeb.Grouper(tables=tmp_path)
    assert issubclass(zeb.AlreadyPreparedError, zeb.PrepareError)


def _messy_rows():
    """Sample rows as extracts have them: codes in lower case, cells padded, a column no mode reads."""
    frame = _sample_rows(40)
    frame["Diagnosis_1"] = frame["Diagnosis_1"].str.lower()
    frame["PROCODET"] = " " + frame["PROCODET"] + " "
    frame["Ward"] = [f"W{i % 3}" for i in range(len(frame))]
    return frame


@pytest.mark.filterwarnings("ignore::zeb.GroupingWarning")
@pytest.mark.parametrize("options,kwargs", [
    ([], {}),
    (["--as-written"], {"as_written": True}),
    (["--keep", "Ward,Age"], {"keep": ["Ward", "Age"]}),
    (["--keep-all"], {"keep": True}),
])
def test_options_do_what_zeb_groups_do(grouper, tmp_path, options, kwargs):
    frame = _messy_rows()
    path = tmp_path / "episodes.csv"
    frame.to_csv(path, index=False)
    from io import StringIO
    expected = pd.read_csv(StringIO(run_zeb("group", "-q", *options, str(path), "-o", "-")),
                           dtype=str, keep_default_na=False)
    grouped = grouper.group_frame(frame, text=True, **kwargs)
    pd.testing.assert_frame_equal(grouped, expected)


@pytest.mark.parametrize("change,message", [
    (lambda f: f.rename(columns={"Age": "Agee"}), r"does not read: Agee \(did you mean Age\?\)"),
    (lambda f: f.rename(columns={"Age": "AGE"}), r"^reading AGE as Age$"),
    (lambda f: read_text_csv(SAMPLE_DIR / "nac.csv").head(5), r"the columns of NAC \(ATTENDED, REFSOURC\)"),
    (lambda f: pd.concat([f, f.head(2)], ignore_index=True), r"1 spell comes back after other spells \(S000001\)"),
])
def test_what_zeb_group_warns_of_is_a_warning(grouper, change, message):
    with pytest.warns(zeb.GroupingWarning, match=message):
        grouper.group_frame(change(_sample_rows(20)))


def _grouped_with_warnings(grouper, frame, **options):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        grouped = grouper.group_frame(frame, **options)
    return grouped, [str(w.message) for w in caught]


@pytest.mark.parametrize("variant", ["text", "integers", "whole-number floats with gaps", "categories",
                                     "None for empty", "nullable integers", "string dtype"])
def test_a_frame_of_many_chunks_groups_as_one_chunk(grouper, monkeypatch, variant):
    """The frame is grouped, and made Python objects, a chunk of rows at a time, each chunk
    ending where a spell begins: chunks of a few rows (spells running past their ends) give
    every cell and dtype of one chunk, and its warnings once (a spell that comes back after
    others in a later chunk, columns held as numbers)."""
    rows = _rows_with_gaps().head(40)
    frame = pd.concat([rows, rows.head(2)], ignore_index=True)
    assert frame.SpellId.head(3).duplicated().any()
    if variant != "text":
        frame = VARIANTS[variant](frame)
    expected, said = _grouped_with_warnings(grouper, frame, keep=["Age", "SEX"])
    assert sum("comes back" in text for text in said) == 1
    for chunk_rows in (1, 3, 16):
        monkeypatch.setattr(zeb._frame, "CHUNK_ROWS", chunk_rows)
        for threads in (1, 3):
            grouped, warned = _grouped_with_warnings(grouper, frame, keep=["Age", "SEX"], threads=threads)
            pd.testing.assert_frame_equal(grouped, expected)
            assert warned == said


def test_success_is_boolean_unless_texts_are_asked_for(grouper, zeb_csv_output):
    """pandas booleans (g[g.Success] picks the grouped rows); text=True gives the CSV's texts."""
    frame = read_text_csv(SAMPLE_DIR / "spells.csv").head(40)
    grouped = grouper.group_frame(frame)
    texts = grouper.group_frame(frame, text=True)
    for column in ("Spell.Success", "Success"):
        assert grouped[column].dtype == "boolean"
        assert list(grouped[column]) == list(texts[column] == "true")
    assert len(grouped[grouped.Success]) == (texts.Success == "true").sum() > 0
    others = [c for c in texts.columns if c not in ("Spell.Success", "Success")]
    pd.testing.assert_frame_equal(grouped[others], texts[others])


@pytest.mark.parametrize("dtype,numbers", [(str, []), (None, ["SpellId", "Id", "ADMIMETH"])])
def test_columns_read_as_numbers_are_named(grouper, tmp_path, dtype, numbers):
    """A file read without dtype=str has numbers where the mode reads text: a warning names them."""
    path = tmp_path / "episodes.csv"
    path.write_text("SpellId,Id,PROCODET,ADMIMETH,Ward\n04000001,01,RXX,11,3\n")
    frame = pd.read_csv(path, dtype=dtype, keep_default_na=False)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        grouper.group_frame(frame)
    said = [str(w.message) for w in caught if "held as numbers" in str(w.message)]
    if not numbers:
        assert said == []
    else:
        assert said == ["columns held as numbers, which APC reads as text: " + ", ".join(numbers) +
                        " (ids and codes parsed as numbers lose their leading zeros, 04000001 becoming 4000001: "
                        "read files with dtype=str)"]


@pytest.mark.parametrize("mode,csv,numbers", [
    # Age, however spelled, is a number by nature: a number holds it whole.
    ("APC", "SpellId,Id,AGE,SEX\nS1,E1,54,1\n", ["SEX"]),
    ("APC", "SpellId,Id,Age\nS1,E1,54\n", []),
    # A code's leading zero is what a number drops.
    ("NAC", "SpellId,Id,Age,REFSOURC,ATTENDED\nS1,E1,7,05,5\n", ["REFSOURC", "ATTENDED"]),
])
def test_only_ids_and_codes_held_as_numbers_are_named(grouper, tmp_path, mode, csv, numbers):
    """Columns read as quantities (Age) may be numbers; ids and codes held as numbers are named."""
    path = tmp_path / "episodes.csv"
    path.write_text(csv)
    frame = pd.read_csv(path, dtype={"SpellId": str, "Id": str}, keep_default_na=False)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        grouper.group_frame(frame, mode=mode)
    said = [str(w.message) for w in caught if "held as numbers" in str(w.message)]
    if not numbers:
        assert said == []
    else:
        assert len(said) == 1 and said[0].startswith(
            f"columns held as numbers, which {mode} reads as text: " + ", ".join(numbers) + " (")


def test_a_whole_frame_with_its_names_upper_cased_groups_alike(grouper):
    """Split into pieces on many threads, the spells are found by the columns read as SpellId and Id."""
    frame = read_text_csv(SAMPLE_DIR / "spells.csv")
    with pytest.warns(zeb.GroupingWarning, match="^reading SPELLID as SpellId, ID as Id, AGE as Age"):
        grouped = grouper.group_frame(frame.rename(columns=str.upper), threads=4)
    pd.testing.assert_frame_equal(grouped, grouper.group_frame(frame, threads=4))


def _column_name_cases():
    import csv
    with open(SOURCE_DIR / "tests" / "fixtures" / "column_names.csv", newline="") as table:
        return list(csv.DictReader(table))


@pytest.mark.parametrize("case", _column_name_cases(), ids=lambda case: case["spelling"] + " " + case["map"])
def test_column_names_as_people_write_them_and_column_maps(grouper, case, tmp_path):
    """tests/fixtures/column_names.csv, as zeb group reads it (tools/zeb_e2e_test.cc): each
    column lands on its field (with the reading named, or nothing said), or the frame is refused."""
    fields = ["SpellId", "Id", "PROCODET", "Age", "SEX", "CLASSPAT", "ADMIMETH", "MAINSPEF", "TRETSPEF",
              "Diagnosis_1"]
    values = ["S1", "E1", "RXX", "54", "1", "1", "11", "100", "100", "I210"]
    names, row = [], []
    for field, value in zip(fields, values):
        for name in (case["spelling"].split("|") if field == case["field"] else [field]):
            names.append(name)
            row.append(value)
    frame = pd.DataFrame([row], columns=names)
    rename = dict(entry.split("=", 1) for entry in case["map"].split("|") if entry)
    expected = case["expected"]
    if expected.startswith("error: "):
        with pytest.raises(ValueError, match=re.escape(expected[len("error: "):])):
            grouper.group_frame(frame, rename=rename)
        return
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        grouped = grouper.group_frame(frame, rename=rename)
    said = [str(w.message) for w in caught if issubclass(w.category, zeb.GroupingWarning)]
    assert said == ([expected] if expected else [])
    assert list(grouped.loc[0, ["SpellId", "Id"]]) == ["S1", "E1"]
    assert case["field"].split("_")[0] + ": is blank" not in grouped.loc[0, "Errors"]
    if rename:
        # The same map as a file, as --columns reads it.
        path = tmp_path / "map.csv"
        path.write_text("column,field\n" + "".join(f"{k},{v}\n" for k, v in rename.items()))
        pd.testing.assert_frame_equal(grouper.group_frame(frame, columns=path), grouped)


def test_cells_that_are_not_utf8_get_errors_as_in_a_file(grouper, tmp_path):
    """A str with lone surrogates (a file read with errors="surrogateescape") is read as the
    bytes it came from, which are not UTF-8 text: that row's error, as in zeb group."""
    path = tmp_path / "episodes.csv"
    _sample_rows(4).to_csv(path, index=False)
    path.write_bytes(path.read_bytes().replace(b"C182", b"C1\xff82", 1))
    frame = pd.read_csv(path, dtype=str, keep_default_na=False, encoding_errors="surrogateescape")
    assert frame.loc[0, "Diagnosis_1"] == "C1\udcff82"
    done = subprocess.run([str(ZEB), "group", "-q", str(path), "-o", "-"], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr
    expected = done.stdout.decode("utf-8", "replace")
    assert grouper.group_frame(frame, text=True).to_csv(index=False) == expected
    assert "INPUT: line 2: the cell of Diagnosis_1 is not UTF-8 text (byte 0xFF at 3)" in expected

    frame.loc[1, "Diagnosis_1"] = "C\ud800"  # no bytes it could have been read from
    grouped = grouper.group_frame(frame.astype("category"))
    assert not grouped.loc[1, "Success"]
    assert "INPUT: line 3: the cell of Diagnosis_1 is not UTF-8 text" in grouped.loc[1, "Errors"]
