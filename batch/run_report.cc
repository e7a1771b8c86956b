#include "batch/run_report.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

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

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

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

// A record without a value is counted under the empty value, shown so.
std::string Shown(const std::string& label) { return label.empty() ? "(none)" : label; }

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
    const std::string value = Escape(bars[i].label);
    char geometry[160];
    std::snprintf(geometry, sizeof geometry,
                  "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%d\">", kLabelWidth, y,
                  std::max(width, 1.0), kRow - 6);
    svg += "<g class=\"bar\" data-label=\"" + value + "\" data-count=\"" + Number(bars[i].count) +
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

// Code -> description, from the tables (the summary's ServiceLineNames).
using Names = std::map<std::string, std::string>;

Names NamesOf(const Json& summary) {
  Names names;
  const Json& object = MemberOf(summary, "ServiceLineNames");
  if (!object.IsObject()) return names;
  for (const auto& member : object.GetObject()) {
    if (member.value.IsString()) names[member.name.GetString()] = member.value.GetString();
  }
  return names;
}

std::string NameOf(const Names* names, const std::string& code) {
  if (names == nullptr) return "";
  auto it = names->find(code);
  return it == names->end() ? "" : it->second;
}

// Every item in a sortable table: value (with its description when names
// are given), count, share of the total.
std::string NumbersTable(const std::string& id, const std::string& heading,
                         const std::vector<Item>& items, double total,
                         const Names* names = nullptr) {
  std::string html = "<table class=\"numbers sortable\" id=\"" + id + "-table\"><thead><tr><th>" +
                     Escape(heading) + "</th>" + (names ? "<th>Description</th>" : "") +
                     "<th class=\"n\">Count</th><th class=\"n\">Share</th></tr></thead><tbody>";
  for (const Item& item : items) {
    html += "<tr data-label=\"" + Escape(item.label) + "\" data-count=\"" + Number(item.count) +
            "\"><td>" + Escape(Shown(item.label)) + "</td>" +
            (names ? "<td>" + Escape(NameOf(names, item.label)) + "</td>" : "") +
            "<td class=\"n\">" + Number(item.count) + "</td><td class=\"n\">" +
            (total > 0 ? Percent(item.count / total) : "") + "</td></tr>";
  }
  return html + "</tbody></table>";
}

