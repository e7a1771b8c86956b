/*
 * Formats numbers and builds the HTML and SVG pieces of a report as strings, keeping nothing
 * between calls. ChartSection puts a bar chart and a table of the same items into one section
 * under a shared id. DivergingChart draws changes to either side of a middle line in the order
 * given, so a ranked chart needs RankBySize first. Labels, headings and descriptions go through
 * Escape here, so callers pass them as plain text.
 */
#include "batch/report_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/cli.h"

namespace zeb::report {

// Whole values go through WithThousands, which is given the magnitude only: converting a negative
// double to an unsigned type is undefined, so the sign is put back afterwards. The limit of 1e15
// keeps the conversion in range. Other values get one decimal, so 12.34 gives 12.3.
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

std::string Shown(const std::string& label) { return label.empty() ? "(none)" : label; }

std::string BarChart(const std::string& id, const std::vector<Item>& items, double total) {
  // The bars keep the order of the items, so the caller's order decides which are shown one by
  // one. What lies beyond kTopBars is summed into one last bar, labelled (3 others) when three are
  // left over.
  std::vector<Item> bars(items.begin(), items.begin() + std::min(items.size(), kTopBars));
  if (items.size() > kTopBars) {
    double rest = 0;
    for (size_t i = kTopBars; i < items.size(); ++i) rest += items[i].count;
    bars.push_back({"(" + std::to_string(items.size() - kTopBars) + " others)", rest});
  }
  // Taken after the last bar is added, because the sum of the others may be the longest bar of
  // all.
  double largest = 0;
  for (const Item& bar : bars) largest = std::max(largest, bar.count);
  constexpr int kLabelWidth = 230, kBarWidth = 330, kRow = 22;
  const int height = static_cast<int>(bars.size()) * kRow + 4;
  std::string svg = "<svg class=\"chart\" id=\"" + id + "-chart\" role=\"img\" width=\"" +
                    std::to_string(kLabelWidth + kBarWidth + 120) + "\" height=\"" +
                    std::to_string(height) + "\" xmlns=\"http://www.w3.org/2000/svg\">";
  for (size_t i = 0; i < bars.size(); ++i) {
    const int y = static_cast<int>(i) * kRow + 2;
    // Bars are scaled to the largest count, not to the total: with a largest of 200, a count of 50
    // is 330 * 50 / 200 = 82.5 wide. Drawing uses at least 1.0, so that a count of zero still
    // shows.
    const double width = largest > 0 ? kBarWidth * bars[i].count / largest : 0;
    const std::string label = Escape(Shown(bars[i].label));
    // The data attribute keeps an empty label empty, while the visible text says (none).
    // NumbersTable does the same, so a bar and its row carry equal data-label values.
    const std::string value = Escape(bars[i].label);
    char geometry[160];
    // The rect is left open here so that the title can be nested in it; the closing tag follows
    // with the title.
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

// Gives an empty string both when there is no map and when the code is not in it, so callers need
// no check of their own.
std::string NameOf(const Names* names, const std::string& code) {
  if (names == nullptr) return "";
  auto it = names->find(code);
  return it == names->end() ? "" : it->second;
}

// A null names leaves out the description column. The heading and every row test the same pointer,
// which keeps their cells aligned. A total of zero or less leaves the share cells empty.
std::string NumbersTable(const std::string& id, const std::string& heading,
                         const std::vector<Item>& items, double total, const Names* names) {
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
                         const Names* names) {
  std::string html = "<section class=\"figure\" id=\"" + id + "\"><h2>" + Escape(title) + "</h2>";
  if (!note.empty()) html += "<p class=\"note\">" + Escape(note) + "</p>";
  // An empty list ends the section with a note, so neither an empty chart nor an empty table is
  // drawn.
  if (items.empty()) return html + "<p class=\"note\">None in this run.</p></section>";
  return html + "<div class=\"pair\">" + BarChart(id, items, total) +
         NumbersTable(id, heading, items, total, names) + "</div></section>";
}

// Falls can rank above rises, as only the size of a change counts. Equal sizes are ordered by
// name, which makes the result the same on each run; std::sort alone promises no order among
// equals.
void RankBySize(std::vector<Move>* moves) {
  std::sort(moves->begin(), moves->end(), [](const Move& a, const Move& b) {
    const double da = std::fabs(a.change()), db = std::fabs(b.change());
    return da != db ? da > db : a.name < b.name;
  });
}

std::string DivergingChart(const std::string& id, const std::vector<Move>& moves,
                           std::string (*shown)(double)) {
  double widest = 0;
  for (const Move& move : moves) widest = std::max(widest, std::fabs(move.change()));
  constexpr int kLabel = 300, kHalf = 180, kRow = 22;
  std::string svg = "<svg class=\"chart\" id=\"" + id + "\" role=\"img\" width=\"" +
                    std::to_string(kLabel + 2 * kHalf + 100) + "\" height=\"" +
                    std::to_string(moves.size() * kRow + 4) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\">";
  // The middle line is at 300 + 180 = 480. If the widest change is 0.04, one of -0.01 is 180 *
  // 0.01 / 0.04 = 45 wide and starts at 435, while a rise starts at 480. A change of zero gets a
  // bar of width 1 on the left. The values stand in a fixed column at 666, clear of the longest
  // bar.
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

// Takes a difference of two fractions and writes percentage points: 0.0123 gives +1.2.
std::string Points(double change) {
  if (std::fabs(change) < 0.0005) return "0.0";  // no "-0.0" for a change that rounds to none
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f", change * 100);
  return text;
}

// Adds only the plus sign; Number already writes the minus, and zero gets no sign.
std::string SignedNumber(double change) { return (change > 0 ? "+" : "") + Number(change); }

}  // namespace zeb::report
