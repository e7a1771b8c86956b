// The pieces report pages are drawn with: text escaped for HTML, numbers
// and shares as people read them, horizontal and diverging bar charts as
// inline SVG, and sortable tables of numbers. Pure functions of their
// arguments, safe from any thread.
#ifndef ZEB_BATCH_REPORT_DRAWING_H_
#define ZEB_BATCH_REPORT_DRAWING_H_

#include <cstddef>
#include <string>
#include <vector>

#include "batch/html_page.h"
#include "batch/summary_reading.h"

namespace zeb::report {

// Bars a chart shows; the rest are summed into one bar.
constexpr size_t kTopBars = 12;

using html::Escape;
// 1,234 for a whole number, 12.5 otherwise.
std::string Number(double value);
// A share of 1 as "100.0%".
std::string Percent(double share);
// A record without a value is counted under the empty value, shown so.
std::string Shown(const std::string& label);
// The description of code, or empty (also when names is null).
std::string NameOf(const Names* names, const std::string& code);

// Horizontal bars: the first kTopBars items and one bar for the rest, each
// with its share of total when total is not 0.
std::string BarChart(const std::string& id, const std::vector<Item>& items, double total);
// Every item in a sortable table: value (with its description when names
// are given), count, share of the total.
std::string NumbersTable(const std::string& id, const std::string& heading,
                         const std::vector<Item>& items, double total,
                         const Names* names = nullptr);
// A section of its own: the chart and the table side by side.
std::string ChartSection(const std::string& id, const std::string& title, const std::string& note,
                         const std::string& heading, const std::vector<Item>& items, double total,
                         const Names* names = nullptr);

// A figure of two runs.
struct Move {
  std::string name;
  double before, now;
  double change() const { return now - before; }
};
// The largest moves first (then by name).
void RankBySize(std::vector<Move>* moves);
// Bars up and down from a middle line, one for each move, labelled by
// shown(change).
std::string DivergingChart(const std::string& id, const std::vector<Move>& moves,
                           std::string (*shown)(double));
// A change of shares in percentage points: "+2.5", "-0.3", "0.0".
std::string Points(double change);
// A change of counts: "+12", "-3", "0".
std::string SignedNumber(double change);

}  // namespace zeb::report

#endif  // ZEB_BATCH_REPORT_DRAWING_H_