std::string ChartSection(const std::string& id, const std::string& title, const std::string& note,
                         const std::string& heading, const std::vector<Item>& items, double total,
                         const Names* names = nullptr) {
  std::string html = "<section class=\"figure\" id=\"" + id + "\"><h2>" + Escape(title) + "</h2>";
  if (!note.empty()) html += "<p class=\"note\">" + Escape(note) + "</p>";
  if (items.empty()) return html + "<p class=\"note\">None in this run.</p></section>";
  return html + "<div class=\"pair\">" + BarChart(id, items, total) +
         NumbersTable(id, heading, items, total, names) + "</div></section>";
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

// The share of each value of a list of the summary in the list's total
// (every record, those without a value included), by what + " " + value.
// The description of each value goes into described.
void AddShares(const Json& summary, const char* list, const std::string& what, const Names& names,
               std::map<std::string, double>* shares, Names* described) {
  const std::vector<Item> items = Items(summary, list, "Value");
  const double total = SumOf(items);
  for (const Item& item : items) {
    const std::string label = what + " " + Shown(item.label);
    (*shares)[label] = total > 0 ? item.count / total : 0;
    if (const std::string name = NameOf(&names, item.label); !name.empty())
      (*described)[label] = name;
  }
}

// The shares two runs are compared on: of the records grouped, of each
// programme of care and of each dominant service line.
std::map<std::string, double> Shares(const Json& summary, const Names& names, Names* described) {
  std::map<std::string, double> shares;
  for (const char* what : {"Spells", "Episodes"}) {
    const Json& counts = MemberOf(summary, what);
    const double read = NumberOf(counts, "Read");
    shares[std::string(what) + " grouped"] = read > 0 ? NumberOf(counts, "Grouped") / read : 0;
  }
  AddShares(summary, "DominantNpoc", "Programme of care", names, &shares, described);
  AddShares(summary, "DominantServiceLine", "Dominant service line", names, &shares, described);
  return shares;
}

// What makes two runs' counts unlike each other's apart from their
// records: another mode, another input format, other tables.
std::vector<std::string> Differences(const Json& now, const Json& before) {
  std::vector<std::string> differences;
  auto differ = [&](const std::string& what, const std::string& a, const std::string& b) {
    if (a != b) {
      differences.push_back(what + " (" + (a.empty() ? "none" : a) + " now, " +
                            (b.empty() ? "none" : b) + " before)");
    }
  };
  auto mode = [](const Json& summary) {
    const std::string mode = TextOf(summary, "Mode");
    return mode.empty() ? std::string("per request") : mode;
  };
  differ("mode", mode(now), mode(before));
  differ("input format", TextOf(now, "Format"), TextOf(before, "Format"));
  differ("tables", TextOf(MemberOf(now, "Tables"), "Fingerprint"),
         TextOf(MemberOf(before, "Tables"), "Fingerprint"));
  return differences;
}

struct Move {
  std::string name;
  double before, now;
  double change() const { return now - before; }
};

// The largest moves first (then by name).
void RankBySize(std::vector<Move>* moves) {
  std::sort(moves->begin(), moves->end(), [](const Move& a, const Move& b) {
    const double da = std::fabs(a.change()), db = std::fabs(b.change());
    return da != db ? da > db : a.name < b.name;
  });
}

// Bars up and down from a middle line, one for each move, labelled by
// shown(change).
std::string DivergingChart(const std::string& id, const std::vector<Move>& moves,
                           std::string (*shown)(double)) {
  double widest = 0;
  for (const Move& move : moves) widest = std::max(widest, std::fabs(move.change()));
  constexpr int kLabel = 300, kHalf = 180, kRow = 22;
  std::string svg = "<svg class=\"chart\" id=\"" + id + "\" role=\"img\" width=\"" +
                    std::to_string(kLabel + 2 * kHalf + 100) + "\" height=\"" +
                    std::to_string(moves.size() * kRow + 4) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\">";
  const int middle = kLabel + kHalf;
  for (size_t i = 0; i < moves.size(); ++i) {
    const double change = moves[i].change();
    const double width = std::max(1.0, widest > 0 ? kHalf * std::fabs(change) / widest : 0);
    const int y = static_cast<int>(i) * kRow + 2;
    char rect[200];
    std::snprintf(
        rect, sizeof rect, "<rect class=\"%s\" x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\">",
        change > 0 ? "up" : "down", change > 0 ? middle : middle - width, y, width, kRow - 6);
    const std::string label = Escape(moves[i].name);
    svg += "<g class=\"bar\" data-label=\"" + label + "\" data-count=\"" + shown(change) +
           "\"><text x=\"" + std::to_string(kLabel - 6) + "\" y=\"" + std::to_string(y + kRow - 9) +
           "\" text-anchor=\"end\">" + label + "</text>" + rect + "<title>" + label + ": " +
           shown(change) + "</title></rect><text x=\"" + std::to_string(middle + kHalf + 6) +
           "\" y=\"" + std::to_string(y + kRow - 9) + "\">" + shown(change) + "</text></g>";
  }
  return svg + "<line x1=\"" + std::to_string(middle) + "\" x2=\"" + std::to_string(middle) +
         "\" y1=\"0\" y2=\"" + std::to_string(moves.size() * kRow + 4) + "\"/></svg>";
}

std::string Points(double change) {
  if (std::fabs(change) < 0.0005) return "0.0";  // no "-0.0" for a change that rounds to none
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f", change * 100);
  return text;
}

std::string SignedNumber(double change) { return (change > 0 ? "+" : "") + Number(change); }

// Two runs compared: what makes them unlike, then the change in each share
// (in percentage points, largest first), then the change in each count.
std::string CompareSection(const Json& now, const Json& before) {
  std::string html =
      "<section class=\"figure\" id=\"compare\"><h2>Change since the earlier run</h2>";
  const std::string started = TextOf(before, "StartedAt");
  html += "<p class=\"note\">Earlier run: " + Escape(TextOf(before, "Input")) +
          (started.empty() ? "" : ", started " + Escape(started)) + ", tables " +
          Escape(TextOf(MemberOf(before, "Tables"), "Fingerprint")) + ".</p>";
  const std::vector<std::string> differences = Differences(now, before);
  if (!differences.empty()) {
    std::string list;
    for (const std::string& difference : differences)
      list += (list.empty() ? "" : "; ") + Escape(difference);
    html += "<p class=\"warning\" id=\"compare-warning\">The two runs differ in " + list +
            ": the changes below are partly of that, not of the activity alone.</p>";
  }

  Names names = NamesOf(before);
  for (const auto& [code, name] : NamesOf(now)) names[code] = name;
  Names described;
  const auto sharesNow = Shares(now, names, &described);
  const auto sharesBefore = Shares(before, names, &described);
  std::vector<Move> shares;
  for (const auto& [name, share] : sharesNow) {
    auto it = sharesBefore.find(name);
    shares.push_back({name, it == sharesBefore.end() ? 0 : it->second, share});
  }
  for (const auto& [name, share] : sharesBefore) {
    if (!sharesNow.count(name)) shares.push_back({name, share, 0});  // gone since
  }
  RankBySize(&shares);
  html +=
      "<h3>Shares, the largest change first</h3><p class=\"note\">In percentage points. Each "
      "programme of care's share is of every spell (or, for NAC, episode) read, each dominant "
      "service line's of every episode read, those without one included.</p>";
  std::vector<Move> largest;
  for (const Move& move : shares) {
    if (largest.size() < kMovesShown && std::fabs(move.change()) >= 0.0005) largest.push_back(move);
  }
  html += largest.empty() ? "<p class=\"note\">No share changed.</p>"
                          : DivergingChart("compare-chart", largest, Points);
  html +=
      "<table class=\"numbers sortable\" id=\"compare-shares-table\"><thead><tr><th>Share</th><th "
      "class=\"n\">Earlier</th><th class=\"n\">Now</th><th class=\"n\">Change "
      "(points)</th></tr></thead><tbody>";
  for (const Move& move : shares) {
    const std::string name = NameOf(&described, move.name);
    html += "<tr data-label=\"" + Escape(move.name) + "\" data-change=\"" + Points(move.change()) +
            "\"><td>" + Escape(move.name) + (name.empty() ? "" : " (" + Escape(name) + ")") +
            "</td><td class=\"n\">" + Percent(move.before) + "</td><td class=\"n\">" +
            Percent(move.now) + "</td><td class=\"n\">" + Points(move.change()) + "</td></tr>";
  }
  html += "</tbody></table>";

  std::map<std::string, double> measures = Measures(now);
  const std::map<std::string, double> earlier = Measures(before);
  for (const auto& [name, count] : earlier) measures.emplace(name, 0);  // gone since
  std::string counts =
      "<h3>Volumes</h3><p class=\"note\">Counts, which move with the number of records as "
      "much as with the activity.</p>"
      "<table class=\"numbers sortable scroll\" id=\"compare-table\"><thead><tr><th>Count</th>"
      "<th class=\"n\">Earlier</th><th class=\"n\">Now</th><th class=\"n\">Change</th>"
      "<th class=\"n\">Change %</th></tr></thead><tbody>";
  for (const auto& [name, count] : measures) {
    const auto it = earlier.find(name);
    const Move move{name, it == earlier.end() ? 0 : it->second, count};
    char percent[32] = "";
    if (move.before != 0)
      std::snprintf(percent, sizeof percent, "%+.1f%%", move.change() / move.before * 100);
    counts += "<tr data-label=\"" + Escape(move.name) + "\" data-change=\"" +
              Number(move.change()) + "\"><td>" + Escape(move.name) + "</td><td class=\"n\">" +
              Number(move.before) + "</td><td class=\"n\">" + Number(move.now) +
              "</td><td class=\"n\">" + SignedNumber(move.change()) + "</td><td class=\"n\">" +
              percent + "</td></tr>";
  }
  return html + counts + "</tbody></table></section>";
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
        records += "line " + Number(NumberOf(example, "Line"));
        // A merged summary's examples are of each part's own input.
        if (const std::string of = TextOf(example, "Input"); !of.empty())
          records += " of " + Escape(of);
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
  if (const std::string started = TextOf(s, "StartedAt"); !started.empty())
    html += Fact(MemberOf(s, "Parts").IsArray() ? "First part started" : "Started", Escape(started),
                 "started");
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
                 "yes: the counts are of the records written, through input line " +
                     Number(NumberOf(s, "LastInputLine")),
                 "interrupted");
  }
  html += "</table>";
  // A merged summary: the summaries it adds up.
  const Json& parts = MemberOf(s, "Parts");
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

