#include "batch/run_report.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "batch/html_page.h"
#include "client/cli.h"

namespace zeb {
namespace {

using Json = rapidjson::Value;

// Bars a chart shows; the rest are summed into one bar.
constexpr size_t kTopBars = 12;
constexpr size_t kMovesShown = 15;

struct Item {
  std::string label;
  double count = 0;
};

using html::Escape;

std::string Number(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    const std::string digits = WithThousands(static_cast<unsigned long long>(std::fabs(value)));
    return value < 0 ? "-" + digits : digits;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", share * 100);
  return text;
}

std::string TextOf(const Json& object, const char* name) {
  if (!object.IsObject()) return std::string();
  auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsString()
             ? std::string(it->value.GetString(), it->value.GetStringLength())
             : std::string();
}

double NumberOf(const Json& object, const char* name) {
  if (!object.IsObject()) return 0;
  auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : 0;
}

const Json& MemberOf(const Json& object, const char* name) {
  static const Json kNull;
  if (!object.IsObject()) return kNull;
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? kNull : it->value;
}

// A ranked list of the summary ([{"<itemName>": ..., "Count": n}, ...]).
std::vector<Item> Items(const Json& summary, const char* list, const char* itemName) {
  std::vector<Item> items;
  const Json& array = MemberOf(summary, list);
  if (!array.IsArray()) return items;
  for (const Json& entry : array.GetArray()) {
    items.push_back({TextOf(entry, itemName), NumberOf(entry, "Count")});
  }
  return items;
}

std::string Shown(const std::string& label) { return label.empty() ? "(empty)" : label; }

// Horizontal bars: the first kTopBars items and one bar for the rest.
std::string BarChart(const std::string& id, const std::vector<Item>& items, double total) {
  std::vector<Item> bars(items.begin(), items.begin() + std::min(items.size(), kTopBars));
  if (items.size() > kTopBars) {
    double rest = 0;
    for (size_t i = kTopBars; i < items.size(); ++i) rest += items[i].count;
    bars.push_back({"(" + std::to_string(items.size() - kTopBars) + " others)", rest});
  }
  double largest = 0;
  for (const Item& bar : bars) largest = std::max(largest, bar.count);
  constexpr int kLabelWidth = 230, kBarWidth = 330, kRow = 22;
  const int height = static_cast<int>(bars.size()) * kRow + 4;
  std::string svg = "<svg class=\"chart\" id=\"" + id + "-chart\" role=\"img\" width=\"" +
                    std::to_string(kLabelWidth + kBarWidth + 120) + "\" height=\"" +
                    std::to_string(height) + "\" xmlns=\"http://www.w3.org/2000/svg\">";
  for (size_t i = 0; i < bars.size(); ++i) {
    const int y = static_cast<int>(i) * kRow + 2;
    const double width = largest > 0 ? kBarWidth * bars[i].count / largest : 0;
    const std::string label = Escape(Shown(bars[i].label));
    char geometry[160];
    std::snprintf(geometry, sizeof geometry,
                  "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%d\">", kLabelWidth, y,
                  std::max(width, 1.0), kRow - 6);
    svg += "<g class=\"bar\" data-label=\"" + label + "\" data-count=\"" + Number(bars[i].count) +
           "\">";
    svg += "<text x=\"" + std::to_string(kLabelWidth - 6) + "\" y=\"" +
           std::to_string(y + kRow - 9) + "\" text-anchor=\"end\">" + label + "</text>";
    svg += geometry;
    svg += "<title>" + label + ": " + Number(bars[i].count) + "</title></rect>";
    char valueAt[32];
    std::snprintf(valueAt, sizeof valueAt, "%.1f", kLabelWidth + std::max(width, 1.0) + 6);
    svg += "<text x=\"" + std::string(valueAt) + "\" y=\"" + std::to_string(y + kRow - 9) + "\">" +
           Number(bars[i].count) + (total > 0 ? " (" + Percent(bars[i].count / total) + ")" : "") +
           "</text></g>";
  }
  return svg + "</svg>";
}

// Every item in a sortable table: value, count, share of the total.
std::string NumbersTable(const std::string& id, const std::string& heading,
                         const std::vector<Item>& items, double total) {
  std::string html =
      "<table class=\"numbers sortable\" id=\"" + id + "-table\"><thead><tr><th>" +
      Escape(heading) +
      "</th><th class=\"n\">Count</th><th class=\"n\">Share</th></tr></thead><tbody>";
  for (const Item& item : items) {
    html += "<tr data-label=\"" + Escape(item.label) + "\" data-count=\"" + Number(item.count) +
            "\"><td>" + Escape(Shown(item.label)) + "</td><td class=\"n\">" + Number(item.count) +
            "</td><td class=\"n\">" + (total > 0 ? Percent(item.count / total) : "") + "</td></tr>";
  }
  return html + "</tbody></table>";
}

std::string ChartSection(const std::string& id, const std::string& title, const std::string& note,
                         const std::string& heading, const std::vector<Item>& items, double total) {
  std::string html = "<section class=\"figure\" id=\"" + id + "\"><h2>" + Escape(title) + "</h2>";
  if (!note.empty()) html += "<p class=\"note\">" + Escape(note) + "</p>";
  if (items.empty()) return html + "<p class=\"note\">None in this run.</p></section>";
  return html + "<div class=\"pair\">" + BarChart(id, items, total) +
         NumbersTable(id, heading, items, total) + "</div></section>";
}

double SumOf(const std::vector<Item>& items) {
  double sum = 0;
  for (const Item& item : items) sum += item.count;
  return sum;
}

// The counts and shares two runs are compared on, by name.
std::map<std::string, double> Measures(const Json& summary) {
  std::map<std::string, double> measures;
  const Json& spells = MemberOf(summary, "Spells");
  const Json& episodes = MemberOf(summary, "Episodes");
  for (const char* what : {"Read", "Grouped", "Failed"}) {
    measures[std::string("Spells ") + what] = NumberOf(spells, what);
    measures[std::string("Episodes ") + what] = NumberOf(episodes, what);
  }
  measures["Input records not read"] = NumberOf(summary, "InputErrors");
  measures["Grouped episodes without a service line"] =
      NumberOf(summary, "EpisodesWithoutServiceLine");
  const struct {
    const char* list;
    const char* item;
    const char* label;
  } lists[] = {{"DominantNpoc", "Value", "DominantNpoc"},
               {"DominantServiceLine", "Value", "DominantServiceLine"},
               {"ServiceLines", "Value", "ServiceLine"},
               {"ErrorFields", "Field", "Errors in"}};
  for (const auto& list : lists) {
    for (const Item& item : Items(summary, list.list, list.item)) {
      measures[std::string(list.label) + " " + Shown(item.label)] = item.count;
    }
  }
  return measures;
}

std::map<std::string, double> Shares(const Json& summary) {
  std::map<std::string, double> shares;
  for (const char* what : {"Spells", "Episodes"}) {
    const Json& counts = MemberOf(summary, what);
    const double read = NumberOf(counts, "Read");
    shares[std::string(what) + " grouped"] = read > 0 ? NumberOf(counts, "Grouped") / read : 0;
  }
  return shares;
}

std::string CompareSection(const Json& now, const Json& before) {
  std::string html =
      "<section class=\"figure\" id=\"compare\"><h2>Change since the earlier run</h2>";
  html += "<p class=\"note\">Earlier run: " + Escape(TextOf(before, "Input")) + ", tables " +
          Escape(TextOf(MemberOf(before, "Tables"), "Fingerprint")) + ".</p>";
  html +=
      "<table class=\"numbers sortable\" id=\"compare-shares-table\"><thead><tr><th>Share</th><th "
      "class=\"n\">"
      "Earlier</th><th class=\"n\">Now</th><th class=\"n\">Change "
      "(points)</th></tr></thead><tbody>";
  const auto sharesNow = Shares(now);
  const auto sharesBefore = Shares(before);
  for (const auto& [name, share] : sharesNow) {
    const double earlier = sharesBefore.count(name) ? sharesBefore.at(name) : 0;
    char change[32];
    std::snprintf(change, sizeof change, "%+.1f", (share - earlier) * 100);
    html += "<tr data-label=\"" + Escape(name) + "\"><td>" + Escape(name) +
            "</td><td class=\"n\">" + Percent(earlier) + "</td><td class=\"n\">" + Percent(share) +
            "</td><td class=\"n\">" + change + "</td></tr>";
  }
  html += "</tbody></table>";

  std::map<std::string, double> measures = Measures(now);
  const std::map<std::string, double> earlier = Measures(before);
  for (const auto& [name, count] : earlier) measures.emplace(name, 0);  // gone since
  struct Move {
    std::string name;
    double before, now;
  };
  std::vector<Move> moves;
  for (const auto& [name, count] : measures) {
    const auto it = earlier.find(name);
    moves.push_back({name, it == earlier.end() ? 0 : it->second, count});
  }
  std::string counts =
      "<table class=\"numbers sortable scroll\" id=\"compare-table\"><thead><tr><th>Count</th>"
      "<th class=\"n\">Earlier</th><th class=\"n\">Now</th><th class=\"n\">Change</th>"
      "<th class=\"n\">Change %</th></tr></thead><tbody>";
  for (const Move& move : moves) {
    const double change = move.now - move.before;
    char percent[32] = "";
    if (move.before != 0)
      std::snprintf(percent, sizeof percent, "%+.1f%%", change / move.before * 100);
    counts += "<tr data-label=\"" + Escape(move.name) + "\" data-change=\"" + Number(change) +
              "\"><td>" + Escape(move.name) + "</td><td class=\"n\">" + Number(move.before) +
              "</td><td class=\"n\">" + Number(move.now) + "</td><td class=\"n\">" +
              (change > 0 ? "+" : "") + Number(change) + "</td><td class=\"n\">" + percent +
              "</td></tr>";
  }
  counts += "</tbody></table>";

  // The largest moves, up and down from a middle line.
  std::vector<Move> largest;
  for (const Move& move : moves) {
    if (move.now != move.before) largest.push_back(move);
  }
  std::sort(largest.begin(), largest.end(), [](const Move& a, const Move& b) {
    const double da = std::fabs(a.now - a.before), db = std::fabs(b.now - b.before);
    return da != db ? da > db : a.name < b.name;
  });
  if (largest.size() > kMovesShown) largest.resize(kMovesShown);
  if (largest.empty())
    return html + "<p class=\"note\">No count changed.</p>" + counts + "</section>";
  double widest = 0;
  for (const Move& move : largest) widest = std::max(widest, std::fabs(move.now - move.before));
  constexpr int kLabel = 300, kHalf = 180, kRow = 22;
  std::string svg = "<svg class=\"chart\" id=\"compare-chart\" role=\"img\" width=\"" +
                    std::to_string(kLabel + 2 * kHalf + 100) + "\" height=\"" +
                    std::to_string(largest.size() * kRow + 4) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\">";
  const int middle = kLabel + kHalf;
  for (size_t i = 0; i < largest.size(); ++i) {
    const double change = largest[i].now - largest[i].before;
    const double width = std::max(1.0, kHalf * std::fabs(change) / widest);
    const int y = static_cast<int>(i) * kRow + 2;
    char rect[200];
    std::snprintf(
        rect, sizeof rect, "<rect class=\"%s\" x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\">",
        change > 0 ? "up" : "down", change > 0 ? middle : middle - width, y, width, kRow - 6);
    const std::string label = Escape(largest[i].name);
    svg += "<g class=\"bar\" data-label=\"" + label + "\" data-count=\"" + Number(change) +
           "\"><text x=\"" + std::to_string(kLabel - 6) + "\" y=\"" + std::to_string(y + kRow - 9) +
           "\" text-anchor=\"end\">" + label + "</text>" + rect + "<title>" + label + ": " +
           (change > 0 ? "+" : "") + Number(change) + "</title></rect><text x=\"" +
           std::to_string(middle + kHalf + 6) + "\" y=\"" + std::to_string(y + kRow - 9) + "\">" +
           (change > 0 ? "+" : "") + Number(change) + "</text></g>";
  }
  svg += "<line x1=\"" + std::to_string(middle) + "\" x2=\"" + std::to_string(middle) +
         "\" y1=\"0\" y2=\"" + std::to_string(largest.size() * kRow + 4) + "\"/></svg>";
  return html + "<h3>The largest moves</h3>" + svg + "<h3>Every count</h3>" + counts + "</section>";
}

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
    const Json& episodes = MemberOf(file, "Episodes");
    html += "<tr><td>" + Escape(TextOf(file, "File")) + "</td>";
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
  auto counts = [](const Json& c) {
    return Number(NumberOf(c, "Read")) + " read, " + Number(NumberOf(c, "Grouped")) + " grouped, " +
           Number(NumberOf(c, "Failed")) + " failed";
  };
  std::string mode = TextOf(s, "Mode");
  if (mode.empty()) mode = "as each request names it (JSON Lines)";
  const double seconds = NumberOf(s, "Seconds");
  char time[64];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  std::string html = "<section id=\"run\"><table class=\"facts\">";
  html +=
      Fact("Input", Escape(TextOf(s, "Input")) + " (" + Escape(TextOf(s, "Format")) + ")", "input");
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
  return html + "</table></section>";
}

constexpr const char kStyle[] = R"(
body{font-family:system-ui,"DejaVu Sans",sans-serif;font-size:14px;color:#1d2430;margin:1.5em auto;max-width:72em;padding:0 1em}
h1{font-size:1.4em}h2{font-size:1.1em;margin:1.6em 0 .4em}h3{font-size:1em}
.note{color:#5b6575;margin:.2em 0 .6em}.mono{font-family:ui-monospace,"DejaVu Sans Mono",monospace;font-size:.9em}
table{border-collapse:collapse;margin:.4em 0}th,td{padding:.2em .6em;border-bottom:1px solid #d5dae1;text-align:left;vertical-align:top}
.facts th{width:9em}.n{text-align:right;font-variant-numeric:tabular-nums}
.sortable th{cursor:pointer;user-select:none}.sortable th:after{content:" \2195";color:#aab2bd}
.pair{display:flex;flex-wrap:wrap;gap:1.5em;align-items:flex-start}
.pair table,table.scroll{max-height:30em;overflow:auto;display:block}
svg.chart text{font-size:12px;fill:#1d2430}svg.chart rect{fill:#1f5fbf}svg.chart rect.up{fill:#1c7c3c}
svg.chart rect.down{fill:#b3261e}svg.chart line{stroke:#5b6575}
.interrupted{background:#fdecea;color:#b3261e;padding:.4em .8em;border-radius:3px}
)";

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

Status LooksLikeSummary(const std::string& text) {
  rapidjson::Document document;
  return ParseSummary(text, &document, "the file");
}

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
  out += RunSection(summary);
  out += FilesSection(summary);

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
    out += std::string("<tr data-label=\"") + name + "\" data-count=\"" +
           Number(NumberOf(*counts, "Grouped")) + "\"><td>" + name + "</td><td class=\"n\">" +
           Number(NumberOf(*counts, "Grouped")) + "</td><td class=\"n\">" +
           Number(NumberOf(*counts, "Failed")) + "</td><td class=\"n\">" +
           (read > 0 ? Percent(NumberOf(*counts, "Grouped") / read) : "") + "</td></tr>";
  }
  out += "</tbody></table></div></section>";

  const std::vector<Item> npoc = Items(summary, "DominantNpoc", "Value");
  out += ChartSection("npoc", "By dominant programme of care",
                      "DominantNpoc " + TextOf(summary, "DominantNpocOf"), "DominantNpoc", npoc,
                      SumOf(npoc));
  const std::vector<Item> dominant = Items(summary, "DominantServiceLine", "Value");
  out += ChartSection("dominant-service-line", "Episodes by dominant service line", "",
                      "DominantServiceLine", dominant, SumOf(dominant));
  const std::vector<Item> lines = Items(summary, "ServiceLines", "Value");
  out += ChartSection(
      "service-lines", "Service lines identified",
      "Every code of the episodes' ServiceLine lists counted (a code listed twice counts twice).",
      "ServiceLine", lines, SumOf(lines));
  const std::vector<Item> fields = Items(summary, "ErrorFields", "Field");
  out += ChartSection("error-fields", "Errors by field", "", "Field", fields, SumOf(fields));
  const std::vector<Item> messages = Items(summary, "ErrorMessages", "Message");
  out +=
      ChartSection("error-messages", "Errors by message", "", "Message", messages, SumOf(messages));
  out += ExamplesSection(summary);
  if (previousJson != nullptr) out += CompareSection(summary, previous);

  // The numbers the page was drawn from, for tools; "<" is escaped so that
  // no text in them can end the script element.
  std::string data;
  for (char c : summaryJson) data += c == '<' ? std::string("\\u003c") : std::string(1, c);
  out += "<script type=\"application/json\" id=\"summary-data\">" + data + "</script>";
  out += std::string("<script>") + html::kSortableTablesScript + "</script></body></html>\n";
  *html = std::move(out);
  return Status();
}

}  // namespace zeb
