#!/usr/bin/python3
"""zeb group -o FILE.xlsx read back with openpyxl, cell for cell against
-o FILE.csv of the same input: the grouped rows as text (ids and kept codes
keep their leading zeros; a kept cell with a comma, quotes and a non-ASCII
letter comes through whole), the header frozen and filtered, and the
summary sheet's counts. Usage: xlsx_readback_test.py ZEB"""
import csv
import os
import subprocess
import sys
import tempfile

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

for failure in failures[:20]:
    print("FAIL:", failure)
print("the workbook holds the CSV's cells" if not failures else "%d failures" % len(failures))
sys.exit(1 if failures else 0)