std::string Texts(const Json& summary, const char* name) {
  std::string joined;
  const Json& array = MemberOf(summary, name);
  if (!array.IsArray()) return joined;
  for (const Json& item : array.GetArray()) {
    if (item.IsString()) joined += (joined.empty() ? "" : ", ") + std::string(item.GetString());
  }
  return joined;
}

// What the run found in its input besides the grouping, as the terminal
// summary says it: every line, with 0 where there was nothing.
std::string SeenSection(const Json& s) {
  std::string html =
      "<section class=\"figure\" id=\"seen\"><h2>What the run found in its input</h2>"
      "<table class=\"facts wide\" id=\"seen-table\">";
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
  const bool more = idList.IsArray() && outOfOrder > idList.Size();
  row("out-of-order", "Spells whose rows are not consecutive (grouped as separate spells)",
      Number(outOfOrder) + (ids.empty() ? "" : " (" + Escape(ids) + (more ? ", ..." : "") + ")"));
  if (TextOf(s, "Format") != "jsonl") {
    const std::string readAs = Texts(s, "ColumnsReadAs");
    const std::string unread = Texts(s, "UnreadColumns");
    row("columns-read-as", "Columns read by the name they match",
        readAs.empty() ? "none" : Escape(readAs));
    row("unread-columns", "Columns not read", unread.empty() ? "none" : Escape(unread));
  }
  return html + "</table></section>";
}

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

