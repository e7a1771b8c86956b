#!/usr/bin/python3
"""zeb group -o FILE.xlsx read back with openpyxl, cell for cell against
-o FILE.csv of the same input: the grouped rows as text (ids and kept codes
keep their leading zeros; a kept cell with a comma, quotes and a non-ASCII
letter comes through whole), the header frozen and filtered, and the
summary sheet's counts; the sheet by file of two inputs in one run; and what
an interrupted run keeps. Usage: xlsx_readback_test.py ZEB"""
import csv
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import openpyxl
from openpyxl.utils import get_column_letter

zeb = sys.argv[1]
source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "sample", "spells.csv")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


with open(source, newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))[:41]
header, body = rows[0], rows[1:]
# Ids with leading zeros, and kept columns Excel would take for numbers or
# split at a comma.
for i, row in enumerate(body):
    row[1] = "00" + str(i + 1)
header += ["PatientNo", "Ward"]
for i, row in enumerate(body):
    row += ["%07d" % (i * 37), 'Zoë, "North"' if i % 3 == 0 else ""]

# Grouped with the bundled sample tables and their key.
env = {k: v for k, v in os.environ.items() if k not in ("ZEB_TABLE_KEY", "ZEB_TABLE_KEY_FILE")}
with tempfile.TemporaryDirectory() as tmp:
    given = os.path.join(tmp, "in.csv")
    with open(given, "w", newline="", encoding="utf-8") as f:
        csv.writer(f, lineterminator="\n").writerows([header] + body)
    outputs = {}
    for extension in ("csv", "xlsx"):
        out = os.path.join(tmp, "out." + extension)
        run = subprocess.run([zeb, "group", given, "-o", out, "-q", "--keep", "PatientNo,Ward"],
                             env=env, capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("zeb group -o out.%s: exit %d: %s" % (extension, run.returncode, run.stderr))
        outputs[extension] = out
    check(sorted(os.listdir(tmp)) == ["in.csv", "out.csv", "out.xlsx"],
          "files left beside the output: %s" % os.listdir(tmp))
    with open(outputs["csv"], newline="", encoding="utf-8") as f:
        expected = list(csv.reader(f))
    book = openpyxl.load_workbook(outputs["xlsx"])

    # Two inputs in one run: the table by file on a third sheet, a header
    # row and a row per file, its counts numbers as in the summary JSON.
    parts = []
    for n, part in enumerate((body[:15], body[15:])):
        parts.append(os.path.join(tmp, "part%d.csv" % (n + 1)))
        with open(parts[-1], "w", newline="", encoding="utf-8") as f:
            csv.writer(f, lineterminator="\n").writerows([header] + part)
    run = subprocess.run([zeb, "group"] + parts + ["-o", os.path.join(tmp, "parts.xlsx"), "-q",
                          "--summary", os.path.join(tmp, "parts.json")],
                         env=env, capture_output=True, text=True)
    check(run.returncode == 0, "two inputs: exit %d: %s" % (run.returncode, run.stderr))
    with open(os.path.join(tmp, "parts.json"), encoding="utf-8") as f:
        files = json.load(f)["Files"]
    parts_book = openpyxl.load_workbook(os.path.join(tmp, "parts.xlsx"))
    check(parts_book.sheetnames == ["Grouped", "Summary", "Files"],
          "two inputs: sheets %s" % parts_book.sheetnames)
    table = [list(row) for row in parts_book["Files"].iter_rows(values_only=True)]
    check(table[0] == ["File", "Rows", "Spells", "Episodes / Grouped", "Episodes / Failed",
                       "Errors"], "Files header: %r" % table[:1])
    check(table[1:] == [[f["File"], f["Rows"], f["Spells"], f["Episodes"]["Grouped"],
                         f["Episodes"]["Failed"], f["Errors"]] for f in files],
          "Files rows: %r, summary %r" % (table[1:], files))
    check([row[:2] for row in table[1:]] == [[parts[0], 15], [parts[1], len(body) - 15]],
          "Files names and rows: %r" % table[1:])
    check(parts_book["Files"].freeze_panes == "A2", "Files frozen at %s" %
          parts_book["Files"].freeze_panes)
    part_facts = {what: value for what, value in parts_book["Summary"].iter_rows(values_only=True)}
    check(part_facts.get("Files") == "2 files, a row each on the sheet Files" and
          not any(what.startswith("Files /") for what in part_facts),
          "Summary's Files: %r" % part_facts.get("Files"))

check(book.sheetnames == ["Grouped", "Summary"], "sheets: %s" % book.sheetnames)
sheet = book["Grouped"]
got = [["" if cell.value is None else cell.value for cell in row] for row in sheet.iter_rows()]
check(len(got) == len(expected) == len(body) + 1, "rows: %d, CSV %d" % (len(got), len(expected)))
for r, (want, have) in enumerate(zip(expected, got)):
    check(want == have, "row %d: CSV %r, workbook %r" % (r + 1, want, have))
for row in sheet.iter_rows():
    for cell in row:
        check(cell.value is None or cell.data_type == "s", "%s is not text" % cell.coordinate)
check(got[1][1] == "001" and got[1][-2] == "0000000", "leading zeros: %r" % got[1])
check(got[1][-1] == 'Zoë, "North"', "kept cell: %r" % got[1][-1])
check(sheet.freeze_panes == "A2", "frozen at %s" % sheet.freeze_panes)
last = "%s%d" % (get_column_letter(len(expected[0])), len(expected))
check(sheet.auto_filter.ref == "A1:" + last, "filter %s, not A1:%s" % (sheet.auto_filter.ref, last))

facts = {what: value for what, value in book["Summary"].iter_rows(values_only=True)}
check(facts.get("Episodes / Read") == len(body), "Episodes / Read: %r" % facts.get("Episodes / Read"))
check(facts.get("OutputFormat") == "xlsx", "OutputFormat: %r" % facts.get("OutputFormat"))
grouped = sum(1 for row in expected[1:] if row[expected[0].index("Success")] == "true")
check(facts.get("Episodes / Grouped") == grouped, "Episodes / Grouped: %r, CSV %d" %
      (facts.get("Episodes / Grouped"), grouped))
# Every count's categories add up to its total, the records without a value
# as "(none)".
for what, total in (("DominantNpoc", facts.get("Spells / Read")),
                    ("DominantServiceLine", facts.get("Episodes / Read"))):
    counts = {k: v for k, v in facts.items() if k.startswith(what + " / ")}
    check(sum(counts.values()) == total and (what + " / (none)") in counts,
          "%s: %r, of %r" % (what, counts, total))

# Interrupted: the rows written so far are kept as a whole workbook,
# OUTPUT.partial, whose rows are those of CSV output of the input lines it
# went through and whose summary says so.
jsonl = os.path.join(os.path.dirname(source), "spells.jsonl")
with open(jsonl, encoding="utf-8") as f:
    lines = f.readlines()
with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "out.xlsx")
    err_path = os.path.join(tmp, "err")
    with open(err_path, "w") as err:
        run = subprocess.Popen([zeb, "group", "-", "-o", out, "-j", "2", "--progress"], env=env,
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=err)
        # zeb groups what it has and waits for the rest; the progress line
        # shows once a batch is written (bounded: 60 s).
        run.stdin.write("".join(lines).encode())
        run.stdin.flush()
        for _ in range(6000):
            with open(err_path) as shown:
                if "spells" in shown.read():
                    break
            time.sleep(0.01)
        run.send_signal(signal.SIGINT)
        run.wait(timeout=60)
        run.stdin.close()
    check(run.returncode == -signal.SIGINT, "interrupted: exit %r" % run.returncode)
    check(not os.path.exists(out), "interrupted: %s is there" % out)
    partial = os.path.join(tmp, "partial.xlsx")  # openpyxl goes by the name
    os.rename(out + ".partial", partial)
    book = openpyxl.load_workbook(partial)
    facts = {what: value for what, value in book["Summary"].iter_rows(values_only=True)}
    check(facts.get("Interrupted") == "true", "interrupted: %r" % facts.get("Interrupted"))
    through = facts.get("LastInputLine") or 0
    print("interrupted after input line %d of %d" % (through, len(lines)))
    check(0 < through < len(lines), "interrupted through line %r of %d" % (through, len(lines)))
    first = os.path.join(tmp, "first.jsonl")
    with open(first, "w", encoding="utf-8") as f:
        f.writelines(lines[:through])
    subprocess.run([zeb, "group", first, "-o", os.path.join(tmp, "first.csv"), "-q"], env=env,
                   check=True)
    with open(os.path.join(tmp, "first.csv"), newline="", encoding="utf-8") as f:
        expected = list(csv.reader(f))
    got = [["" if v is None else v for v in row] for row in book["Grouped"].iter_rows(values_only=True)]
    check(got == expected, "interrupted: %d rows, CSV of the lines it went through %d" %
          (len(got), len(expected)))
    check(sorted(os.listdir(tmp)) == ["err", "first.csv", "first.jsonl", "partial.xlsx"],
          "interrupted: files left: %s" % os.listdir(tmp))

for failure in failures[:20]:
    print("FAIL:", failure)
print("the workbook holds the CSV's cells" if not failures else "%d failures" % len(failures))
sys.exit(1 if failures else 0)
