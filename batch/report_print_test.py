#!/usr/bin/python3
"""The run report printed: headless Chromium prints it to PDF, and the PDF's
text (poppler's pdftotext) holds every row of every table, the longest one
included, which the screen shows as a scroll box; each section starts a page.

    report_print_test.py --zeb BUILD/zeb --tables BUILD/sample-tables/ --source SOURCE
"""

import argparse
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def zeb(*args):
    env = dict(os.environ)
    env.pop("ZEB_TABLE_KEY", None)
    env["ZEB_TABLE_KEY_FILE"] = os.path.join(ARGS.tables, "sample.key")
    subprocess.run([ARGS.zeb, *args], env=env, timeout=120, check=True)


def table_rows(page):
    """Each table's id and the labels of its rows, in order."""
    tables = {}
    for match in re.finditer(r'<table[^>]* id="([^"]+)"[^>]*>(.*?)</table>', page, re.S):
        tables[match.group(1)] = [html.unescape(label) for label in
                                  re.findall(r'<tr data-label="([^"]*)"', match.group(2))]
    return tables


def pdf_text(pdf, page=None):
    pages = ["-f", str(page), "-l", str(page)] if page else []
    text = subprocess.run(["pdftotext", *pages, pdf, "-"], capture_output=True, text=True,
                          timeout=60, check=True).stdout
    return " ".join(text.split())


def page_count(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, timeout=60,
                          check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


class PrintTest(unittest.TestCase):
    def test_the_printed_report_holds_every_row(self):
        work = tempfile.mkdtemp(prefix="zeb-print-")
        try:
            spells = os.path.join(ARGS.source, "data", "sample", "spells.jsonl")
            with open(spells) as f:
                first = f.readlines()[:500]
            with open(os.path.join(work, "first.jsonl"), "w") as f:
                f.writelines(first)
            zeb("group", os.path.join(work, "first.jsonl"), "-q", "--tables", ARGS.tables,
                "-o", os.path.join(work, "first.out.jsonl"),
                "--summary", os.path.join(work, "first.json"))
            report = os.path.join(work, "report.html")
            zeb("group", spells, "-q", "--tables", ARGS.tables, "-o", os.path.join(work, "out.jsonl"),
                "--report", report, "--compare", os.path.join(work, "first.json"))
            with open(report) as f:
                page = f.read()
            tables = table_rows(page)
            longest = max(tables, key=lambda name: len(tables[name]))
            # Longer than a screen's scroll box holds (30em of rows).
            self.assertGreater(len(tables[longest]), 60, longest)

            pdf = os.path.join(work, "report.pdf")
            flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-sync",
                     "--disable-background-networking", "--disable-component-update",
                     "--user-data-dir=" + os.path.join(work, "profile"),
                     "--no-pdf-header-footer", "--print-to-pdf=" + pdf]
            if os.geteuid() == 0:
                flags.append("--no-sandbox")
            browser = shutil.which("chromium") or "/usr/bin/chromium"
            subprocess.run([browser, *flags, "file://" + report], capture_output=True,
                           timeout=120, check=True)
            text = pdf_text(pdf)
            for name, labels in tables.items():
                missing = [label for label in labels if " ".join(label.split()) not in text]
                self.assertEqual(missing, [], "rows of %s not printed" % name)
            # Each section starts a page of its own.
            headings = [html.unescape(h) for h in
                        re.findall(r'<section class="figure" id="[^"]+"><h2>([^<]+)</h2>', page)]
            firsts = [pdf_text(pdf, n) for n in range(1, page_count(pdf) + 1)]
            for heading in headings:
                self.assertTrue(any(first.startswith(heading) for first in firsts), heading)
        finally:
            shutil.rmtree(work, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--zeb", required=True)
    parser.add_argument("--tables", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.tables = os.path.join(ARGS.tables, "")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