// Sorts a table by the column clicked; numbers as numbers.
constexpr const char kScript[] = R"(
document.querySelectorAll('table.sortable').forEach(function (table) {
  table.querySelectorAll('th').forEach(function (th, column) {
    th.addEventListener('click', function () {
      var body = table.tBodies[0];
      var down = th.getAttribute('data-order') !== 'down';
      th.setAttribute('data-order', down ? 'down' : 'up');
      var key = function (row) {
        var text = row.cells[column].textContent.replace(/[,%+]/g, '');
        var n = parseFloat(text);
        return isNaN(n) ? row.cells[column].textContent : n;
      };
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a), y = key(b);
        var order = typeof x === 'number' && typeof y === 'number' ? x - y : String(x).localeCompare(String(y));
        return down ? -order : order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
});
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
  // A run that failed mostly for one reason says so first, as the terminal
  // summary does.
  if (const std::string main = TextOf(summary, "MainFailure"); !main.empty()) {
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
  if (previousJson != nullptr) out += CompareSection(summary, previous);
  out += SeenSection(summary);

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
                      "DominantNpoc " + TextOf(summary, "DominantNpocOf") +
                          ": every one read, those without one as (none).",
                      "DominantNpoc", npoc, SumOf(npoc));
  const std::vector<Item> dominant = Items(summary, "DominantServiceLine", "Value");
  const Names names = NamesOf(summary);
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
  out += std::string("<script>") + kScript + "</script></body></html>\n";
  *html = std::move(out);
  return Status();
}

}  // namespace zeb
