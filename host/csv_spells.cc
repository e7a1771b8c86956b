/*
 * Carries spells from CSV to the plug-in's JSON and back. BuildCsvLayout sorts the header's
 * columns into single fields and lists, AppendCsvRequest uses that layout to write the rows of a
 * spell as one request, and AppendCsvRows turns the response into one output row for each input
 * row, under the line from CsvOutputHeader. Episodes carry no row number, so request, response and
 * output are tied together by order alone. Missing cells and members count as empty text
 * throughout, which keeps the columns aligned.
 */
#include "host/csv_spells.h"

#include <map>

#include "host/csv.h"
#include "host/json_text.h"

namespace zeb {
namespace {

// With Diagnosis in listFields, DiagnosisOld is a list too; the size check keeps the bare name
// "Old" from matching an empty name.
bool IsListField(const std::string& name, const std::set<std::string>& listFields) {
  if (listFields.count(name)) return true;
  // The rules also read a list's earlier codes from NAME + "Old".
  constexpr std::string_view kOld = "Old";
  return name.size() > kOld.size() && name.compare(name.size() - kOld.size(), kOld.size(), kOld) == 0 &&
         listFields.count(name.substr(0, name.size() - kOld.size()));
}

// "Diagnosis_12" -> ("Diagnosis", 12); false when the name has no such suffix.
bool SplitPosition(const std::string& name, std::string* base, long* position) {
  // Only the last underscore counts, so A_B_2 splits into A_B and 2. Names such as _2 and A_ are
  // refused.
  const size_t underscore = name.rfind('_');
  if (underscore == std::string::npos || underscore == 0 || underscore + 1 == name.size()) return false;
  long n = 0;
  for (size_t i = underscore + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    // Tested before the next digit is added, so n cannot overflow. The largest position accepted
    // is 1000009, which also bounds how far BuildCsvLayout grows a list.
    if (n > 100000) return false;
    n = n * 10 + (name[i] - '0');
  }
  *base = name.substr(0, underscore);
  *position = n;
  return true;
}

// The view points into the JSON value and must not outlive it. A missing member and one that is
// not a string both give empty text.
std::string_view StringMember(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::string_view();
  return std::string_view(it->value.GetString(), it->value.GetStringLength());
}

// A response item as one cell: a text as it stands, a list joined with ';'.
void AppendItem(const rapidjson::Value* object, const std::string& name, std::string* row) {
  // Stays empty for a null object, a missing member or another JSON type; the cell is still
  // written, so later columns keep their place.
  std::string cell;
  if (object != nullptr && object->IsObject()) {
    auto it = object->FindMember(name.c_str());
    if (it != object->MemberEnd()) {
      if (it->value.IsString()) {
        cell.assign(it->value.GetString(), it->value.GetStringLength());
      } else if (it->value.IsArray()) {
        // A flag rather than a test for an empty cell, so that an empty first element keeps its
        // place: ["","A"] becomes ;A.
        bool first = true;
        for (const rapidjson::Value& element : it->value.GetArray()) {
          if (!element.IsString()) continue;
          if (!first) cell.push_back(';');
          first = false;
          cell.append(element.GetString(), element.GetStringLength());
        }
      }
    }
  }
  AppendCsvCell(row, cell);
}

// Writes true only when Success is a JSON true; a null object or a missing member gives false.
void AppendBool(const rapidjson::Value* object, std::string* row) {
  bool value = false;
  if (object != nullptr && object->IsObject()) {
    auto it = object->FindMember("Success");
    value = it != object->MemberEnd() && it->value.IsBool() && it->value.GetBool();
  }
  row->append(value ? "true" : "false");
}

// Adds to what text already holds, so a call for the spell and then one for the episode make one
// list joined with " | ".
void AppendErrors(const rapidjson::Value* object, std::string* text) {
  if (object == nullptr || !object->IsObject()) return;
  auto it = object->FindMember("Errors");
  if (it == object->MemberEnd() || !it->value.IsArray()) return;
  for (const rapidjson::Value& error : it->value.GetArray()) {
    if (!error.IsObject()) continue;
    if (!text->empty()) text->append(" | ");
    AppendErrorText(error, text);
  }
}

// Gives empty text for column -1, which marks a column the header lacks, and for a row shorter
// than the header.
std::string_view Cell(const RowCells& cells, int column) {
  return column >= 0 && static_cast<size_t>(column) < cells.size() ? cells[column] : std::string_view();
}

}  // namespace

// Places each named column as a single field, as a whole list in one cell, or as one position of a
// list. On false, error says why and layout is only partly filled.
bool BuildCsvLayout(const std::vector<std::string>& header, const std::set<std::string>& listFields,
                    CsvLayout* layout, std::string* error) {
  *layout = CsvLayout();
  layout->width = header.size();
  std::map<std::string, size_t> seen;
  std::map<std::string, size_t> listIndex;
  // Finds the list or adds it, keeping lists in the order the header first names them. The
  // reference holds only until another list is added.
  auto listOf = [&](const std::string& name) -> CsvLayout::ListColumns& {
    auto it = listIndex.find(name);
    if (it != listIndex.end()) return layout->lists[it->second];
    listIndex.emplace(name, layout->lists.size());
    layout->lists.push_back(CsvLayout::ListColumns{name, -1, {}});
    return layout->lists.back();
  };
  for (size_t column = 0; column < header.size(); ++column) {
    const std::string& name = header[column];
    // A column without a name is left out of the request, though width still counts it.
    if (name.empty()) continue;
    if (!seen.emplace(name, column).second) {
      *error = "the column " + name + " appears twice in the header";
      return false;
    }
    std::string base;
    long position = 0;
    // Both tests must hold: a name like Ward_2 stays a single field unless Ward is a list field.
    if (SplitPosition(name, &base, &position) && IsListField(base, listFields)) {
      if (position == 0) {
        *error = "the column " + name + ": list positions count from 1";
        return false;
      }
      CsvLayout::ListColumns& list = listOf(base);
      // Catches the joined column coming first; the check on positions further down catches the
      // opposite order.
      if (list.joinedColumn >= 0) {
        *error = "the list " + base + " is given both as one column and as " + name;
        return false;
      }
      // Diagnosis_3 in column 7 makes the list three long and sets positions[2] to 7. Positions
      // not yet seen hold -1, which Cell reads as empty.
      if (list.positions.size() < static_cast<size_t>(position)) list.positions.resize(position, -1);
      list.positions[position - 1] = static_cast<int>(column);
      continue;
    }
    if (IsListField(name, listFields)) {
      CsvLayout::ListColumns& list = listOf(name);
      if (!list.positions.empty()) {
        *error = "the list " + name + " is given both as one column and as " + name + "_N columns";
        return false;
      }
      list.joinedColumn = static_cast<int>(column);
      continue;
    }
    // These two columns are remembered for the output rows and also stay among the singles, so the
    // request carries them as episode fields too.
    if (name == "SpellId") layout->spellIdColumn = static_cast<int>(column);
    if (name == "Id") layout->idColumn = static_cast<int>(column);
    layout->singles.push_back(CsvLayout::Single{column, name});
  }
  return true;
}

// Appends one request with the rows as Episodes, in the order given. AppendCsvRows later pairs the
// nth episode with the nth row that has no error, so rows must hold just those rows in that same
// order.
void AppendCsvRequest(const CsvLayout& layout, std::string_view mode, std::string_view spellId,
                      const std::vector<const RowCells*>& rows, std::string* out) {
  out->append("{\"Group\":");
  AppendJsonString(out, mode);
  out->append(",\"Spell\":{");
  if (!spellId.empty()) {
    out->append("\"Id\":");
    AppendJsonString(out, spellId);
    out->push_back(',');
  }
  out->append("\"Episodes\":[");
  std::vector<std::string_view> codes;
  for (size_t r = 0; r < rows.size(); ++r) {
    const RowCells& cells = *rows[r];
    if (r > 0) out->push_back(',');
    out->push_back('{');
    bool first = true;
    // Writes the comma between members. Empty fields are skipped before this is called, so the
    // comma cannot depend on the loop position.
    auto key = [&](const std::string& name) {
      if (!first) out->push_back(',');
      first = false;
      AppendJsonString(out, name);
      out->push_back(':');
    };
    for (const CsvLayout::Single& single : layout.singles) {
      const std::string_view value = Cell(cells, static_cast<int>(single.column));
      if (value.empty()) continue;
      key(single.name);
      AppendJsonString(out, value);
    }
    for (const CsvLayout::ListColumns& list : layout.lists) {
      codes.clear();
      if (list.joinedColumn >= 0) {
        const std::string_view joined = Cell(cells, list.joinedColumn);
        size_t start = 0;
        while (!joined.empty()) {
          // A;;B gives A, an empty code and B. The piece after the last semicolon runs to the end
          // of the cell.
          const size_t semicolon = joined.find(';', start);
          codes.push_back(joined.substr(start, semicolon == std::string_view::npos ? std::string_view::npos
                                                                                   : semicolon - start));
          if (semicolon == std::string_view::npos) break;
          start = semicolon + 1;
        }
      } else {
        for (int column : list.positions) codes.push_back(Cell(cells, column));
      }
      // Positions up to the last code given; earlier empty ones stay empty codes.
      while (!codes.empty() && codes.back().empty()) codes.pop_back();
      // A list with no codes is left out of the episode rather than sent as an empty array.
      if (codes.empty()) continue;
      key(list.name);
      out->push_back('[');
      for (size_t i = 0; i < codes.size(); ++i) {
        if (i > 0) out->push_back(',');
        AppendJsonString(out, codes[i]);
      }
      out->push_back(']');
    }
    out->push_back('}');
  }
  out->append("]}}");
}

// The order here must match the cells AppendCsvRows writes. The "Spell." prefix keeps a spell
// field apart from an episode field of the same name.
std::string CsvOutputHeader(const SchemaMode& mode) {
  std::string header = "SpellId,Id,Spell.Success";
  for (const SchemaField& field : mode.outputSpellFields) {
    header.push_back(',');
    AppendCsvCell(&header, "Spell." + field.name);
  }
  header.append(",Success");
  for (const SchemaField& field : mode.outputEpisodeFields) {
    header.push_back(',');
    AppendCsvCell(&header, field.name);
  }
  header.append(",Errors\n");
  return header;
}

// Gives "Field: Message [Value] (Index)"; the bracketed parts appear only when they are not empty.
void AppendErrorText(const rapidjson::Value& error, std::string* out) {
  out->append(StringMember(error, "Field")).append(": ").append(StringMember(error, "Message"));
  const std::string_view value = StringMember(error, "Value");
  if (!value.empty()) out->append(" [").append(value).append("]");
  const std::string_view index = StringMember(error, "Index");
  if (!index.empty()) out->append(" (").append(index).append(")");
}

// Writes a line for each row, in input order, and adds the outcome to stats. Rows with an error
// get empty result cells and their own message, the others take the next episode of the response.
// A null response means the plug-in gave none, and every grouped row then says so.
void AppendCsvRows(const SchemaMode& mode, const CsvLayout& layout, std::string_view spellId,
                   const std::vector<UnitRow>& rows, const rapidjson::Value* response,
                   NpocLevel npocLevel, std::string* out, RunStats* stats) {
  // Rows of this spell that could not be read: every grouped row says so,
  // since the spell was grouped without them.
  std::string leftOut;
  size_t grouped = 0;
  for (const UnitRow& row : rows) {
    if (row.error.empty()) {
      // Only a row whose own SpellId cell equals this spell's is reported on the grouped rows; an
      // empty spellId matches none.
      ++grouped;
    } else if (!spellId.empty() && Cell(*row.cells, layout.spellIdColumn) == spellId) {
      if (!leftOut.empty()) leftOut.append(" | ");
      leftOut.append("INPUT: line " + std::to_string(row.line) +
                     " of this spell could not be read; the spell was grouped without it");
    }
  }

  const rapidjson::Value* episodes = nullptr;
  // With no grouped row nothing was asked of the plug-in, so the spell counts stay as they are.
  if (grouped > 0) {
    if (response != nullptr) {
      stats->CountResponse(*response, npocLevel);
      auto it = response->FindMember("Episodes");
      if (it != response->MemberEnd() && it->value.IsArray()) episodes = &it->value;
    } else {
      ++stats->spellsRead;
      ++stats->spellsFailed;
      // Without a response every grouped row counts as read and failed, but the error itself is
      // counted once for the spell.
      stats->episodesRead += grouped;
      stats->episodesFailed += grouped;
      stats->CountError("HOST", "the plug-in gave no response");
    }
  }

  std::string errors;
  size_t episodeIndex = 0;
  for (const UnitRow& row : rows) {
    const RowCells& cells = *row.cells;
    // An unreadable row shows the SpellId from its own cells, which may differ from the spell
    // being written.
    AppendCsvCell(out, row.error.empty() ? spellId : Cell(cells, layout.spellIdColumn));
    out->push_back(',');
    AppendCsvCell(out, Cell(cells, layout.idColumn));
    errors.clear();
    if (!row.error.empty()) {
      // Counted here, row by row, because the counting above covers grouped rows only.
      ++stats->episodesRead;
      ++stats->episodesFailed;
      ++stats->inputErrors;
      stats->CountError("INPUT", row.error);
      out->append(",false");
      // One comma for each field leaves that many empty cells; with two spell fields the row reads
      // false,, at this point.
      for (size_t i = 0; i < mode.outputSpellFields.size(); ++i) out->push_back(',');
      out->append(",false");
      for (size_t i = 0; i < mode.outputEpisodeFields.size(); ++i) out->push_back(',');
      errors = "INPUT: line " + std::to_string(row.line) + ": " + std::string(row.error);
    } else {
      const rapidjson::Value* episode = nullptr;
      if (episodes != nullptr && episodeIndex < episodes->Size()) episode = &(*episodes)[episodeIndex];
      // Moves on only for rows without an error: with rows good, bad, good, the good ones take
      // episodes 0 and 1.
      ++episodeIndex;
      out->push_back(',');
      AppendBool(response, out);
      for (const SchemaField& field : mode.outputSpellFields) {
        out->push_back(',');
        AppendItem(response, field.name, out);
      }
      out->push_back(',');
      AppendBool(episode, out);
      for (const SchemaField& field : mode.outputEpisodeFields) {
        out->push_back(',');
        AppendItem(episode, field.name, out);
      }
      // Errors of the spell are repeated on each of its grouped rows, ahead of the episode's own.
      AppendErrors(response, &errors);
      AppendErrors(episode, &errors);
      if (response == nullptr) {
        errors = "HOST: the plug-in gave no response";
      } else if (episode == nullptr) {
        // Added after any spell errors, which may explain why the episode is missing.
        errors += std::string(errors.empty() ? "" : " | ") + "HOST: the response has no episode for this row";
      }
      if (!leftOut.empty()) errors += (errors.empty() ? "" : " | ") + leftOut;
    }
    out->push_back(',');
    AppendCsvCell(out, errors);
    out->push_back('\n');
  }
}

}  // namespace zeb
