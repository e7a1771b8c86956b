/*
 * Builds the zeb diff page as one string, from head to closing tag. FormatDiffReportHtml asks the
 * helpers for the facts table, the bar chart, a section for each move table and the two lists of
 * unpaired records, then appends the JSON document and the scripts. The helpers share no state:
 * they return finished HTML fragments, so plain text from the compared files has to be escaped
 * before or while it is put into one. Counts are taken from the DiffResult as they stand;
 * percentages and bar widths are worked out here.
 */
#include "compare/diff_report.h"

#include <algorithm>
#include <cstdio>

#include "batch/html_page.h"
#include "client/cli.h"
#include "compare/diff_text.h"

namespace zeb {
namespace {

using html::Escape;

// Bars in the chart of the largest moves, over every table.
constexpr size_t kMovesCharted = 15;

// A raw string, so the backslash in \2195 reaches the browser, where CSS reads it as the up-down
// arrow after a sortable heading. A closing parenthesis followed directly by a double quote would
// end the literal early.
constexpr const char kStyle[] = R"(
body{font-family:system-ui,"DejaVu Sans",sans-serif;font-size:14px;color:#1d2430;margin:1.5em auto;max-width:72em;padding:0 1em}
h1{font-size:1.4em}h2{font-size:1.1em;margin:1.6em 0 .4em}
.note{color:#5b6575;margin:.2em 0 .6em}.mono{font-family:ui-monospace,"DejaVu Sans Mono",monospace;font-size:.9em}
table{border-collapse:collapse;margin:.4em 0}th,td{padding:.2em .6em;border-bottom:1px solid #d5dae1;text-align:left;vertical-align:top}
.facts th{width:9em}.n{text-align:right;font-variant-numeric:tabular-nums}
.sortable th{cursor:pointer;user-select:none}.sortable th:after{content:" \2195";color:#aab2bd}
table.scroll{max-height:30em;overflow:auto;display:block}
svg.chart text{font-size:12px;fill:#1d2430}svg.chart rect{fill:#1f5fbf}
)";

std::string Count(uint64_t n) { return WithThousands(n); }

// Percentage with one decimal: 1 of 3 gives "33.3%". The factor 100.0 makes the division a
// floating-point one, and a whole of zero gives an empty text instead of dividing by it.
std::string Share(uint64_t part, uint64_t whole) {
  if (whole == 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / whole);
  return text;
}

// Joins keys as "spell / id, spell / id". The parts are escaped here, so the result goes into a
// cell as it is; escaping it again would show the entities as text.
std::string Keys(const std::vector<RecordKey>& keys) {
  std::string text;
  for (const RecordKey& key : keys) {
    if (!text.empty()) text += ", ";
    text += Escape(key.spellId) + " / " + Escape(key.id);
  }
  return text;
}

// One row of the facts table. The name is escaped but the value is taken as ready HTML, so a
// caller with text from a file must escape it first, as side() below does. The id is a fixed
// suffix: "only-old" becomes "fact-only-old".
std::string Fact(const std::string& name, const std::string& value, const std::string& id) {
  return "<tr id=\"fact-" + id + "\"><th>" + Escape(name) + "</th><td>" + value + "</td></tr>";
}

std::string FactsSection(const DiffResult& r) {
  auto side = [&](const DiffSide& s) {
    return Escape(s.name) + " (" + Escape(s.format) + ", " + Count(s.records) + " records)";
  };
  // Both shares are of the records found in the two outputs, not of either file: 90 unchanged and
  // 10 changed read 90.0% and 10.0% however many records are in one output alone.
  const uint64_t paired = r.unchanged + r.changed;
  std::string html = "<section id=\"counts\"><table class=\"facts\">";
  html += Fact("OLD", side(r.old), "old");
  html += Fact("NEW", side(r.now), "new");
  html += Fact("Mode", OutputModeName(r.mode), "mode");
  html +=
      Fact("Unchanged", Count(r.unchanged) + " (" + Share(r.unchanged, paired) + ")", "unchanged");
  html += Fact("Changed", Count(r.changed) + " (" + Share(r.changed, paired) + ")", "changed");
  html += Fact("Only in OLD", Count(r.onlyInOld), "only-old");
  html += Fact("Only in NEW", Count(r.onlyInNew), "only-new");
  // Spell counts are shown for APC outputs alone, since a NAC output has no Spell columns to
  // compare.
  if (r.mode == OutputMode::kApc) {
    html +=
        Fact("Spells", Count(r.spellsCompared) + " compared, " + Count(r.spellsMoved) + " moved",
             "spells");
  }
  if (r.joined) {
    html += Fact("Order",
                 "the records' orders part at line " + std::to_string(r.heldFromLine) +
                     " of OLD; its " + Count(r.heldRecords) + " records from there were joined",
                 "order");
  }
  return html + "</table></section>";
}

// A bar before drawing. The label is still plain text here and is escaped when the SVG is written.
struct Charted {
  std::string label;
  uint64_t count;
};

// Horizontal bars of the largest moves of every table.
std::string MovesChart(const DiffResult& r) {
  // Moves of different columns compete in one chart, so the label starts with the column name; the
  // same pair of values may occur in two tables.
  std::vector<Charted> bars;
  for (const MoveTable& table : r.tables) {
    for (const ValueMove& move : table.moves) {
      bars.push_back({std::string(ComparedColumnName(table.value)) + ": " + ShownValue(move.from) +
                          " \u2192 " + ShownValue(move.to),
                      move.count});
    }
  }
  // A stable sort keeps equal counts in table order, so the same result draws the same chart. The
  // order also decides which bars survive the cut and makes the first one the scale for the
  // others. The empty case must return before front() is called.
  std::stable_sort(bars.begin(), bars.end(),
                   [](const Charted& a, const Charted& b) { return a.count > b.count; });
  if (bars.size() > kMovesCharted) bars.resize(kMovesCharted);
  if (bars.empty()) return "<p class=\"note\" id=\"no-moves\">Nothing moved.</p>";
  constexpr int kLabelWidth = 330, kBarWidth = 300, kRow = 22;
  const uint64_t largest = bars.front().count;
  std::string svg = "<svg class=\"chart\" id=\"moves-chart\" role=\"img\" width=\"" +
                    std::to_string(kLabelWidth + kBarWidth + 90) + "\" height=\"" +
                    std::to_string(bars.size() * kRow + 4) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\">";
  for (size_t i = 0; i < bars.size(); ++i) {
    // Rows are 22 high and start 2 down: the first bar is at y 2, the second at 24. Bars are 16
    // high, which leaves a gap of 6.
    const int y = static_cast<int>(i) * kRow + 2;
    // Scaled to the largest move: a count of 50 beside a largest of 200 gives 300 * 50 / 200 = 75.
    // The minimum of 1 keeps a tiny move visible.
    const double width = std::max(1.0, kBarWidth * static_cast<double>(bars[i].count) / largest);
    const std::string label = Escape(bars[i].label);
    // The rect element is left open on purpose: the title added below must be its child for the
    // browser to show it as a tooltip.
    char rect[160];
    std::snprintf(rect, sizeof rect, "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%d\">",
                  kLabelWidth, y, width, kRow - 6);
    // The count stands 6 to the right of its bar: a width of 75 puts it at 330 + 75 + 6 = 411.0.
    // The longest bar puts it at 636, and the 90 added to the chart's width is the room for it.
    char valueAt[32];
    std::snprintf(valueAt, sizeof valueAt, "%.1f", kLabelWidth + width + 6);
    svg += "<g class=\"bar\" data-label=\"" + label + "\" data-count=\"" + Count(bars[i].count) +
           "\"><text x=\"" + std::to_string(kLabelWidth - 6) + "\" y=\"" +
           std::to_string(y + kRow - 9) + "\" text-anchor=\"end\">" + label + "</text>" + rect +
           "<title>" + label + ": " + Count(bars[i].count) + "</title></rect><text x=\"" + valueAt +
           "\" y=\"" + std::to_string(y + kRow - 9) + "\">" + Count(bars[i].count) + "</text></g>";
  }
  return svg + "</svg>";
}

// One move table in full: each move, its count, its share of the moves,
// and the first records that made it.
std::string TableSection(const MoveTable& table) {
  const std::string column = ComparedColumnName(table.value);
  // Dots become hyphens because a dot in a CSS selector starts a class name: Spell.DominantNpoc
  // gives the id moves-Spell-DominantNpoc.
  std::string id = column;
  std::replace(id.begin(), id.end(), '.', '-');
  std::string html = "<section class=\"figure\" id=\"moves-" + id + "\"><h2>" + Escape(column) +
                     "</h2><p class=\"note\">" + Count(table.moved) +
                     (table.ofSpells ? " spells" : " episode records") + " moved.</p>";
  if (table.moves.empty()) return html + "</section>";
  html += "<table class=\"numbers sortable scroll\" id=\"moves-" + id +
          "-table\"><thead><tr><th>Old</th><th>New</th><th class=\"n\">Count</th>"
          "<th class=\"n\">Share</th><th>First records (SpellId / Id)</th></tr></thead><tbody>";
  for (const ValueMove& move : table.moves) {
    // The data attributes hold the raw values and count for scripts, the cells the readable form:
    // an empty value is "" in data-old but "(none)" in the cell. The share is of this table's
    // moved total, not of the records compared.
    html += "<tr data-old=\"" + Escape(move.from) + "\" data-new=\"" + Escape(move.to) +
            "\" data-count=\"" + std::to_string(move.count) + "\"><td>" +
            Escape(ShownValue(move.from)) + "</td><td>" + Escape(ShownValue(move.to)) +
            "</td><td class=\"n\">" + Count(move.count) + "</td><td class=\"n\">" +
            Share(move.count, table.moved) + "</td><td class=\"mono\">" + Keys(move.examples) +
            "</td></tr>";
  }
  return html + "</tbody></table></section>";
}

// The count is the full number, while the table lists just the examples handed in. The id and
// title go into the page unescaped, so they must be fixed text. A count of zero ends the sentence
// and leaves the table out.
std::string OnlySection(const char* id, const char* title, uint64_t count,
                        const std::vector<RecordKey>& examples) {
  std::string html = std::string("<section class=\"figure\" id=\"") + id + "\"><h2>" + title +
                     "</h2><p class=\"note\">" + Count(count) + " records";
  if (count == 0) return html + ".</p></section>";
  html += "; the first:</p><table class=\"numbers sortable\" id=\"" + std::string(id) +
          "-table\"><thead><tr><th>SpellId</th><th>Id</th><th class=\"n\">Line</th></tr></thead>"
          "<tbody>";
  for (const RecordKey& key : examples) {
    html += "<tr><td>" + Escape(key.spellId) + "</td><td>" + Escape(key.id) +
            "</td><td class=\"n\">" + std::to_string(key.line) + "</td></tr>";
  }
  return html + "</tbody></table></section>";
}

}  // namespace

std::string FormatDiffReportHtml(const DiffResult& result) {
  const std::string title = result.old.name + " \u2192 " + result.now.name;
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>zeb diff: " +
      Escape(title) + "</title><style>" + kStyle + "</style></head><body>";
  out += "<h1>What moved: " + Escape(title) + "</h1>";
  out += FactsSection(result);
  out += "<section class=\"figure\" id=\"largest\"><h2>The largest moves</h2>" +
         MovesChart(result) + "</section>";
  for (const MoveTable& table : result.tables) out += TableSection(table);
  out += OnlySection("only-old", "Only in OLD", result.onlyInOld, result.onlyInOldExamples);
  out += OnlySection("only-new", "Only in NEW", result.onlyInNew, result.onlyInNewExamples);
  // The numbers the page was drawn from; "<" escaped so that no text in
  // them can end the script element.
  std::string data;
  for (char c : FormatDiffJson(result))
    data += c == '<' ? std::string("\\u003c") : std::string(1, c);
  out += "<script type=\"application/json\" id=\"diff-data\">" + data + "</script>";
  // An inline script runs as soon as it is parsed, so it stands after the tables it sorts.
  out += std::string("<script>") + html::kSortableTablesScript + "</script></body></html>\n";
  return out;
}

}  // namespace zeb
