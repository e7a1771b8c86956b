#include "rows/spell_grouper.h"

#include "client/json_text.h"

namespace zeb {

const rapidjson::Value* ResponseParser::ParseInsitu(char* text) {
  // The values of the previous response go: the allocator keeps its first
  // chunk and frees the rest.
  allocator_.Clear();
  document_.ParseInsitu(text);
  return document_.HasParseError() ? nullptr : &document_;
}

bool SpellGrouper::Group(std::string_view spellId, const std::vector<UnitRow>& unit,
                         RowWriter* rows, std::string* lines, RunStats* stats) {
  grouped_.clear();
  for (const UnitRow& row : unit) {
    if (row.error.empty()) grouped_.push_back(row.cells);
  }
  stats->SetRecord(unit.empty() ? 0 : unit.front().line, spellId);
  const rapidjson::Value* response = nullptr;
  bool answered = true;
  if (!grouped_.empty()) {
    request_.clear();
    mapping_.AppendRequest(spellId, grouped_, &request_, stats);
    std::string_view text;
    answered = plugin_.Process(request_.c_str(), &response_, &text);
    if (answered) {
      // The response line is written before the parse, which works in place.
      if (rows == nullptr) lines->append(text).push_back('\n');
      response = parser_.ParseInsitu(response_.data());
    }
  }
  if (rows != nullptr) {
    mapping_.WriteOutputRows(spellId, unit, response, *rows, stats);
    return answered;
  }
  mapping_.CountSpell(spellId, unit, response, stats);
  if (!answered) {
    AppendErrorResponse(lines, "HOST",
                        "the plug-in gave no response for the spell " + std::string(spellId));
    lines->push_back('\n');
  }
  for (const UnitRow& row : unit) {
    if (row.error.empty()) continue;
    AppendErrorResponse(lines, "INPUT", LineOf(row) + ": " + std::string(row.error));
    lines->push_back('\n');
  }
  return answered;
}

bool GroupRowTable(SpellGrouper& grouper, const std::vector<RowCells>& rows, RowWriter& out,
                   RunStats* stats) {
  const RowMapping& mapping = grouper.mapping();
  bool answered = true;
  SpellSplitter splitter(mapping);
  std::vector<UnitRow> unit;
  // The problems of the open spell's rows (a deque: the rows view them, and
  // a deque's elements stay where they are as it grows).
  std::deque<std::string> problems;
  std::string spellId;
  auto flush = [&] {
    if (unit.empty()) return;
    if (!grouper.Group(spellId, unit, &out, nullptr, stats)) answered = false;
    unit.clear();
    problems.clear();
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    // Row numbers as a file would have them: the header is line 1.
    const int64_t line = static_cast<int64_t>(r) + 2;
    std::string problem = mapping.RowProblem(rows[r]);
    if (problem.empty()) problem = mapping.EncodingProblem(rows[r]);
    if (!problem.empty()) {
      if (splitter.BeginsUnreadable()) {
        flush();
        spellId.clear();
      }
      problems.push_back(std::move(problem));
      unit.push_back(UnitRow{&rows[r], line, problems.back(), {}});
      continue;
    }
    if (splitter.Begins(rows[r], stats)) {
      flush();
      spellId = splitter.spellId();
    }
    unit.push_back(UnitRow{&rows[r], line, "", {}});
  }
  flush();
  return answered;
}

}  // namespace zeb
