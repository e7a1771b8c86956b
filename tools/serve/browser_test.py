#!/usr/bin/python3
"""The workbench of `zeb serve` and the run report in headless Chromium.

Starts the built zeb serve on the loopback address, drives the spell editor
and the batch page as a person would, and checks what they show against what
the plug-in answers (through `zeb group` and `zeb explain`, not through the
server); opens the report of the sample run and checks its charts against
its summary. Each test saves a screenshot under the build tree.

    browser_test.py --zeb BUILD/zeb --tables BUILD/sample-tables/ \
        --screenshots BUILD/screenshots [unittest options]
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

ARGS = None
WAIT_SECONDS = 20


def zeb_env():
    env = dict(os.environ)
    env.pop("ZEB_TABLE_KEY", None)
    env.pop("ZEB_SERVE_TOKEN", None)
    env["ZEB_TABLE_KEY_FILE"] = os.path.join(ARGS.tables, "sample.key")
    return env


def plugin_response(request):
    """What CS_Process answers for request, through zeb group."""
    run = subprocess.run([ARGS.zeb, "group", "-q", "--tables", ARGS.tables, "-"],
                         input=json.dumps(request) + "\n", capture_output=True, text=True,
                         env=zeb_env(), timeout=60, check=True)
    return run.stdout.rstrip("\n")


def explanation(request, service_line):
    run = subprocess.run([ARGS.zeb, "explain", "--json", "--service-line", service_line,
                          "--tables", ARGS.tables, "-"],
                         input=json.dumps(request), capture_output=True, text=True,
                         env=zeb_env(), timeout=60, check=True)
    return json.loads(run.stdout)


class Server:
    """zeb serve on 127.0.0.1 with any free port; stopped by stop()."""

    def __init__(self, extra_env=None):
        env = zeb_env()
        env.update(extra_env or {})
        self.process = subprocess.Popen(
            [ARGS.zeb, "serve", "--listen", "127.0.0.1", "--port", "0", "--threads", "4",
             "--tables", ARGS.tables],
            stdout=subprocess.PIPE, env=env, text=True)
        deadline = time.monotonic() + 30
        banner = ""
        while "\n" not in banner:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                self.stop()
                raise RuntimeError("zeb serve printed no address: " + banner)
            chunk = os.read(self.process.stdout.fileno(), 4096).decode()
            if not chunk:
                raise RuntimeError("zeb serve ended: " + banner)
            banner += chunk
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", banner)
        if not match:
            self.stop()
            raise RuntimeError("no address in: " + banner)
        self.url = match.group(0)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        return self.process.returncode


def start_browser(profile):
    options = webdriver.ChromeOptions()
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1400,1100", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver), options=options)


SAMPLE = {"Group": "APC", "Spell": {"Id": "T000002", "Episodes": [{
    "Id": "E1", "PROCODET": "RPQ", "Age": "50", "SEX": "0", "CLASSPAT": "4", "ADMIMETH": "11",
    "MAINSPEF": "130", "TRETSPEF": "130", "Diagnosis": ["Z491"], "Procedure": ["K633", "Z944"]}]}}


class WorkbenchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.profile = tempfile.mkdtemp(prefix="zeb-browser-")
        try:
            cls.browser = start_browser(cls.profile)
        except Exception:
            cls.server.stop()
            shutil.rmtree(cls.profile, ignore_errors=True)
            raise
        cls.browser.set_page_load_timeout(WAIT_SECONDS)
        cls.browser.set_script_timeout(WAIT_SECONDS)
        with open(os.path.join(ARGS.tables, "sample.key"), "rb") as key:
            cls.key = key.read()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        assert cls.server.stop() == 0, "zeb serve did not stop cleanly"

    def setUp(self):
        self.browser.get(self.server.url)
        self.wait(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
        self.schema = json.loads(self.browser.execute_async_script(
            "const done = arguments[0]; fetch('/api/schema').then(r => r.text()).then(done);"))

    def tearDown(self):
        os.makedirs(ARGS.screenshots, exist_ok=True)
        name = self.id().split(".")[-1]
        self.browser.save_screenshot(os.path.join(ARGS.screenshots, "workbench-" + name + ".png"))
        # Everything the page loaded came from the server itself.
        urls = self.browser.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)"
            ".concat([location.href]);")
        for url in urls:
            self.assertTrue(url.startswith(self.server.url) or url.startswith("data:"), url)

    # ---- helpers ----

    def wait(self, condition):
        return WebDriverWait(self.browser, WAIT_SECONDS).until(condition)

    def mode(self, name):
        return next(m for m in self.schema["SpellEpisode"]["Modes"] if m["Name"] == name)

    def cell(self, episode, field):
        return self.browser.find_element(
            By.CSS_SELECTOR, '[data-episode="%d"][data-field="%s"]' % (episode, field))

    def type_into(self, element, text):
        # Selects and deletes as a person would (clear() fires no input event).
        element.send_keys(Keys.CONTROL, "a")
        element.send_keys(Keys.DELETE)
        if text:
            element.send_keys(text)

    def choose_mode(self, name):
        select_box = self.browser.find_element(By.ID, "mode")
        select_box.find_element(By.CSS_SELECTOR, 'option[value="%s"]' % name).click()

    def enter(self, request):
        """Types a one-episode request into the editor, field by field."""
        self.choose_mode(request["Group"])
        self.type_into(self.browser.find_element(By.ID, "spell-Id"), request["Spell"]["Id"])
        episode = request["Spell"]["Episodes"][0]
        for field in self.mode(request["Group"])["InputEpisodeFields"]:
            value = episode.get(field["Name"], [] if field["Type"] == "stringarray" else "")
            self.type_into(self.cell(0, field["Name"]),
                           " ".join(value) if isinstance(value, list) else value)

    def group(self):
        self.browser.find_element(By.ID, "group").click()
        self.wait(lambda b: b.find_element(By.ID, "result").is_displayed()
                  and b.find_element(By.ID, "response-text").text)
        return self.browser.find_element(By.ID, "response-text").text

    def load(self, text):
        self.browser.execute_script("document.getElementById('load-save-details').open = true;")
        area = self.browser.find_element(By.ID, "request-text")
        # Set at once: typing thousands of characters is slow and tests nothing.
        self.browser.execute_script("arguments[0].value = arguments[1];", area, text)
        self.browser.find_element(By.ID, "load").click()
        # A CSV text is read by the server: loaded once the page says so.
        self.wait(lambda b: re.search("Spell loaded|Cannot load", b.find_element(By.ID, "messages").text))

    def episode_count(self):
        return len(self.browser.find_elements(By.CSS_SELECTOR, "[data-episode-row]"))

    # ---- tests ----

    def test_group_shows_what_the_plugin_answers(self):
        self.enter(SAMPLE)
        shown = self.group()
        expected = plugin_response(SAMPLE)
        self.assertEqual(shown, expected)
        response = json.loads(expected)
        self.assertTrue(response["Success"])
        for field in self.mode("APC")["OutputSpellFields"]:
            if field["Name"] in ("Id", "Errors"):
                continue
            dd = self.browser.find_element(By.CSS_SELECTOR, '#spell-fields-output [data-output="%s"]'
                                           % field["Name"])
            self.assertEqual(dd.text, response.get(field["Name"], ""))
        for index, episode in enumerate(response["Episodes"]):
            row = self.browser.find_element(By.CSS_SELECTOR, '[data-output-episode="%d"]' % index)
            for field in self.mode("APC")["OutputEpisodeFields"]:
                if field["Type"] == "errorarray":
                    continue
                value = episode.get(field["Name"], "")
                text = ", ".join(value) if isinstance(value, list) else str(value)
                self.assertEqual(row.find_element(By.CSS_SELECTOR, '[data-output="%s"]'
                                                  % field["Name"]).text, text)
        self.assertNotIn(self.key.decode("latin-1"), self.browser.page_source)

    def test_errors_stand_next_to_their_field(self):
        request = json.loads(json.dumps(SAMPLE))
        request["Spell"]["Episodes"][0]["Diagnosis"] = ["Z491", "QQQQ"]
        self.enter(request)
        response = json.loads(self.group())
        errors = response["Episodes"][0]["Errors"]
        self.assertTrue(errors, "the sample tables know no diagnosis QQQQ")
        for error in errors:
            cell = self.cell(0, error["Field"])
            self.assertIn("has-error", cell.get_attribute("class"))
            note = cell.find_element(By.XPATH, "..").find_element(By.CLASS_NAME, "field-errors").text
            self.assertIn(error["Message"], note)
            self.assertIn(error["Value"], note)

    def test_required_fields_are_flagged_before_grouping(self):
        self.enter(SAMPLE)
        required = [f["Name"] for f in self.mode("APC")["InputEpisodeFields"] if f.get("required") == "true"]
        self.assertIn("PROCODET", required)
        for name in required:
            self.type_into(self.cell(0, name), "")
        self.browser.find_element(By.ID, "group").click()
        messages = self.browser.find_element(By.ID, "messages").text
        for name in required:
            self.assertIn("Episode 1: %s is required" % name, messages)
            self.assertIn("missing", self.cell(0, name).get_attribute("class"))
        self.assertFalse(self.browser.find_element(By.ID, "result").is_displayed())

    def test_new_episodes_take_defaults_and_carried_fields(self):
        fields = self.mode("APC")["InputEpisodeFields"]
        # A fresh editor holds one episode with every default.
        for field in fields:
            if "default" in field:
                self.assertEqual(self.cell(0, field["Name"]).get_attribute("value"), field["default"])
        request = json.loads(json.dumps(SAMPLE))
        request["Spell"]["Episodes"][0]["Diagnosis"] = ["Z491", "I10X", "E119"]
        self.enter(request)
        self.browser.find_element(By.ID, "add-episode").click()
        self.assertEqual(self.episode_count(), 2)
        first = request["Spell"]["Episodes"][0]
        for field in fields:
            name = field["Name"]
            shown = self.cell(1, name).get_attribute("value")
            if name == "Id":
                self.assertEqual(shown, "E2")
            elif field.get("persistOnCopy") == "true":
                value = first[name]
                if isinstance(value, list):
                    value = " ".join(value[:int(field.get("persistOnCopyLimit", len(value)))])
                self.assertEqual(shown, value, name)
            elif "default" in field:
                self.assertEqual(shown, field["default"], name)
            else:
                self.assertEqual(shown, "", name)
        # Diagnosis carries only its first code; Procedure is not carried.
        self.assertEqual(self.cell(1, "Diagnosis").get_attribute("value"), "Z491")
        self.assertEqual(self.cell(1, "Procedure").get_attribute("value"), "")

    def test_upper_case_as_typed(self):
        fields = {f["Name"]: f for f in self.mode("APC")["InputEpisodeFields"]}
        self.assertEqual(fields["Diagnosis"].get("uppercase"), "true")
        self.assertNotIn("uppercase", fields["PROCODET"])
        cell = self.cell(0, "Diagnosis")
        self.type_into(cell, "z491 c341")
        self.assertEqual(cell.get_attribute("value"), "Z491 C341")
        # A field without "uppercase" keeps what is typed.
        self.type_into(self.cell(0, "PROCODET"), "rpq")
        self.assertEqual(self.cell(0, "PROCODET").get_attribute("value"), "rpq")

    def test_episode_limit_and_hidden_spell_output(self):
        self.choose_mode("NAC")
        self.assertEqual(self.mode("NAC")["MaxEpisodes"], 1)
        self.assertFalse(self.browser.find_element(By.ID, "add-episode").is_enabled())
        self.assertTrue(self.mode("NAC")["HideSpellOutput"])
        self.type_into(self.browser.find_element(By.ID, "spell-Id"), "N1")
        self.group()
        self.assertEqual(self.browser.find_elements(By.ID, "spell-fields-output"), [])

        limit = self.mode("APC")["MaxEpisodes"]
        spell = json.loads(json.dumps(SAMPLE))
        first = spell["Spell"]["Episodes"][0]
        spell["Spell"]["Episodes"] = [dict(first, Id="E%d" % i) for i in range(1, limit)]
        self.load(json.dumps(spell))
        self.assertEqual(self.episode_count(), limit - 1)
        add = self.browser.find_element(By.ID, "add-episode")
        self.assertTrue(add.is_enabled())
        add.click()
        self.assertEqual(self.episode_count(), limit)
        self.assertFalse(add.is_enabled())

    def test_why_shows_the_clause_that_failed(self):
        self.load(json.dumps(SAMPLE))
        self.type_into(self.browser.find_element(By.ID, "why-service-line"), "CV02")
        self.browser.find_element(By.ID, "why").click()
        self.wait(lambda b: b.find_element(By.ID, "why-section").is_displayed())
        report = explanation(SAMPLE, "CV02")
        places = report["Episodes"][0]["Identification"]["Query"]["Places"]
        failed = [p["FailedClause"] for p in places if p["FailedClause"]]
        self.assertTrue(failed)
        clause = failed[0]
        title = "%d. %s %s %s" % (clause["Position"], clause["Operator"], clause["DataItem"], clause["Window"])
        summaries = [s for s in self.browser.find_elements(By.CSS_SELECTOR, "#why-tree summary")
                     if s.text.startswith(title)]
        self.assertTrue(summaries, "no clause " + title + " in the tree")
        self.assertTrue(summaries[0].text.endswith("held" if clause["Held"] else "failed"))
        # The clause's node opens to show what it read.
        summaries[0].click()
        details = summaries[0].find_element(By.XPATH, "..")
        self.assertIn(clause["Seen"][0]["Item"], details.text)
        self.assertEqual(self.browser.find_element(By.ID, "why-response").get_attribute("textContent"),
                         plugin_response(SAMPLE))
        # How the identified service lines became the output's: each one's output code.
        tree = self.browser.find_element(By.ID, "why-tree").get_attribute("textContent")
        episode = report["Episodes"][0]
        mapped = ", ".join(m["From"] + " \u2192 " + (m["To"] or "(kept)") for m in episode["ServiceLineOutputCodes"])
        self.assertIn("ServiceLine output codes: " + mapped, tree)
        self.assertIn("ServiceLine: " + ", ".join(episode["ServiceLine"]), tree)
        # The spell's candidates count episodes from 1, as the tree's episodes do.
        self.assertIn("episode 1: " + report["Spell"]["Dominance"]["Candidates"][0]["Code"], tree)
        self.assertNotIn("episode 0:", tree)

    def test_why_not_says_when_nothing_was_looked_for(self):
        request = json.loads(json.dumps(SAMPLE))
        request["Spell"]["Episodes"][0]["Age"] = "abc"
        self.load(json.dumps(request))
        self.type_into(self.browser.find_element(By.ID, "why-service-line"), "CV02")
        self.browser.find_element(By.ID, "why").click()
        self.wait(lambda b: b.find_element(By.ID, "why-section").is_displayed())
        report = explanation(request, "CV02")
        self.assertFalse(report["Episodes"][0]["Validation"]["Passed"])
        self.assertIsNone(report["Episodes"][0]["Identification"])
        tree = self.browser.find_element(By.ID, "why-tree").get_attribute("textContent")
        self.assertIn("so no DGVP, identification or dominant service line", tree)
        self.assertIn("Why (not) CV02: not looked for", tree)
        self.assertIn("ServiceLine: empty", tree)

    def test_load_and_save_keep_the_request(self):
        with open(os.path.join(ARGS.source, "data", "sample", "spells.jsonl")) as sample:
            rows = [line for line in sample if line.strip()][:3]
        # Pasted JSON Lines: the first row is loaded.
        self.load("".join(rows))
        original = json.loads(rows[0])
        self.assertEqual(self.browser.find_element(By.ID, "spell-Id").get_attribute("value"),
                         original["Spell"]["Id"])
        self.assertEqual(self.episode_count(), len(original["Spell"]["Episodes"]))
        self.browser.find_element(By.ID, "save").click()
        saved = self.browser.find_element(By.ID, "request-text").get_attribute("value")
        self.assertNotIn("\n", saved)
        # Members the editor does not show (SpellId here) go back as they came.
        self.assertEqual(json.loads(saved), original)
        self.assertEqual(plugin_response(json.loads(saved)), plugin_response(original))
        link = self.browser.find_element(By.ID, "download")
        self.assertTrue(link.is_displayed())
        self.assertTrue(link.get_attribute("href").startswith("blob:"))

    def test_a_value_the_editor_cannot_show_is_kept_until_edited(self):
        request = json.loads(json.dumps(SAMPLE))
        request["Spell"]["Episodes"][0]["Age"] = 50  # a number, not a text
        self.load(json.dumps(request))
        age = self.cell(0, "Age")
        self.assertEqual(age.get_attribute("value"), "")
        self.assertEqual(age.get_attribute("placeholder"), "as loaded: 50")
        # Not flagged as missing: the request holds it, and goes as it came.
        self.assertEqual(self.group(), plugin_response(request))
        self.assertEqual(self.browser.find_element(By.ID, "messages").text, "")
        # Typed over, the typed value is what goes.
        self.type_into(age, "51")
        self.browser.find_element(By.ID, "save").click()
        saved = json.loads(self.browser.find_element(By.ID, "request-text").get_attribute("value"))
        self.assertEqual(saved["Spell"]["Episodes"][0]["Age"], "51")

    def test_why_not_takes_a_code_in_any_case_and_goes_when_the_spell_changes(self):
        self.load(json.dumps(SAMPLE))
        why_code = self.browser.find_element(By.ID, "why-service-line")
        self.type_into(why_code, "cv02")
        self.assertEqual(why_code.get_attribute("value"), "CV02")
        self.browser.find_element(By.ID, "why").click()
        self.wait(lambda b: b.find_element(By.ID, "why-section").is_displayed())
        tree = self.browser.find_element(By.ID, "why-tree").get_attribute("textContent")
        self.assertIn("Why (not) CV02: ", tree)
        self.assertNotIn("no entry of the tables yields it", tree)
        self.assertEqual(tree.count("key \""), sum(
            1 for _ in explanation(SAMPLE, "CV02")["Episodes"][0]["Identification"]["Query"]["Places"]))
        # Edited, the spell is not the one explained any more.
        self.type_into(self.cell(0, "Age"), "51")
        self.assertFalse(self.browser.find_element(By.ID, "why-section").is_displayed())
        # Nor once grouped again, however the Why? was asked for.
        self.browser.find_element(By.ID, "why").click()
        self.wait(lambda b: b.find_element(By.ID, "why-section").is_displayed())
        self.group()
        self.assertFalse(self.browser.find_element(By.ID, "why-section").is_displayed())
        self.assertEqual(self.browser.find_element(By.ID, "why-tree").text, "")

    def test_order_keys_are_shown_in_numeric_order(self):
        self.load(json.dumps(SAMPLE))
        self.browser.find_element(By.ID, "why").click()
        self.wait(lambda b: b.find_element(By.ID, "why-section").is_displayed())
        keys = [m.group(1) for m in re.finditer(r'key "([^"]+)"', self.browser.find_element(
            By.ID, "why-tree").get_attribute("textContent"))]
        self.assertEqual(len(keys), len(set(keys)))
        run = subprocess.run([ARGS.zeb, "explain", "--json", "--tables", ARGS.tables, "-"],
                             input=json.dumps(SAMPLE), capture_output=True, text=True, env=zeb_env(),
                             timeout=60, check=True)
        walked = [k["Key"] for k in json.loads(run.stdout)["Episodes"][0]["Identification"]["Keys"]]
        self.assertIn("10", walked)
        self.assertEqual(keys, sorted(walked, key=int))
        self.assertIn("The plug-in walks the keys as texts (" + ", ".join(walked[:4]),
                      self.browser.find_element(By.ID, "why-tree").get_attribute("textContent"))

    def test_load_takes_a_csv_header_and_the_rows_of_a_spell(self):
        spells = os.path.join(ARGS.source, "data", "sample", "spells.csv")
        with open(spells) as f:
            lines = f.read().splitlines()
        rows = [line for line in lines[1:] if line.startswith("S000001,")]
        self.assertGreater(len(rows), 1)
        self.load("\n".join([lines[0]] + rows) + "\n")
        self.assertEqual(self.browser.find_element(By.ID, "spell-Id").get_attribute("value"), "S000001")
        self.assertEqual(self.episode_count(), len(rows))
        # Read as zeb group reads the file: the same request, so the same response.
        self.browser.find_element(By.ID, "save").click()
        saved = json.loads(self.browser.find_element(By.ID, "request-text").get_attribute("value"))
        run = subprocess.run([ARGS.zeb, "explain", "--json", "--mode", "APC", "--spell", "S000001",
                              "--tables", ARGS.tables, spells], capture_output=True, text=True,
                             env=zeb_env(), timeout=60, check=True)
        self.assertEqual(plugin_response(saved), json.loads(run.stdout)["Response"])
        # Names as a database writes them, codes in lower case.
        self.load("SPELLID;ID;PROCODET;AGE;SEX;CLASSPAT;ADMIMETH;MAINSPEF;TRETSPEF;DIAGNOSIS_01\n"
                  "S9;E1;RPQ;50;0;4;11;130;130;z491\n")
        self.assertEqual(self.browser.find_element(By.ID, "spell-Id").get_attribute("value"), "S9")
        self.assertEqual(self.cell(0, "Diagnosis").get_attribute("value"), "Z491")
        self.assertIn("reading SPELLID as SpellId", self.browser.find_element(By.ID, "messages").text)
        # A row that cannot be read is refused, saying where.
        self.load("SpellId,Id\nS1,\"E1\n")
        self.assertIn("line 2", self.browser.find_element(By.ID, "messages").text)

    def test_the_pages_fit_a_laptop_screen(self):
        full = json.loads(json.dumps(SAMPLE))
        episode = full["Spell"]["Episodes"][0]
        episode["Diagnosis"] = ["Z491", "I10X", "E119", "N185", "C182", "F200", "I228", "D250", "J189", "K219",
                                "M796", "R074"]
        episode["Procedure"] = ["K633", "Z944", "J025", "Z067", "J021", "K251", "Z281", "K754", "X403", "L919",
                                "Y981", "U051"]
        full["Spell"]["Episodes"].append(dict(episode, Id="E2"))
        try:
            for width in (1024, 1366):
                self.browser.set_window_size(width, 1100)
                self.browser.get(self.server.url)
                self.wait(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
                self.load(json.dumps(full))
                self.group()
                self.type_into(self.browser.find_element(By.ID, "why-service-line"), "CV02")
                self.browser.find_element(By.ID, "why").click()
                self.wait(lambda b: b.find_element(By.ID, "why-section").is_displayed())
                self.assert_no_sideways_scroll(width)
                # Every code of a list field is in sight: its box grows, not scrolls.
                for field in ("Diagnosis", "Procedure"):
                    box = self.cell(1, field)
                    self.assertLessEqual(int(box.get_attribute("scrollHeight")),
                                         int(box.get_attribute("clientHeight")) + 2, field)
                self.browser.save_screenshot(os.path.join(ARGS.screenshots, "workbench-editor-%d.png" % width))
                self.browser.get(self.server.url + "batch.html")
                self.wait(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
                self.browser.find_element(By.CSS_SELECTOR, "#batch-options summary").click()
                self.assert_no_sideways_scroll(width)
                self.browser.save_screenshot(os.path.join(ARGS.screenshots, "workbench-batch-%d.png" % width))
        finally:
            self.browser.set_window_size(1400, 1100)

    def assert_no_sideways_scroll(self, width):
        assert_no_sideways_scroll(self, self.browser, width)


def assert_no_sideways_scroll(test, browser, width):
    """Neither the page nor any box of it scrolls sideways."""
    overflow = browser.execute_script(
        "const wide = [document.documentElement].concat(Array.from(document.querySelectorAll('*')))"
        "  .filter(e => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== 'visible'"
        "          || e === document.documentElement && e.scrollWidth > e.clientWidth);"
        "return wide.map(e => e.tagName + '#' + e.id + '.' + e.className + ' ' + e.scrollWidth + '>' + e.clientWidth);")
    test.assertEqual(overflow, [], "at %d px" % width)


def numbers(text):
    return float(text.replace(",", ""))


def check_charts(test, browser, summary):
    """Each chart's bars are the summary's counts: the first twelve, then the rest."""
    charts = {"npoc": ("DominantNpoc", "Value"), "dominant-service-line": ("DominantServiceLine", "Value"),
              "service-lines": ("ServiceLines", "Value"), "error-fields": ("ErrorFields", "Field"),
              "error-messages": ("ErrorMessages", "Message")}
    for chart, (name, item) in charts.items():
        items = summary[name]
        bars = browser.find_elements(By.CSS_SELECTOR, "#%s-chart g.bar" % chart)
        test.assertEqual(len(bars), min(len(items), 12) + (1 if len(items) > 12 else 0), chart)
        for bar, entry in zip(bars, items[:12]):
            test.assertEqual(bar.get_attribute("data-label"), entry[item], chart)
            test.assertEqual(numbers(bar.get_attribute("data-count")), entry["Count"], chart)
        if len(items) > 12:
            test.assertEqual(numbers(bars[-1].get_attribute("data-count")),
                             sum(e["Count"] for e in items[12:]), chart)
        rows = browser.find_elements(By.CSS_SELECTOR, "#%s-table tbody tr" % chart)
        test.assertEqual([(r.get_attribute("data-label"), numbers(r.get_attribute("data-count"))) for r in rows],
                         [(e[item], e["Count"]) for e in items], chart)
    spells = summary["Spells"]
    share = browser.find_element(By.CSS_SELECTOR, '#share-table tr[data-label="Spells"]').text
    test.assertIn("{:,}".format(spells["Grouped"]), share)


class ReportTest(unittest.TestCase):
    """The report of the sample run, opened from a file as a person would."""

    def test_report_charts_are_the_summarys_numbers(self):
        work = tempfile.mkdtemp(prefix="zeb-report-")
        profile = tempfile.mkdtemp(prefix="zeb-browser-")
        browser = None
        try:
            spells = os.path.join(ARGS.source, "data", "sample", "spells.jsonl")
            subprocess.run([ARGS.zeb, "group", spells, "-q", "--tables", ARGS.tables,
                            "-o", os.path.join(work, "out.jsonl"), "--summary", os.path.join(work, "s.json"),
                            "--report", os.path.join(work, "report.html")],
                           env=zeb_env(), timeout=120, check=True)
            with open(os.path.join(work, "s.json")) as f:
                summary = json.load(f)
            browser = start_browser(profile)
            browser.get("file://" + os.path.join(work, "report.html"))
            check_charts(self, browser, summary)
            embedded = json.loads(browser.find_element(By.ID, "summary-data").get_attribute("textContent"))
            self.assertEqual(embedded, summary)
            # Nothing was fetched: no script, style, font or image from anywhere.
            self.assertEqual(browser.execute_script(
                "return performance.getEntriesByType('resource').length"), 0)
            # The tables sort by a click on a heading, largest first.
            heading = browser.find_element(By.CSS_SELECTOR, "#npoc-table th:nth-child(2)")
            heading.click()
            counts = [numbers(r.get_attribute("data-count"))
                      for r in browser.find_elements(By.CSS_SELECTOR, "#npoc-table tbody tr")]
            self.assertEqual(counts, sorted(counts, reverse=True))
            os.makedirs(ARGS.screenshots, exist_ok=True)
            browser.set_window_size(1400, 4000)
            browser.save_screenshot(os.path.join(ARGS.screenshots, "report-sample-run.png"))
        finally:
            if browser:
                browser.quit()
            shutil.rmtree(work, ignore_errors=True)
            shutil.rmtree(profile, ignore_errors=True)


class BatchPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.profile = tempfile.mkdtemp(prefix="zeb-browser-")
        cls.downloads = tempfile.mkdtemp(prefix="zeb-downloads-")
        try:
            cls.browser = start_browser(cls.profile)
            cls.browser.execute_cdp_cmd("Browser.setDownloadBehavior",
                                        {"behavior": "allow", "downloadPath": cls.downloads})
        except Exception:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        shutil.rmtree(cls.downloads, ignore_errors=True)
        assert cls.server.stop() == 0, "zeb serve did not stop cleanly"

    def test_batch_output_is_zeb_groups_byte_for_byte(self):
        browser = self.browser
        wait = WebDriverWait(browser, 60)
        browser.get(self.server.url + "batch.html")
        wait.until(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
        spells = os.path.join(ARGS.source, "data", "sample", "spells.csv")
        browser.find_element(By.ID, "file").send_keys(spells)
        browser.find_element(By.CSS_SELECTOR, '#batch-mode option[value="APC"]').click()
        browser.find_element(By.ID, "start").click()
        wait.until(lambda b: b.find_element(By.ID, "run").get_attribute("data-state") in ("done", "failed"))
        self.assertEqual(browser.find_element(By.ID, "run").get_attribute("data-state"), "done",
                         browser.find_element(By.ID, "run-message").text)
        self.assertIn("spells", browser.find_element(By.ID, "run-status").text)
        self.assertEqual(browser.find_element(By.ID, "progress").get_attribute("value"), "100")
        # The finished screen gives the run's counts, from its summary.
        self.assertEqual(browser.find_element(By.ID, "run").get_attribute("data-level"), "success")
        self.assertTrue(browser.find_element(By.ID, "headline").text.startswith("Done: "))
        self.assertEqual(browser.execute_script(
            "return getComputedStyle(document.getElementById('outcome')).backgroundColor"), "rgba(0, 0, 0, 0)")
        self.assertEqual(browser.find_element(By.ID, "run-title").text, "Run: spells.csv")
        counts = self.counts()
        self.assertEqual(counts["spells"][0], counts["spells"][1] + counts["spells"][2])
        self.assertIn("%s of %s episodes grouped" % ("{:,}".format(counts["episodes"][1]),
                                                      "{:,}".format(counts["episodes"][0])),
                      browser.find_element(By.ID, "headline").text)
        os.makedirs(ARGS.screenshots, exist_ok=True)
        browser.save_screenshot(os.path.join(ARGS.screenshots, "workbench-batch-done.png"))

        browser.find_element(By.ID, "download-output").click()
        # Named after the file uploaded.
        target = os.path.join(self.downloads, "spells.grouped.csv")
        wait.until(lambda b: os.path.exists(target) and not any(
            n.endswith(".crdownload") for n in os.listdir(self.downloads)))
        with tempfile.TemporaryDirectory() as work:
            expected = os.path.join(work, "expected.csv")
            subprocess.run([ARGS.zeb, "group", spells, "--mode", "APC", "-q", "--tables", ARGS.tables,
                            "-o", expected], env=zeb_env(), timeout=120, check=True)
            with open(expected, "rb") as want, open(target, "rb") as got:
                self.assertTrue(want.read() == got.read(), "the batch output differs from zeb group's")

        # The same run's report, opened from the page.
        page = browser.current_window_handle
        browser.find_element(By.ID, "open-report").click()
        wait.until(lambda b: len(b.window_handles) == 2)
        browser.switch_to.window([h for h in browser.window_handles if h != page][0])
        wait.until(lambda b: b.find_elements(By.ID, "summary-data"))
        summary = json.loads(browser.find_element(By.ID, "summary-data").get_attribute("textContent"))
        self.assertEqual(summary["Mode"], "APC")
        check_charts(self, browser, summary)
        self.assertEqual(browser.execute_script("return performance.getEntriesByType('resource').length"), 0)
        browser.save_screenshot(os.path.join(ARGS.screenshots, "workbench-batch-report.png"))
        browser.close()
        browser.switch_to.window(page)
        run = browser.find_element(By.ID, "open-report").get_attribute("href").split("/")[-2]
        # A report opened as a page is not known to have been received: the
        # run and its files stay.
        time.sleep(1)
        self.assertTrue(browser.find_element(By.ID, "downloads").is_displayed())
        with urllib.request.urlopen(self.server.url + "api/batch/" + run, timeout=10) as reply:
            self.assertEqual(reply.status, 200)
        # Both results received whole by the page: it has the run deleted,
        # and says so rather than offering files that are gone.
        browser.find_element(By.ID, "download-report").click()
        wait.until(lambda b: not b.find_element(By.ID, "downloads").is_displayed())
        self.assertIn("Both files were received: the run and its files are deleted from the server",
                      browser.find_element(By.ID, "messages").text)
        deadline = time.monotonic() + 20
        status = None
        while time.monotonic() < deadline:
            try:
                urllib.request.urlopen(self.server.url + "api/batch/" + run, timeout=10)
                status = 200
            except urllib.error.HTTPError as e:
                status = e.code
            if status == 404:
                break
            time.sleep(0.2)
        self.assertEqual(status, 404)


    # ---- helpers ----

    def counts(self):
        """The finished screen's counts: {"spells": (read, grouped, failed), "episodes": ...}."""
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#counts tbody tr")
        return {row.find_element(By.TAG_NAME, "th").text:
                tuple(int(numbers(td.text)) for td in row.find_elements(By.TAG_NAME, "td")) for row in rows}

    def run_file(self, path, keep="", column_map="", compare=None):
        """Groups the file through the page (APC) and waits until the run has ended."""
        browser = self.browser
        browser.get(self.server.url + "batch.html")
        WebDriverWait(browser, 60).until(
            lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
        browser.find_element(By.ID, "file").send_keys(path)
        browser.find_element(By.CSS_SELECTOR, '#batch-mode option[value="APC"]').click()
        if keep or column_map or compare:
            browser.find_element(By.CSS_SELECTOR, "#batch-options summary").click()
            browser.find_element(By.ID, "keep").send_keys(keep)
            browser.execute_script("document.getElementById('column-map').value = arguments[0];", column_map)
            if compare:
                browser.find_element(By.ID, "compare").send_keys(compare)
        browser.find_element(By.ID, "start").click()
        WebDriverWait(browser, 60).until(
            lambda b: b.find_element(By.ID, "run").get_attribute("data-state") in ("done", "failed"))
        return browser.find_element(By.ID, "run").get_attribute("data-state")

    def assert_progress_stopped(self):
        self.assertTrue(self.browser.execute_script(
            "const bar = document.getElementById('progress');"
            "return bar.hidden || !bar.matches(':indeterminate');"), "the progress bar still runs")

    def assert_in_page_words(self, text, name):
        """A message of the page: the uploaded file's name, no command line."""
        self.assertIn(name, text)
        self.assertNotIn("input.csv", text)
        for command_line in ("--", "zeb ", "FILE"):
            self.assertNotIn(command_line, text)

    def download(self, which, name):
        """Downloads one of the run's files through the page; its bytes."""
        target = os.path.join(self.downloads, name)
        if os.path.exists(target):
            os.remove(target)
        self.browser.find_element(By.ID, "download-" + which).click()
        WebDriverWait(self.browser, 60).until(lambda b: os.path.exists(target) and not any(
            n.endswith(".crdownload") for n in os.listdir(self.downloads)))
        with open(target, "rb") as f:
            return f.read()

    # ---- tests ----

    def test_a_run_that_grouped_nothing_says_so_with_its_counts(self):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "ward export.csv")
            with open(path, "w") as f:
                f.write("SpellId,Id,Years\nS1,E1,54\nS2,E1,61\n")
            self.assertEqual(self.run_file(path), "failed")
        browser = self.browser
        self.assertEqual(browser.find_element(By.ID, "run").get_attribute("data-level"), "warning")
        self.assertEqual(browser.find_element(By.ID, "headline").text, "Nothing was grouped")
        self.assertEqual(self.counts()["episodes"], (2, 0, 2))
        message = browser.find_element(By.ID, "run-message").text
        self.assert_in_page_words(message, "ward export.csv")
        self.assertIn("column map", message)
        warnings = browser.find_element(By.ID, "warnings").text
        self.assertIn("Columns not read: Years", warnings)
        self.assertTrue(browser.find_element(By.ID, "advice").text)
        # In a warning colour, not the plain page of a run that went well.
        self.assertNotEqual(browser.execute_script(
            "return getComputedStyle(document.getElementById('outcome')).backgroundColor"), "rgba(0, 0, 0, 0)")
        self.assert_progress_stopped()
        self.assertTrue(browser.find_element(By.ID, "download-output").is_enabled())
        browser.save_screenshot(os.path.join(ARGS.screenshots, "workbench-batch-nothing-grouped.png"))
        # A file of many batches was read whole: the bar stands full, not where
        # the first progress line (drawn at most every 250 ms) left it.
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "year export.csv")
            with open(path, "w") as f:
                f.write("SpellId,Id,Years\n" + "".join("S%d,E1,54\n" % i for i in range(20000)))
            self.assertEqual(self.run_file(path), "failed")
        self.assertEqual(browser.find_element(By.ID, "headline").text, "Nothing was grouped")
        self.assertEqual(browser.find_element(By.ID, "progress").get_attribute("value"), "100")
        try:
            for width in (1024, 1366):
                browser.set_window_size(width, 900)
                assert_no_sideways_scroll(self, browser, width)
                browser.save_screenshot(os.path.join(
                    ARGS.screenshots, "workbench-batch-nothing-grouped-%d.png" % width))
        finally:
            browser.set_window_size(1400, 1100)

    def test_a_failed_run_names_the_file_where_and_what_to_do(self):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "theatre list.csv")
            with open(path, "w") as f:
                f.write("SpellId,Id,Id\nS1,E1,E1\n")
            self.assertEqual(self.run_file(path), "failed")
        browser = self.browser
        self.assertEqual(browser.find_element(By.ID, "run").get_attribute("data-level"), "failure")
        self.assertEqual(browser.find_element(By.ID, "headline").text, "theatre list.csv could not be grouped")
        message = browser.find_element(By.ID, "run-message").text
        self.assert_in_page_words(message, "theatre list.csv: line 1 (the header)")
        self.assertIn("the column Id appears twice", message)
        self.assertTrue(browser.find_element(By.ID, "advice").text)
        self.assert_progress_stopped()
        self.assertFalse(browser.find_element(By.ID, "download-output").is_enabled())
        browser.save_screenshot(os.path.join(ARGS.screenshots, "workbench-batch-failed.png"))

    def test_a_workbook_is_not_uploaded_and_the_page_says_what_to_save(self):
        browser = self.browser
        browser.get(self.server.url + "batch.html")
        WebDriverWait(browser, 60).until(
            lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "ward list.xlsx")
            with open(path, "wb") as f:
                f.write(b"PK\x03\x04" + bytes(60))
            browser.find_element(By.ID, "file").send_keys(path)
            browser.find_element(By.ID, "start").click()
            message = browser.find_element(By.ID, "messages").text
        self.assert_in_page_words(message, "ward list.xlsx is a workbook")
        self.assertIn('save its sheet as CSV (in Excel: Save As, "CSV UTF-8")', message)
        self.assertFalse(browser.find_element(By.ID, "run").is_displayed())

    def test_kept_columns_a_column_map_and_an_earlier_run_go_with_the_upload(self):
        with open(os.path.join(ARGS.source, "data", "sample", "spells.csv")) as f:
            lines = f.read().splitlines()
        # The provider's column under a database's name, and a patient number to keep.
        header = lines[0].replace("PROCODET", "provider") + ",PatientNo"
        rows = [line + ",P%04d" % i for i, line in enumerate(lines[1:200])]
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "extract.csv")
            with open(path, "w") as f:
                f.write("\n".join([header] + rows) + "\n")
            column_map = os.path.join(work, "map.csv")
            with open(column_map, "w") as f:
                f.write("provider,PROCODET\n")
            earlier = os.path.join(work, "earlier.html")
            expected = os.path.join(work, "expected.csv")
            subprocess.run([ARGS.zeb, "group", "extract.csv", "--mode", "APC", "-q", "--tables", ARGS.tables,
                            "--columns", column_map, "--keep", "PatientNo", "-o", expected,
                            "--report", earlier], env=zeb_env(), cwd=work, timeout=120, check=True)
            self.assertEqual(self.run_file(path, keep="PatientNo", column_map="provider,PROCODET",
                                           compare=earlier), "done",
                             self.browser.find_element(By.ID, "run-message").text)
            # The kept column is no column "not read".
            self.assertNotIn("PatientNo", self.browser.find_element(By.ID, "warnings").text)
            with open(expected, "rb") as f:
                self.assertTrue(self.download("output", "extract.grouped.csv") == f.read(),
                                "the batch output differs from zeb group's with the same options")
            report = self.download("report", "extract.report.html").decode()
            self.assertIn("Run report: extract.csv", report)
            self.assertIn("Earlier run: extract.csv", report)


