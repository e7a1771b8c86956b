/*
 * Picks the single request that the explainer will run, from text or from a CSV stream.
 * RequestFromInput goes by input.mode: unset, the text is read as JSON; set, as CSV. JSON text is
 * tried as one document before it is tried line by line. CSV goes through one loop that splits the
 * rows into spells, keeps the cells of the chosen spell and, once its run has ended, records only
 * line numbers; the mapping then turns the kept rows into a request. RequestFromCsv enters the
 * same loop with the caller's stream and delimiter.
 */
#include "tools/explain/explain_input.h"

#include <rapidjson/document.h>

#include <string_view>
#include <vector>

#include "rows/csv.h"
#include "rows/episode_rows.h"
#include "rows/input_source.h"
#include "rows/run_warnings.h"

namespace zeb {
namespace {

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The "Id" of the request's "Spell", when the text is one JSON document.
bool ParseDocument(const std::string& text, std::optional<std::string>* spellId) {
  rapidjson::Document document;
  // The iterative parser keeps its state off the call stack, so deeply nested input cannot exhaust
  // it.
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
  if (document.HasParseError()) return false;
  // Cleared only after a successful parse: when the result is false, *spellId still holds the Id
  // of an earlier text and must not be read.
  spellId->reset();
  if (!document.IsObject()) return true;
  const auto spell = document.FindMember("Spell");
  if (spell == document.MemberEnd() || !spell->value.IsObject()) return true;
  const auto id = spell->value.FindMember("Id");
  if (id != spell->value.MemberEnd() && id->value.IsString()) {
    *spellId = std::string(id->value.GetString(), id->value.GetStringLength());
  }
  return true;
}

Status FromJson(const std::string& text, const ExplainInput& input, std::string* request) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!IsBlankLine(line)) lines.push_back(line);
    start = end + 1;
  }
  if (lines.empty()) {
    return Status::Usage("the input holds no request");
  }
  std::optional<std::string> spellId;
  // The whole text goes first so that a request spread over several lines is not taken for JSON
  // Lines.
  if (ParseDocument(text, &spellId)) {
    // Both sides are optionals, so a request without a text Id differs from any Id asked for and
    // is refused.
    if (input.spell && spellId != input.spell) {
      return Status::Usage("the request's spell is not " + *input.spell);
    }
    *request = text;
    return Status();
  }
  if (lines.size() == 1) {
    *request = text;  // not JSON: the explanation says what becomes of it
    return Status();
  }
  // JSON Lines: one request per line.
  size_t requests = 0;
  // With --spell, lines that do not parse are passed over and the first match ends the search.
  // Without it, one bad line means the whole text is passed on.
  for (const std::string& line : lines) {
    if (!ParseDocument(line, &spellId)) {
      if (input.spell) continue;
      *request = text;  // neither one document nor JSON Lines
      return Status();
    }
    ++requests;
    if (input.spell && spellId == input.spell) {
      *request = line;
      return Status();
    }
  }
  if (input.spell) return Status::Usage("no request in the input has the spell Id " + *input.spell);
  return Status::Usage("the input holds " + std::to_string(requests) +
                       " requests; pick one with --spell ID");
}

// The rows of each spell, tied together as the batch host ties them.
struct CsvSpell {
  std::string id;
  std::vector<std::vector<std::string>> rows;
};

