/*
 * Turns two parsed summaries into one HTML section. Each summary is flattened into maps from a
 * readable name to a share or a count, and the maps of the two runs are joined by name, so a name
 * found in one run only still gets a row, with 0 for the other. The names are both key and row
 * text, and must be built the same way for both runs. Shares are ranked by the size of their
 * change and feed a chart and a table; counts stay in name order.
 */
#include "batch/report_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "batch/report_drawing.h"
#include "batch/summary_reading.h"

namespace zeb::report {
namespace {

// Share changes a chart shows.
constexpr size_t kMovesShown = 15;

// The counts and shares two runs are compared on, by name.
std::map<std::string, double> Measures(const Json& summary) {
  // The fixed names are entered for every summary, but those taken from lists exist only where the
  // list has the item, so two runs can have different keys. CompareSection evens that out.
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
  // The label goes in front of each value to keep equal values of different lists apart in the one
  // map: a value X1 can stand under both DominantNpoc X1 and ServiceLine X1. An empty value is
  // keyed as (none).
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
  // A value with 30 of a total of 120 gets 0.25. A total of zero gives shares of 0 and avoids the
  // division.
  const double total = SumOf(items);
  for (const Item& item : items) {
    const std::string label = what + " " + Shown(item.label);
    (*shares)[label] = total > 0 ? item.count / total : 0;
    // Entered under the full label, not the bare code, because CompareSection looks a description
    // up by the name of its row. Values without a description get no entry.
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
    // Shares are kept as fractions (45 grouped of 60 read is 0.75) and turned into percentages
    // only when written. A run that read nothing gets 0.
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
  // Compares the raw texts and words an empty one as none, as in: input format (csv now, none
  // before). The result is plain text, which CompareSection escapes.
  auto differ = [&](const std::string& what, const std::string& a, const std::string& b) {
    if (a != b) {
      differences.push_back(what + " (" + (a.empty() ? "none" : a) + " now, " +
                            (b.empty() ? "none" : b) + " before)");
    }
  };
  // An empty mode is replaced before the comparison, so it counts as equal to one that says per
  // request.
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

}  // namespace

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

  // Starts from the earlier run's descriptions and lets the current run's overwrite them. A code
  // in both is described as it is now, and one that has gone since keeps its old description.
  Names names = NamesOf(before);
  for (const auto& [code, name] : NamesOf(now)) names[code] = name;
  Names described;
  const auto sharesNow = Shares(now, names, &described);
  const auto sharesBefore = Shares(before, names, &described);
  // The two loops make a union of the names: first those of the current run, then those only the
  // earlier one had. A value with a share of 0.03 before and none now becomes a move from 0.03 to
  // 0, and no name is entered twice.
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
  // The list is already ranked, so this takes its head. The bound of 0.0005 is 0.05 percentage
  // points, below which Points writes 0.0, so no bar is labelled as no change. The table that
  // follows still lists every share.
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
    // The name is the full label that AddShares used as its key. The two grouped shares have no
    // description and show their name alone.
    const std::string name = NameOf(&described, move.name);
    html += "<tr data-label=\"" + Escape(move.name) + "\" data-change=\"" + Points(move.change()) +
            "\"><td>" + Escape(move.name) + (name.empty() ? "" : " (" + Escape(name) + ")") +
            "</td><td class=\"n\">" + Percent(move.before) + "</td><td class=\"n\">" +
            Percent(move.now) + "</td><td class=\"n\">" + Points(move.change()) + "</td></tr>";
  }
  html += "</tbody></table>";

  std::map<std::string, double> measures = Measures(now);
  const std::map<std::string, double> earlier = Measures(before);
  // emplace leaves a name that is already there untouched, so the current counts stay and only the
  // missing names are added, at 0. The loop below can then walk this one map and still reach every
  // count of either run.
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
    // Stays empty when the earlier count is 0, as there is nothing to divide by. A rise of 10 from
    // 40 is written as +25.0%.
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

}  // namespace zeb::report
