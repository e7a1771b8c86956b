/*
 * Turns the JSON text of a run's summary into one HTML page by appending strings. FormatReportHtml
 * parses and checks the summary, and an earlier one if given, before it builds anything; then it
 * calls the section functions in page order. Each section function takes the parsed document and
 * returns finished markup, keeping no state between calls. The sections and FormatReportHtml hold
 * references into the parsed documents, so those must outlive the drawing. Text from the summary
 * is escaped at the point where it joins the markup, and the member names read here must match the
 * ones FormatSummaryJson writes.
 */
#include "batch/run_report.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "batch/html_page.h"
#include "batch/report_compare.h"
#include "batch/report_drawing.h"
#include "batch/summary_reading.h"
#include "client/cli.h"
#include "rows/run_warnings.h"

namespace zeb {
namespace {

using report::BarChart;
using report::ChartSection;
using report::Escape;
using report::Item;
using report::Items;
using report::Json;
using report::kTopBars;
using report::MemberOf;
using report::Names;
using report::NamesOf;
using report::Number;
using report::NumberOf;
using report::Percent;
using report::SumOf;
using report::TextOf;
using report::Texts;

// Takes the errors in the order the summary lists them and does not sort them again.
// FormatSummaryJson writes them largest count first, which is what makes the first kTopBars the
// most frequent ones.
std::string ExamplesSection(const Json& summary) {
  std::string html =
      "<section class=\"figure\" id=\"examples\"><h2>Where the most frequent errors are</h2>";
  const Json& errors = MemberOf(summary, "Errors");
  if (!errors.IsArray() || errors.Empty())
    return html + "<p class=\"note\">No errors in this run.</p></section>";
  html +=
      "<p class=\"note\">The first records (input line, spell) that had each error.</p>"
      "<table class=\"numbers sortable\" id=\"examples-table\"><thead><tr><th>Error</th><th "
      "class=\"n\">Count</th>"
      "<th>First records</th></tr></thead><tbody>";
  size_t shown = 0;
  for (const Json& error : errors.GetArray()) {
    // The count goes up before the test, so with kTopBars at 12 the twelfth error still gets its
    // row and the thirteenth ends the loop.
    if (++shown > kTopBars) break;
    std::string records;
    const Json& examples = MemberOf(error, "Examples");
    if (examples.IsArray()) {
      for (const Json& example : examples.GetArray()) {
        if (!records.empty()) records += ", ";
        const std::string file = TextOf(example, "File");
        if (!file.empty()) records += Escape(file) + " ";
        records += "line " + Number(NumberOf(example, "Line"));
        const std::string id = TextOf(example, "SpellId");
        if (!id.empty()) records += " (" + Escape(id) + ")";
      }
    }
    html += "<tr data-label=\"" + Escape(TextOf(error, "Error")) + "\" data-count=\"" +
            Number(NumberOf(error, "Count")) + "\"><td>" + Escape(TextOf(error, "Error")) +
            "</td><td class=\"n\">" + Number(NumberOf(error, "Count")) + "</td><td>" + records +
            "</td></tr>";
  }
  return html + "</tbody></table></section>";
}

// The name is escaped here but the value is inserted as markup, because some rows need tags of
// their own, such as the line break in "Tables". A caller must therefore escape any text it puts
// into value. The id is joined as it is, so it has to be a plain word.
std::string Fact(const std::string& name, const std::string& value, const std::string& id) {
  return "<tr id=\"fact-" + id + "\"><th>" + Escape(name) + "</th><td>" + value + "</td></tr>";
}

// A run of several inputs: each one's counts ("" for a run of one).
std::string FilesSection(const Json& s) {
  const Json& files = MemberOf(s, "Files");
  if (!files.IsArray() || files.Empty()) return "";
  std::string html =
      "<section class=\"figure\" id=\"files\"><h2>By file</h2>"
      "<table class=\"numbers sortable\" id=\"files-table\"><thead><tr><th>File</th>"
      "<th class=\"n\">Rows</th><th class=\"n\">Spells</th><th class=\"n\">Episodes "
      "grouped</th><th class=\"n\">Episodes failed</th><th class=\"n\">Errors</th></tr></thead>"
      "<tbody>";
  for (const Json& file : files.GetArray()) {
    // The episode counts are nested one level down, in the same way as WriteInputsJson writes
    // them. "Errors" of a file is a plain number, unlike the "Errors" of the whole summary, which
    // is an array.
    const Json& episodes = MemberOf(file, "Episodes");
    html += "<tr><td>" + Escape(TextOf(file, "File")) + "</td>";
    // The order of these five numbers has to match the header cells above, since nothing else ties
    // a number to its column.
    for (const double n :
         {NumberOf(file, "Rows"), NumberOf(file, "Spells"), NumberOf(episodes, "Grouped"),
          NumberOf(episodes, "Failed"), NumberOf(file, "Errors")}) {
      html += "<td class=\"n\">" + Number(n) + "</td>";
    }
    html += "</tr>";
  }
  return html + "</tbody></table></section>";
}

std::string RunSection(const Json& s) {
  const Json& spells = MemberOf(s, "Spells");
  const Json& episodes = MemberOf(s, "Episodes");
  const Json& tables = MemberOf(s, "Tables");
  const Json& plugin = MemberOf(s, "Plugin");
  const Json& host = MemberOf(s, "Host");
  // Serves both "Spells" and "Episodes", which have the same three members. A result looks like
  // "1,200 read, 1,150 grouped, 50 failed".
  auto counts = [](const Json& c) {
    return Number(NumberOf(c, "Read")) + " read, " + Number(NumberOf(c, "Grouped")) + " grouped, " +
           Number(NumberOf(c, "Failed")) + " failed";
  };
  // FormatSummaryJson leaves "Mode" out when the run had no single mode, so an empty text here is
  // a case of its own and gets words instead of a blank cell.
  std::string mode = TextOf(s, "Mode");
  if (mode.empty()) mode = "as each request names it (JSON Lines)";
  const double seconds = NumberOf(s, "Seconds");
  char time[64];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  std::string html = "<section id=\"run\"><table class=\"facts\">";
  html +=
      Fact("Input", Escape(TextOf(s, "Input")) + " (" + Escape(TextOf(s, "Format")) + ")", "input");
  // The row is dropped when no start time is known. In a merged summary the time is worded as that
  // of the first part, because the parts each have a start of their own, listed in the table
  // further down.
  if (const std::string started = TextOf(s, "StartedAt"); !started.empty())
    html += Fact(MemberOf(s, "Parts").IsArray() ? "First part started" : "Started", Escape(started),
                 "started");
  // The value is built as markup: directory and fingerprint are escaped one by one, and the break
  // and the span around the fingerprint stay as tags. Escaping the joined string instead would
  // show the tags as text.
  html += Fact("Tables",
               Escape(TextOf(tables, "Directory")) +
                   (MemberOf(tables, "Bundled").IsTrue() ? " (the bundled sample tables)" : "") +
                   "<br><span class=\"mono\">" + Escape(TextOf(tables, "Fingerprint")) + "</span>",
               "tables");
  html += Fact("Mode", Escape(mode), "mode");
  html +=
      Fact("Plug-in", Escape(TextOf(plugin, "Name") + " " + TextOf(plugin, "Version")), "plugin");
  if (host.IsObject()) {
    html += Fact("zeb", Escape(TextOf(host, "Version") + ", package " + TextOf(host, "Package")),
                 "host");
  }
  html += Fact("Spells", counts(spells), "spells");
  html += Fact("Episodes", counts(episodes), "episodes");
  // The rate is given only for a time above 0, which avoids a division by zero. It is rounded down
  // because Number shows decimals for a value that is not whole: 1,000 spells in 3 seconds give
  // 333.33, shown as "333 spells/s", the same figure the terminal summary reaches by its cast.
  html += Fact(
      "Time taken",
      std::string(time) + ", " + Number(NumberOf(s, "Threads")) + " threads" +
          (seconds > 0 ? ", " + Number(std::floor(NumberOf(spells, "Read") / seconds)) + " spells/s"
                       : ""),
      "time");
  if (MemberOf(s, "Interrupted").IsTrue()) {
    html += Fact("Interrupted",
                 "yes: the counts are of the records written, through " +
                     (TextOf(s, "LastInputFile").empty()
                          ? std::string("input line ") + Number(NumberOf(s, "LastInputLine"))
                          : "line " + Number(NumberOf(s, "LastInputLine")) + " of " +
                                Escape(TextOf(s, "LastInputFile"))),
                 "interrupted");
  }
  html += "</table>";
  // A merged summary: the summaries it adds up.
  const Json& parts = MemberOf(s, "Parts");
  // The counts of a part are flat members, "SpellsRead" and "EpisodesRead", not the nested objects
  // the whole summary has, so the counts helper above cannot be used on them.
  if (parts.IsArray() && !parts.Empty()) {
    html +=
        "<h2>Parts</h2><table class=\"numbers\" id=\"parts-table\"><thead><tr><th>Summary</th>"
        "<th>Input</th><th>Started</th><th class=\"n\">Spells</th><th "
        "class=\"n\">Episodes</th></tr></thead><tbody>";
    for (const Json& part : parts.GetArray()) {
      html += "<tr><td>" + Escape(TextOf(part, "Summary")) + "</td><td>" +
              Escape(TextOf(part, "Input")) + "</td><td>" + Escape(TextOf(part, "StartedAt")) +
              "</td><td class=\"n\">" + Number(NumberOf(part, "SpellsRead")) +
              "</td><td class=\"n\">" + Number(NumberOf(part, "EpisodesRead")) + "</td></tr>";
    }
    html += "</tbody></table>";
  }
  return html + "</section>";
}

// What the run found in its input besides the grouping, as the terminal
// summary says it: every line, with 0 where there was nothing.
std::string SeenSection(const Json& s) {
  std::string html =
      "<section class=\"figure\" id=\"seen\"><h2>What the run found in its input</h2>"
      "<table class=\"facts wide\" id=\"seen-table\">";
  // Works like Fact: the name is escaped, the value is taken as markup, and the caller escapes
  // whatever text it contains.
  auto row = [&html](const std::string& id, const std::string& name, const std::string& value) {
    html += "<tr id=\"seen-" + id + "\"><th>" + Escape(name) + "</th><td>" + value + "</td></tr>";
  };
  row("unread-rows", "Input records that could not be read", Number(NumberOf(s, "InputErrors")));
  row("without-service-line", "Grouped episodes without a service line",
      Number(NumberOf(s, "EpisodesWithoutServiceLine")));
  row("values-changed", "Values sent otherwise than written",
      Number(NumberOf(s, "ValuesTrimmed")) + " trimmed of spaces, " +
          Number(NumberOf(s, "ValuesUppercased")) + " upper-cased");
  const std::string ids = Texts(s, "OutOfOrderSpellIds");
  const double outOfOrder = NumberOf(s, "SpellsOutOfOrder");
  const Json& idList = MemberOf(s, "OutOfOrderSpellIds");
  // The list of ids can be shorter than the count of spells. With 12 spells out of order and 10
  // ids listed, the row reads "12 (", the ten ids, then ", ...)"; with 10 and 10 the dots are left
  // out.
  const bool more = idList.IsArray() && outOfOrder > idList.Size();
  row("out-of-order", "Spells whose rows are not consecutive (grouped as separate spells)",
      Number(outOfOrder) + (ids.empty() ? "" : " (" + Escape(ids) + (more ? ", ..." : "") + ")"));
  // The two column rows are left out for JSON Lines input and shown for other formats. There they
  // stay in the table even when empty, with "none" as their value.
  if (TextOf(s, "Format") != "jsonl") {
    // Three or more positions of one list as one range, as zeb group says them.
    std::vector<std::string> read;
    const Json& readList = MemberOf(s, "ColumnsReadAs");
    if (readList.IsArray()) {
      // Entries that are not strings are skipped, since GetString may be called only on a string
      // value in rapidjson.
      for (const Json& item : readList.GetArray())
        if (item.IsString()) read.emplace_back(item.GetString());
    }
    std::string readAs;
    // The readings are joined unescaped and the whole is escaped once when the row is written;
    // escaping here as well would show entities as text.
    for (const std::string& reading : ColumnReadingsCondensed(read))
      readAs += (readAs.empty() ? "" : ", ") + reading;
    const std::string unread = Texts(s, "UnreadColumns");
    row("columns-read-as", "Columns read by the name they match",
        readAs.empty() ? "none" : Escape(readAs));
    row("unread-columns", "Columns not read", unread.empty() ? "none" : Escape(unread));
  }
  return html + "</table></section>";
}

// The class names tie these rules to the markup built in this file and by the drawing functions.
// On screen, tables in a pair scroll inside a box of limited height; the print rules undo that
// limit, as paper cannot scroll and the rows beyond it would be cut off. The raw string keeps the
// backslash in "\2195", which CSS, not C++, must read as a character escape.
constexpr const char kStyle[] = R"(
body{font-family:system-ui,"DejaVu Sans",sans-serif;font-size:14px;color:#1d2430;margin:1.5em auto;max-width:72em;padding:0 1em}
h1{font-size:1.4em}h2{font-size:1.1em;margin:1.6em 0 .4em}h3{font-size:1em}
.note{color:#5b6575;margin:.2em 0 .6em}.mono{font-family:ui-monospace,"DejaVu Sans Mono",monospace;font-size:.9em}
table{border-collapse:collapse;margin:.4em 0}th,td{padding:.2em .6em;border-bottom:1px solid #d5dae1;text-align:left;vertical-align:top}
.facts th{width:9em}.facts.wide th{width:24em}.n{text-align:right;font-variant-numeric:tabular-nums}
.sortable th{cursor:pointer;user-select:none}.sortable th:after{content:" \2195";color:#aab2bd}
.pair{display:flex;flex-wrap:wrap;gap:1.5em;align-items:flex-start}
.pair table,table.scroll{max-height:30em;overflow:auto;display:block}
svg.chart text{font-size:12px;fill:#1d2430}svg.chart rect{fill:#1f5fbf}svg.chart rect.up{fill:#1c7c3c}
svg.chart rect.down{fill:#b3261e}svg.chart line{stroke:#5b6575}
.interrupted{background:#fdecea;color:#b3261e;padding:.4em .8em;border-radius:3px}
.warning{background:#fff4e0;color:#7a4a00;padding:.4em .8em;border-radius:3px}
@media print{
body{font-size:11px;margin:0;max-width:none;padding:0}
.pair{display:block}
.pair table,table.scroll{max-height:none;overflow:visible;display:table}
section.figure{break-before:page}
svg.chart,tr,h2,h3{break-inside:avoid}h2,h3{break-after:avoid}
thead{display:table-header-group}
.sortable th{cursor:auto}.sortable th:after{content:none}
.interrupted,.warning{border:1px solid currentColor}
}
)";

// Checks the shape, not the content: the text must parse as an object whose "Spells" and
// "Episodes" are objects too. Other members may be missing. The tests run left to right, so
// members are looked up only once the document is known to be an object. The word in what opens
// the message, as in "the earlier summary is not the summary of a zeb group run".
Status ParseSummary(const std::string& text, rapidjson::Document* document, const char* what) {
  document->Parse(text.c_str(), text.size());
  if (document->HasParseError() || !document->IsObject() ||
      !MemberOf(*document, "Spells").IsObject() || !MemberOf(*document, "Episodes").IsObject()) {
    return Status::Error(std::string(what) +
                         " is not the summary of a zeb group run (--summary FILE)");
  }
  return Status();
}

}  // namespace

// Runs the same test FormatReportHtml applies to both of its documents, so a text accepted here is
// not turned down there. The parsed document is thrown away.
Status LooksLikeSummary(const std::string& text) {
  rapidjson::Document document;
  return ParseSummary(text, &document, "the file");
}

// Both documents are checked before any markup is made, and *html is assigned at the very end, so
// a failed call leaves the caller's string as it was.
Status FormatReportHtml(const std::string& summaryJson, const std::string* previousJson,
                        std::string* html) {
  rapidjson::Document summary;
  if (Status read = ParseSummary(summaryJson, &summary, "the run's summary"); !read.ok())
    return read;
  rapidjson::Document previous;
  if (previousJson != nullptr) {
    if (Status read = ParseSummary(*previousJson, &previous, "the earlier summary"); !read.ok())
      return read;
  }

  const Json& spells = MemberOf(summary, "Spells");
  const Json& episodes = MemberOf(summary, "Episodes");
  const std::string input = TextOf(summary, "Input");
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>zeb run report: " +
      Escape(input) + "</title><style>" + kStyle + "</style></head><body>";
  out += "<h1>Run report: " + Escape(input == "-" ? "standard input" : input) + "</h1>";
  if (MemberOf(summary, "Interrupted").IsTrue()) {
    out +=
        "<p class=\"interrupted\" id=\"interrupted\">This run was interrupted: the report covers "
        "the records "
        "written before it stopped.</p>";
  }
  // A run that failed mostly for one reason says so first, as the terminal
  // summary does.
  if (const std::string main = TextOf(summary, "MainFailure"); !main.empty()) {
    // "MainFailure" holds just the error's text, so its count is looked up in "Errors" by an exact
    // match and stays 0 if none matches. With 60 matching errors and 80 episodes read the line
    // says "60 of 80 (75.0%)"; the test on read keeps a summary with no episodes from dividing by
    // zero.
    double count = 0;
    for (const Item& error : Items(summary, "Errors", "Error")) {
      if (error.label == main) count = error.count;
    }
    const double read = NumberOf(episodes, "Read");
    out += "<p class=\"warning\" id=\"main-failure\">Most episodes failed for one reason: " +
           Number(count) + " of " + Number(read) + " (" + Percent(read > 0 ? count / read : 0) +
           ") have \"" + Escape(main) + "\".</p>";
  }
  out += RunSection(summary);
  out += FilesSection(summary);
  if (previousJson != nullptr) out += report::CompareSection(summary, previous);
  out += SeenSection(summary);

  // The bars mix spells with episodes, which have no common total. Passing 0 as the total makes
  // BarChart leave the shares out; the table beside it works out each share from that row's own
  // "Read".
  std::vector<Item> share = {{"Spells grouped", NumberOf(spells, "Grouped")},
                             {"Spells failed", NumberOf(spells, "Failed")},
                             {"Episodes grouped", NumberOf(episodes, "Grouped")},
                             {"Episodes failed", NumberOf(episodes, "Failed")}};
  out += "<section class=\"figure\" id=\"share\"><h2>Share grouped</h2><div class=\"pair\">" +
         BarChart("share", share, 0) +
         "<table class=\"numbers sortable\" id=\"share-table\"><thead><tr><th>Records</th><th "
         "class=\"n\">Grouped"
         "</th><th class=\"n\">Failed</th><th class=\"n\">Share grouped</th></tr></thead><tbody>";
  for (const auto& [name, counts] :
       {std::pair<const char*, const Json*>{"Spells", &spells}, {"Episodes", &episodes}}) {
    const double read = NumberOf(*counts, "Read");
    // The share cell stays empty when nothing was read. With 90 grouped of 120 read it shows
    // "75.0%".
    out += std::string("<tr data-label=\"") + name + "\" data-count=\"" +
           Number(NumberOf(*counts, "Grouped")) + "\"><td>" + name + "</td><td class=\"n\">" +
           Number(NumberOf(*counts, "Grouped")) + "</td><td class=\"n\">" +
           Number(NumberOf(*counts, "Failed")) + "</td><td class=\"n\">" +
           (read > 0 ? Percent(NumberOf(*counts, "Grouped") / read) : "") + "</td></tr>";
  }
  out += "</tbody></table></div></section>";

  const std::vector<Item> npoc = Items(summary, "DominantNpoc", "Value");
  // The total is the sum of the items themselves, the ones with an empty value included, so the
  // shares of the table add up to the whole apart from rounding.
  out += ChartSection("npoc", "By dominant programme of care",
                      "DominantNpoc " + TextOf(summary, "DominantNpocOf") +
                          ": every one read, those without one as (none).",
                      "DominantNpoc", npoc, SumOf(npoc));
  const std::vector<Item> dominant = Items(summary, "DominantServiceLine", "Value");
  const Names names = NamesOf(summary);
  // A null pointer, not an empty set of names, is what tells the table to do without descriptions.
  // The pointer refers to the local names above, which stay alive until both service line sections
  // are drawn.
  const Names* described = names.empty() ? nullptr : &names;
  out += ChartSection("dominant-service-line", "Episodes by dominant service line",
                      "Every episode read, those without one as (none).", "DominantServiceLine",
                      dominant, SumOf(dominant), described);
  const std::vector<Item> lines = Items(summary, "ServiceLines", "Value");
  out += ChartSection(
      "service-lines", "Service lines identified",
      "Every code of the episodes' ServiceLine lists counted (a code listed twice counts twice); "
      "each share is of every code counted.",
      "ServiceLine", lines, SumOf(lines), described);
  // Fields and messages are two groupings of the same errors, so in a summary from
  // FormatSummaryJson both charts have the same total.
  const std::vector<Item> fields = Items(summary, "ErrorFields", "Field");
  out += ChartSection("error-fields", "Errors by field", "", "Field", fields, SumOf(fields));
  const std::vector<Item> messages = Items(summary, "ErrorMessages", "Message");
  out +=
      ChartSection("error-messages", "Errors by message", "", "Message", messages, SumOf(messages));
  out += ExamplesSection(summary);

  // The numbers the page was drawn from, for tools; "<" is escaped so that
  // no text in them can end the script element.
  std::string data;
  for (char c : summaryJson) data += c == '<' ? std::string("\\u003c") : std::string(1, c);
  out += "<script type=\"application/json\" id=\"summary-data\">" + data + "</script>";
  // Placed last in the body so that the tables above are already part of the page when the script
  // runs.
  out += std::string("<script>") + html::kSortableTablesScript + "</script></body></html>\n";
  *html = std::move(out);
  return Status();
}

}  // namespace zeb