// Holds only the rows of the spell asked for (without --spell, the first
// spell's; the others are only counted); after them, notes where rows with
// the same SpellId come back, holding nothing of them.
Status FromCsvSource(ByteSource& source, char delimiter, const ExplainInput& input,
                     std::string* request, std::vector<std::string>* skipped,
                     std::vector<std::string>* notes, SpellRows* where) {
  CsvReader reader(source, delimiter);
  CsvRecord record;
  if (!reader.Next(&record)) {
    return Status::Usage("the CSV input has no header row");
  }
  if (!record.error.empty()) {
    return Status::Usage("line " + std::to_string(record.line) + " (the header): " + record.error);
  }
  std::vector<std::string> header;
  for (size_t i = 0; i < record.size(); ++i) header.push_back(record[i]);
  RowMapping mapping;
  RowOptions options;
  options.mode = *input.mode;
  options.asWritten = input.asWritten;
  options.rename = input.rename;
  if (const Status built = RowMapping::Build(input.schema, header, options, &mapping);
      !built.ok()) {
    return built;
  }
  if (notes) {
    const WarningAudience to = WarningAudience::Explain(input.name);
    if (std::string readings = ColumnReadingsWarning(mapping, to); !readings.empty()) {
      notes->push_back(std::move(readings));
    }
    if (std::string unread = UnreadColumnsWarning(mapping, to); !unread.empty())
      notes->push_back(std::move(unread));
    if (const std::string better = BetterModeWarning(mapping, to); !better.empty()) {
      notes->push_back("warning: " + better);
    }
  }

  SpellSplitter splitter(mapping);
  RowCells cells;
  CsvSpell chosen;
  SpellRows place;
  bool found = false;       // the chosen spell's first row was read
  bool collecting = false;  // its rows are being read
  bool done = false;        // its first run of rows is complete
  bool returned = false;    // a later run of rows with its SpellId is being read
  size_t spells = 0;
  while (reader.Next(&record)) {
    const int64_t lastLine = record.line + record.lines - 1;
    cells.clear();
    for (size_t i = 0; i < record.size(); ++i) cells.push_back(record[i]);
    std::string rowError = record.error;
    if (rowError.empty()) {
      rowError = mapping.RowProblem(cells);
      // Only a row the mapping rejects is reread; one the reader itself failed on, or one with an
      // encoding problem, is not.
      if (!rowError.empty()) reader.RereadAfterFirstLine();
    }
    if (rowError.empty()) rowError = mapping.EncodingProblem(cells);
    if (!rowError.empty()) {
      // Never grouped, as in zeb group.
      if (skipped && !done)
        skipped->push_back("line " + std::to_string(record.line) + ": " + rowError);
      // The splitter must hear of the gap, but the row neither counts as a spell nor ends the
      // collecting: the next readable row decides that through Begins.
      splitter.BeginsUnreadable();
      continue;
    }
    // Begins stands first so that the splitter sees each readable row; the first of them opens a
    // spell whatever it answers.
    if (splitter.Begins(cells, nullptr) || spells == 0) {
      ++spells;
      returned = false;
      // A new spell ends the chosen run. This comes before the test below, which needs done to
      // tell a later run from the first.
      if (collecting) {
        collecting = false;
        done = true;
      }
      // Without --spell the first spell is taken. A chosen spell with an empty SpellId is not
      // followed to later runs.
      if (!found && (!input.spell || splitter.spellId() == *input.spell)) {
        found = collecting = true;
        chosen.id = splitter.spellId();
        place.explained = SpellRows::Run{record.line, lastLine};
      } else if (done && input.spell && splitter.spellId() == chosen.id && !chosen.id.empty()) {
        // The same SpellId after other spells: only where, not what.
        returned = true;
        if (place.later.size() < SpellRows::kShown)
          place.later.push_back(SpellRows::Run{record.line, lastLine});
        ++place.laterRuns;
      }
    }
    if (returned) {
      ++place.laterRows;
      // Equal sizes mean that the run being read is the last one listed. Past kShown, laterRuns is
      // larger, and the last listed run, already complete, must keep its end.
      if (place.later.size() == place.laterRuns) place.later.back().lastLine = lastLine;
      continue;
    }
    if (!collecting) continue;
    // The range grows to the last readable row; unreadable lines in between lie inside it without
    // being in chosen.rows.
    place.explained.lastLine = lastLine;
    std::vector<std::string>& row = chosen.rows.emplace_back();
    for (size_t i = 0; i < record.size(); ++i) row.push_back(record[i]);
  }
  if (where) *where = place;
  // Unreadable rows do not count, so an input made only of them ends here too.
  if (spells == 0) {
    return Status::Usage("the CSV input has no rows to group after its header");
  }
  if (input.spell && !found) {
    return Status::Usage("no rows in the input have the SpellId " + *input.spell);
  }
  if (!input.spell && spells > 1) {
    return Status::Usage("the input holds " + std::to_string(spells) +
                         " spells; pick one with --spell ID");
  }

  std::vector<RowCells> views;
  for (const std::vector<std::string>& row : chosen.rows) {
    RowCells& rowViews = views.emplace_back();
    for (const std::string& cell : row) rowViews.emplace_back(cell);
  }
  // Pointers are taken only after views has its final size: growing it would move its elements and
  // leave them dangling.
  std::vector<const RowCells*> rows;
  for (const RowCells& row : views) rows.push_back(&row);
  request->clear();
  mapping.AppendRequest(chosen.id, rows, request, nullptr);
  return Status();
}

Status FromCsv(const std::string& text, const ExplainInput& input, std::string* request,
               std::vector<std::string>* skipped, std::vector<std::string>* notes) {
  StringSource source(text);
  return FromCsvSource(source, DetectCsvDelimiter(text), input, request, skipped, notes, nullptr);
}

}  // namespace

Status RequestFromCsv(ByteSource& source, char delimiter, const ExplainInput& input,
                      std::string* request, std::vector<std::string>* skipped,
                      std::vector<std::string>* notes, SpellRows* rows) {
  return FromCsvSource(source, delimiter, input, request, skipped, notes, rows);
}

Status RequestFromInput(const std::string& text, const ExplainInput& input, std::string* request,
                        std::vector<std::string>* skipped, std::vector<std::string>* notes) {
  return input.mode ? FromCsv(text, input, request, skipped, notes)
                    : FromJson(text, input, request);
}

}  // namespace zeb