class TokenPageTest(unittest.TestCase):
    """Off the loopback address the API needs a token; the page takes it from the address."""

    def test_page_sends_the_token_from_the_address_and_hides_it(self):
        token = "a-browser-test-token-0123456789"
        server = Server({"ZEB_SERVE_TOKEN": token})
        profile = tempfile.mkdtemp(prefix="zeb-browser-")
        browser = None
        try:
            # Without the token the API refuses, and the page says so.
            with self.assertRaises(urllib.error.HTTPError) as refused:
                urllib.request.urlopen(server.url + "api/schema", timeout=10)
            self.assertEqual(refused.exception.code, 401)
            browser = start_browser(profile)
            browser.get(server.url + "#token=" + token)
            WebDriverWait(browser, WAIT_SECONDS).until(
                lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
            self.assertEqual(browser.execute_script("return location.hash"), "")
            self.assertNotIn(token, browser.current_url)
            # The batch page of the same tab has it too.
            browser.get(server.url + "batch.html")
            WebDriverWait(browser, WAIT_SECONDS).until(
                lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
            self.assertTrue(browser.find_elements(By.CSS_SELECTOR, "#batch-mode option"))
            self.assertEqual(browser.find_element(By.ID, "messages").text, "")
        finally:
            if browser:
                browser.quit()
            shutil.rmtree(profile, ignore_errors=True)
            self.assertEqual(server.stop(), 0)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--zeb", required=True)
    parser.add_argument("--tables", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--screenshots", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.tables = os.path.join(ARGS.tables, "")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
