/*
 * Turns the rows of a table into one JSON request per spell, and the responses back into output
 * rows. Build comes first: it fits a header to the chosen mode, and the later steps only read the
 * mapping it fills. SpellSplitter then compares the key of a row with the open spell to find where
 * a new one begins, AppendRequest writes the rows as episodes in order, and WriteOutputRows pairs
 * the response's episodes with the same rows by position. OutputColumns holds the column order
 * that header and rows must share.
 */
#include "rows/episode_rows.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "client/json_text.h"
#include "rows/column_names.h"
#include "rows/csv.h"

namespace zeb {
namespace {

constexpr std::string_view kOld = "Old";

// The text must be longer than the suffix, so "Old" alone does not end with "Old" and callers that
// cut the suffix off are left with a name of at least one character.
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "Diagnosis_12" -> ("Diagnosis", 12); false when the name has no such suffix.
bool SplitPosition(const std::string& name, std::string* base, long* position) {
  // Splitting at the last underscore lets the base hold underscores itself: "A_B_3" gives "A_B"
  // and 3. A name that starts with its last underscore, or ends with it, has no base or no number
  // and is refused.
  const size_t underscore = name.rfind('_');
  if (underscore == std::string::npos || underscore == 0 || underscore + 1 == name.size())
    return false;
  long n = 0;
  for (size_t i = underscore + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    // Tested before the multiplication, so n never passes 1000009 and cannot overflow a long. The
    // outputs are written after the loop, so a refused name leaves them untouched.
    if (n > 100000) return false;
    n = n * 10 + (name[i] - '0');
  }
  *base = name.substr(0, underscore);
  *position = n;
  return true;
}

// Cuts blanks and tabs, no other white space, from both ends. The result is a view into the given
// text and is empty when the text is all blanks.
std::string_view Trimmed(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

// Looks for ASCII letters alone, the same range that Value converts, so a text without them needs
// no copy.
bool HasLowercase(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The object must be a JSON object, which the callers check first. An absent member and one that
// is not a string both give an empty view; otherwise the view points into the document and lasts
// no longer than it does.
std::string_view StringMember(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::string_view();
  return std::string_view(it->value.GetString(), it->value.GetStringLength());
}

// A response item as one cell: a text as it stands, a list joined with ';'.
void WriteItem(const rapidjson::Value* object, const std::string& name, std::string* cell,
               RowWriter& out) {
  // The buffer is reused from cell to cell, so it is emptied first. Whatever is missing or of
  // another type then leaves an empty cell, and exactly one cell is written per call, which keeps
  // the row in step with the header.
  cell->clear();
  if (object != nullptr && object->IsObject()) {
    auto it = object->FindMember(name.c_str());
    if (it != object->MemberEnd()) {
      if (it->value.IsString()) {
        cell->assign(it->value.GetString(), it->value.GetStringLength());
      } else if (it->value.IsArray()) {
        // A flag rather than a test for an empty cell, because an empty first code must still be
        // followed by its separator: ["", "A"] becomes ";A", and A stays in second place.
        bool first = true;
        for (const rapidjson::Value& element : it->value.GetArray()) {
          if (!element.IsString()) continue;
          if (!first) cell->push_back(';');
          first = false;
          cell->append(element.GetString(), element.GetStringLength());
        }
      }
    }
  }
  out.Cell(*cell);
}

// A missing object, a missing member and a member that is not a boolean all count as no success.
bool SuccessOf(const rapidjson::Value* object) {
  if (object == nullptr || !object->IsObject()) return false;
  auto it = object->FindMember("Success");
  return it != object->MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

// Adds to what the text already holds, with " | " between errors, so calling it for the response
// and then for the episode gives one text with the spell's errors in front.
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

// The output cells of one episode from its spell's response, through Errors.
void WriteEpisodeCells(const OutputColumns& columns, std::string_view spellId, std::string_view id,
                       const rapidjson::Value* response, const rapidjson::Value* episode,
                       const std::string& errors, std::string* scratch, RowWriter& out) {
  out.Cell(spellId);
  out.Cell(id);
  out.Cell(SuccessOf(response) ? "true" : "false");
  for (const SchemaField& field : columns.spellFields)
    WriteItem(response, field.name, scratch, out);
  out.Cell(SuccessOf(episode) ? "true" : "false");
  for (const SchemaField& field : columns.episodeFields)
    WriteItem(episode, field.name, scratch, out);
  out.Cell(errors);
}

// The pointer leads into the mode's own list, so it holds as long as the mode stays unchanged.
// Null means the mode does not take the field as input.
const SchemaField* InputField(const SchemaMode& mode, const std::string& name) {
  for (const SchemaField& field : mode.inputEpisodeFields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

}  // namespace

void CsvRowWriter::Cell(std::string_view text) {
  // The delimiter goes before a cell, not after it, so a row never ends in a stray one. The flag,
  // not the length of the output, marks the start of a row, because the output already holds
  // earlier rows and a first cell may be empty.
  if (!first_) out_->push_back(style_.delimiter);
  first_ = false;
  AppendCsvCell(out_, text, style_.delimiter);
}

void CsvRowWriter::EndRow() {
  if (style_.crlf) out_->push_back('\r');
  out_->push_back('\n');
  // Without this reset the next row would start with a delimiter.
  first_ = true;
}

OutputColumns OutputColumns::Of(const SchemaMode& mode) {
  return OutputColumns{mode.outputSpellFields, mode.outputEpisodeFields};
}

// Gathers the fields of every mode without repeating a name; when two modes share a name, the
// entry of the earlier mode is kept. Responses of different modes can then be written under one
// header, and WriteItem leaves a cell empty where a response lacks the field.
OutputColumns OutputColumns::Union(const SchemaInfo& schema) {
  OutputColumns columns;
  auto add = [](std::vector<SchemaField>* to, const std::vector<SchemaField>& from) {
    for (const SchemaField& field : from) {
      if (std::none_of(to->begin(), to->end(),
                       [&](const SchemaField& f) { return f.name == field.name; })) {
        to->push_back(field);
      }
    }
  };
  for (const SchemaMode& mode : schema.modes) {
    add(&columns.spellFields, mode.outputSpellFields);
    add(&columns.episodeFields, mode.outputEpisodeFields);
  }
  return columns;
}

// The header counterpart of WriteEpisodeCells: a change of order here needs the same change there.
// The "Spell." prefix keeps a spell's field apart from an episode's field of the same name.
std::vector<std::string> OutputColumns::Names() const {
  std::vector<std::string> names = {"SpellId", "Id", "Spell.Success"};
  for (const SchemaField& field : spellFields) names.push_back("Spell." + field.name);
  names.push_back("Success");
  for (const SchemaField& field : episodeFields) names.push_back(field.name);
  names.push_back("Errors");
  return names;
}

NpocLevel NpocLevelOf(const SchemaMode& mode) {
  auto names = [](const std::vector<SchemaField>& fields) {
    return std::any_of(fields.begin(), fields.end(),
                       [](const SchemaField& f) { return f.name == "DominantNpoc"; });
  };
  // The spell level is asked first, so a mode that names the field in both outputs counts as
  // Spell.
  if (names(mode.outputSpellFields)) return NpocLevel::Spell;
  if (names(mode.outputEpisodeFields)) return NpocLevel::Episode;
  return NpocLevel::None;
}

// What the columns of a header are to a mode: list fields (every
// "stringarray" of the schema, and a list's earlier codes, NAME + "Old"),
// fields to upper-case, and what the mode reads.
struct RowMapping::ColumnRoles {
  // The mode is held by reference, so it must outlive this object. Build passes the copy stored in
  // the mapping, which does.
  ColumnRoles(const SchemaInfo& schema, const SchemaMode& of)
      : mode(of), listFields(schema.ListFieldNames()) {
    // These two are lists whatever the schema says of their type; adding them to the set again
    // changes nothing when they are there already.
    listFields.insert("Diagnosis");
    listFields.insert("Procedure");
    // Names are matched against every mode's fields, so that a file of
    // another mode's columns is told as such whatever its spelling.
    names.fields = {"SpellId", "Id"};
    auto add = [](std::vector<std::string>* to, const std::string& name) {
      // Fields shared by several modes go in once, since a name listed twice could look like two
      // different matches to code that wants exactly one.
      if (std::find(to->begin(), to->end(), name) == to->end()) to->push_back(name);
    };
    for (const SchemaMode& any : schema.modes) {
      for (const SchemaField& field : any.inputEpisodeFields) add(&names.fields, field.name);
    }
    for (const std::string& list : listFields) {
      add(&names.fields, list);
      add(&names.fields, list + std::string(kOld));
      add(&names.lists, list);
      add(&names.lists, list + std::string(kOld));
    }
  }

  bool IsList(const std::string& name) const {
    if (listFields.count(name)) return true;
    // The rules also read a list's earlier codes from NAME + "Old".
    return EndsWith(name, kOld) && listFields.count(name.substr(0, name.size() - kOld.size()));
  }
  bool Uppercase(const std::string& name) const {
    // The name's own entry decides when there is one; otherwise a name ending in "Old" takes the
    // rule of the field before the suffix, so that both sets of codes are sent in the same case.
    const SchemaField* field = InputField(mode, name);
    if (field == nullptr && EndsWith(name, kOld))
      field = InputField(mode, name.substr(0, name.size() - kOld.size()));
    return field != nullptr && field->uppercase;
  }
  // Its input fields, a list's "Old" codes, the ids.
  bool Read(const std::string& name) const {
    if (name == "SpellId" || name == "Id" || InputField(mode, name) != nullptr) return true;
    return EndsWith(name, kOld) &&
           InputField(mode, name.substr(0, name.size() - kOld.size())) != nullptr;
  }
  // Read, alone or as a list position (Diagnosis_2).
  bool ReadAtAll(const std::string& name) const {
    std::string base;
    long position = 0;
    // "Diagnosis_2" is no field by itself, but it splits into "Diagnosis" and 2, and the base is
    // what the mode is asked about.
    return Read(name) || (SplitPosition(name, &base, &position) && Read(base));
  }
  // A field's own name, or a list position written as the lists are.
  bool Exact(const std::string& name) const {
    // NameColumns leaves such names alone. Without the position test "Diagnosis_2" would go on to
    // the looser matching although it needs none.
    std::string base;
    long position = 0;
    return std::find(names.fields.begin(), names.fields.end(), name) != names.fields.end() ||
           (SplitPosition(name, &base, &position) && IsList(base));
  }

  const SchemaMode& mode;
  std::set<std::string> listFields;
  MatchableNames names;
};

// The steps depend on one another: NameColumns settles which field a column stands for, MapColumns
// sorts the columns by those names, KeepColumns marks the unread columns that MapColumns noted,
// and FindBetterMode uses the names it saw. The mapping is reset at the start and filled along the
// way, so after a failed status it is incomplete and not to be used.
Status RowMapping::Build(const SchemaInfo& schema, const std::vector<std::string>& header,
                         const RowOptions& options, RowMapping* mapping) {
  *mapping = RowMapping();
  const SchemaMode* found = schema.Find(options.mode);
  if (found == nullptr) {
    return Status::Usage("the plug-in has no mode " + options.mode +
                         " (its modes: " + schema.ModeNames() + ")");
  }
  // The mapping keeps its own copy of the mode, so it does not depend on the schema once it is
  // built.
  mapping->mode_ = *found;
  const SchemaMode& mode = mapping->mode_;
  mapping->npocLevel_ = NpocLevelOf(mode);
  mapping->asWritten_ = options.asWritten;
  mapping->header_ = header;
  mapping->output_ = OutputColumns::Of(mode);

  const ColumnRoles roles(schema, mode);
  if (Status named = mapping->NameColumns(roles, options); !named.ok()) return named;
  // A first line of data instead of a header names nothing the mode reads
  // (and may name a value twice): say so before anything else.
  const std::vector<std::string>& fields = mapping->fields_;
  // Runs after the names are settled, so that columns which become readable through a rename
  // count. An empty header and a request that only describes the columns pass through without this
  // error.
  if (!header.empty() && !options.describeOnly &&
      std::none_of(fields.begin(), fields.end(),
                   [&](const std::string& name) { return roles.ReadAtAll(name); })) {
    std::string names = "SpellId, Id";
    for (const SchemaField& field : mode.inputEpisodeFields) names += ", " + field.name;
    if (options.frame) {
      return Status::Usage("the frame has no column that " + mode.name + " reads (" + names +
                           "): are its columns named (" + options.unnamedFrame + ")?");
    }
    return Status::Usage("the first line names no column that " + mode.name + " reads (" + names +
                         "): is the header row missing?");
  }
  std::map<std::string, size_t> seen;
  if (Status mapped = mapping->MapColumns(roles, &seen); !mapped.ok()) return mapped;
  if (Status kept = mapping->KeepColumns(options); !kept.ok()) return kept;
  mapping->FindBetterMode(schema, seen);
  return Status();
}

// Finds the list by name or starts it with no joined column (-1) and no positions. The reference
// points into lists_ and may become invalid when another list is added, so it should be used
// before the next call.
RowMapping::ListColumns& RowMapping::ListOf(const ColumnRoles& roles, const std::string& name,
                                            std::map<std::string, size_t>* listIndex) {
  auto it = listIndex->find(name);
  if (it != listIndex->end()) return lists_[it->second];
  listIndex->emplace(name, lists_.size());
  lists_.push_back(ListColumns{name, roles.Uppercase(name), -1, {}});
  return lists_.back();
}

// Tries the header as written, then the field names given so far, then the loose key, and stops at
// the first pass that finds something. An exact spelling therefore wins over a similar one, and
// only the loose pass can be ambiguous. The flag absent is set when nothing matched, not when two
// columns did, so callers can forgive a missing column but still report an unclear one.
Status RowMapping::FindColumn(const std::string& name, const std::string& what, size_t* column,
                              bool* absent) const {
  if (absent != nullptr) *absent = false;
  for (size_t c = 0; c < header_.size(); ++c) {
    // The comma expression stores the index first and then returns a default status, the form this
    // code uses for success.
    if (header_[c] == name) return *column = c, Status();
  }
  for (size_t c = 0; c < header_.size(); ++c) {
    if (!header_[c].empty() && fields_[c] == name) return *column = c, Status();
  }
  std::vector<size_t> matched;
  const std::string key = MatchKey(name);
  for (size_t c = 0; c < header_.size(); ++c) {
    // A name whose key is empty matches nothing here; otherwise it would match every header cell
    // whose key is empty as well.
    if (!key.empty() && MatchKey(header_[c]) == key) matched.push_back(c);
  }
  if (matched.size() == 1) return *column = matched[0], Status();
  if (matched.size() > 1) {
    return Status::Usage(what + ": the header has " + header_[matched[0]] + " and " +
                         header_[matched[1]] + ", which is meant?");
  }
  std::string nearest = NearestName(name, header_);
  if (nearest.empty()) nearest = NameContaining(name, header_);
  if (absent != nullptr) *absent = true;
  return Status::Usage(what + ": the header has no such column" +
                       (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
}

// Explicit renames are applied first, and the looser matching then leaves those columns alone.
// Names that fit no field, or more than one, stay as written.
Status RowMapping::NameColumns(const ColumnRoles& roles, const RowOptions& options) {
  fields_ = header_;
  std::vector<bool> mapped(header_.size(), false);
  for (size_t e = 0; e < options.rename.size(); ++e) {
    const ColumnMapEntry& entry = options.rename[e];
    size_t column = 0;
    bool absent = false;
    if (Status found = FindColumn(entry.column, entry.origin, &column, &absent); !found.ok()) {
      // The option forgives a column that is not there and nothing else: an ambiguous name still
      // fails. The index of the skipped entry is kept so that it can be reported.
      if (!absent || !options.mapAbsentSkipped) return found;
      missingMapped_.push_back(e);
      continue;
    }
    std::string field = entry.field;
    if (!roles.ReadAtAll(field)) {
      // The field in any spelling, among those the mode reads.
      std::vector<std::string> read;
      for (const std::string& match : roles.names.Matches(field)) {
        if (roles.ReadAtAll(match)) read.push_back(match);
      }
      // Both no match and several matches end here, so a field is never picked from among
      // candidates.
      if (read.size() != 1)
        return Status::Usage(entry.origin + ": " + mode_.name + " has no field " + field);
      field = read[0];
    }
    // Naming the same field for a column again is accepted; a second, different field is an error
    // rather than a silent replacement.
    if (mapped[column] && fields_[column] != field) {
      return Status::Usage(entry.origin + ": the column " + header_[column] + " is mapped to " +
                           fields_[column] + " already");
    }
    fields_[column] = field;
    mapped[column] = true;
    readings_.push_back(ColumnReading{header_[column], field, true});
  }
  for (size_t column = 0; column < header_.size(); ++column) {
    const std::string& name = header_[column];
    if (mapped[column] || name.empty() || roles.Exact(name)) continue;
    const std::vector<std::string> matches = roles.names.Matches(name);
    if (matches.size() != 1) continue;
    fields_[column] = matches[0];
    // A column matched to another mode's field is named as not read, and
    // tells the better mode.
    if (roles.ReadAtAll(matches[0])) readings_.push_back(ColumnReading{name, matches[0], false});
  }
  // Renames were added in the order of the options and matches after them, so sorting brings the
  // readings into header order. Being stable, the sort keeps the order of entries for the same
  // column name.
  std::stable_sort(readings_.begin(), readings_.end(),
                   [&](const ColumnReading& a, const ColumnReading& b) {
                     return std::find(header_.begin(), header_.end(), a.column) <
                            std::find(header_.begin(), header_.end(), b.column);
                   });
  return Status();
}

Status RowMapping::MapColumns(const ColumnRoles& roles, std::map<std::string, size_t>* seen) {
  std::map<std::string, size_t> listIndex;
  for (size_t column = 0; column < header_.size(); ++column) {
    const std::string& name = fields_[column];
    const std::string& written = header_[column];
    // A column without a name is left out of the mapping, but it keeps its index, so the columns
    // after it still line up with the cells.
    if (written.empty()) continue;
    // Two columns may arrive at one name by different ways, so the message tells a repeated header
    // from two spellings of the same field.
    if (auto [at, added] = seen->emplace(name, column); !added) {
      if (header_[at->second] == written) {
        return Status::Usage("the column " + name + " appears twice in the header");
      }
      return Status::Usage("the columns " + header_[at->second] + " and " + written +
                           " are both read as " + name);
    }
    std::string base;
    long position = 0;
    // A number at the end counts as a position only when the base is a list; any other name of
    // that shape stays a single column under its full name.
    if (SplitPosition(name, &base, &position) && roles.IsList(base)) {
      if (position == 0) {
        return Status::Usage("the column " + written + ": list positions count from 1");
      }
      ListColumns& list = ListOf(roles, base, &listIndex);
      // A list comes either as one joined column or as numbered columns. Both at once would leave
      // open which codes hold, so it is refused here and, for the opposite order of columns,
      // below.
      if (list.joinedColumn >= 0) {
        return Status::Usage("the list " + base + " is given both as one column and as " + written);
      }
      if (list.positions.size() < static_cast<size_t>(position))
        list.positions.resize(position, -1);
      // Catches what the check of names cannot: "Diagnosis_2" and "Diagnosis_02" are different
      // names, yet both split to position 2.
      if (const int earlier = list.positions[position - 1]; earlier >= 0) {
        return Status::Usage("the columns " + header_[earlier] + " and " + written +
                             " are both position " + std::to_string(position) + " of " + base);
      }
      list.positions[position - 1] = static_cast<int>(column);
      if (roles.Read(base)) readColumns_.push_back(column);
      if (!roles.Read(base)) unread_.push_back(ColumnNote{written, "", false, column});
      continue;
    }
    if (roles.IsList(name)) {
      ListColumns& list = ListOf(roles, name, &listIndex);
      if (!list.positions.empty()) {
        return Status::Usage("the list " + name + " is given both as one column and as " + name +
                             "_N columns");
      }
      list.joinedColumn = static_cast<int>(column);
    } else {
      if (name == "SpellId") spellIdColumn_ = static_cast<int>(column);
      if (name == "Id") idColumn_ = static_cast<int>(column);
      singles_.push_back(Single{column, name, roles.Uppercase(name)});
    }
    if (roles.Read(name)) readColumns_.push_back(column);
    if (!roles.Read(name)) {
      // A column read as another mode's field is named as written, and has
      // no likely name among this mode's.
      unread_.push_back(
          ColumnNote{written, name == written ? Suggestion(written, mode_) : "", false, column});
    }
  }
  return Status();
}

// Runs after MapColumns so that the notes of unread columns can be marked as kept or not. Indices
// and names are added in pairs, which OutputHeader and WriteOutputRows rely on to line up.
Status RowMapping::KeepColumns(const RowOptions& options) {
  auto keep = [this](size_t column, const std::string& name) {
    keptColumns_.push_back(column);
    keptNames_.push_back(name);
  };
  if (options.keepAll) {
    for (size_t column = 0; column < header_.size(); ++column) keep(column, header_[column]);
  }
  for (const std::string& name : options.keep) {
    size_t column = 0;
    if (Status found = FindColumn(name, (options.frame ? "keep: " : "--keep ") + name, &column);
        !found.ok()) {
      if (!options.keepAbsentEmpty) return found;
      // The absent column keeps its place and its requested name, and its cell is written empty,
      // so the output has the columns that were asked for.
      keep(kNoColumn, name);
      missingKept_.push_back(name);
      continue;
    }
    // Normally a column is kept once even if it is named twice or comes with keepAll. With
    // keepAbsentEmpty each request gives a column, so the output matches the requested list one
    // for one.
    if (options.keepAbsentEmpty ||
        std::find(keptColumns_.begin(), keptColumns_.end(), column) == keptColumns_.end()) {
      keep(column, header_[column]);
    }
  }
  for (ColumnNote& note : unread_) {
    note.kept =
        std::find(keptColumns_.begin(), keptColumns_.end(), note.column) != keptColumns_.end();
  }
  return Status();
}

void RowMapping::FindBetterMode(const SchemaInfo& schema,
                                const std::map<std::string, size_t>& seen) {
  // Another mode whose own fields the header has, when the chosen mode's
  // own fields are fewer.
  auto ownFields = [&](const SchemaMode& of, const SchemaMode& against) {
    std::vector<std::string> own;
    for (const auto& [name, column] : seen) {
      if (InputField(of, name) != nullptr && InputField(against, name) == nullptr)
        own.push_back(name);
    }
    return own;
  };
  size_t bestCount = 0;
  for (const SchemaMode& other : schema.modes) {
    if (other.name == mode_.name) continue;
    const std::vector<std::string> theirs = ownFields(other, mode_);
    const std::vector<std::string> ours = ownFields(mode_, other);
    // With three fields of their own in the header against one of ours the other mode is proposed;
    // with two against two it is not. Among several candidates the largest count wins, and on a
    // tie the earlier mode stays.
    if (!theirs.empty() && theirs.size() > ours.size() && theirs.size() > bestCount) {
      bestCount = theirs.size();
      betterMode_ = other.name;
      betterModeColumns_.clear();
      // Goes back to the header so that the columns are listed as the user wrote them and in the
      // user's order, not in the sorted order of the field names.
      for (size_t column = 0; column < header_.size(); ++column) {
        if (std::find(theirs.begin(), theirs.end(), fields_[column]) != theirs.end()) {
          betterModeColumns_.push_back(header_[column]);
        }
      }
    }
  }
}

// An empty text means no problem. The size is compared first, so the loop can use one index for
// both the row and the header.
std::string RowMapping::RowProblem(const RowCells& row) const {
  if (row.size() != header_.size()) {
    return std::to_string(row.size()) + (row.size() == 1 ? " cell" : " cells") +
           " where the header has " + std::to_string(header_.size());
  }
  // The request ends a text at a zero byte: the value would be cut there.
  for (size_t c = 0; c < row.size(); ++c) {
    if (row[c].find('\0') != std::string_view::npos)
      return "the cell " + header_[c] + " holds a zero byte";
  }
  return "";
}

// Gives the index of the first byte of the first bad sequence, or npos when the whole text is
// valid, an empty text included.
size_t NotUtf8At(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned int lowest = 0;
    // The ranges leave out bytes that cannot start a valid sequence: 0x80 to 0xBF are continuation
    // bytes, 0xC0 and 0xC1 could only begin overlong forms, and from 0xF5 on the code point would
    // be too large.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      lowest = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      lowest = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      lowest = 0x10000;
    } else {
      return i;
    }
    // A sequence cut off by the end of the text is bad, and this check also keeps the loop below
    // from reading past the end.
    if (i + length > size) return i;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9 that is 3, then 3 * 64 + 0x29 = 0xE9, which is at least 0x80 and so
    // accepted.
    unsigned int code = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return i;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not text.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return i;
    i += length;
  }
  return std::string_view::npos;
}

// Reports the first bad cell among readColumns_, with the position counted from 1: a cell that
// starts with a lone E9 gives "byte 0xE9 at 1". Short rows are tolerated, and an empty text means
// nothing was found.
std::string RowMapping::EncodingProblem(const RowCells& row) const {
  for (const size_t column : readColumns_) {
    if (column >= row.size()) continue;
    const size_t at = NotUtf8At(row[column]);
    if (at == std::string_view::npos) continue;
    static const char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(row[column][at]);
    return "the cell of " + header_[column] + " is not UTF-8 text (byte 0x" + kHex[byte >> 4] +
           kHex[byte & 15] + " at " + std::to_string(at + 1) + ")";
  }
  return "";
}

// A column of -1, meaning the header has none, and a cell beyond a short row both read as empty.
// Cells are trimmed here as in Value, so ids that differ only in outer blanks compare as equal
// unless texts are taken as written.
std::string_view RowMapping::CellOf(const RowCells& row, int column) const {
  if (column < 0 || static_cast<size_t>(column) >= row.size()) return std::string_view();
  return asWritten_ ? row[column] : Trimmed(row[column]);
}

// The id is a view into the row, so it must be copied if it is to outlast the row, as
// SpellSplitter does. The second member says whether another row with the same id may belong to
// the same spell.
RowMapping::SpellKey RowMapping::KeyOf(const RowCells& row) const {
  if (spellIdColumn_ >= 0) {
    const std::string_view id = CellOf(row, spellIdColumn_);
    // Rows with an empty SpellId cannot be tied together: each is a spell
    // of its own, without an "Id".
    return SpellKey{id, !id.empty()};
  }
  // Without a SpellId column each row is a spell of its own, named after
  // its episode.
  return SpellKey{CellOf(row, idColumn_), false};
}

// The result points into the cell or, after a change of case, into scratch, which the next call
// may overwrite; it has to be used before then. Null stats turn the counting off.
std::string_view RowMapping::Value(std::string_view cell, bool uppercase, std::string* scratch,
                                   RunStats* stats) const {
  if (asWritten_) return cell;
  const std::string_view trimmed = Trimmed(cell);
  if (trimmed.size() != cell.size() && stats != nullptr) ++stats->valuesTrimmed;
  if (!uppercase || !HasLowercase(trimmed)) return trimmed;
  if (stats != nullptr) ++stats->valuesUppercased;
  scratch->assign(trimmed.data(), trimmed.size());
  for (char& c : *scratch) {
    // Changes ASCII letters only, so the bytes of longer UTF-8 sequences stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return *scratch;
}

// Writes one spell with an episode per given row, in the given order. Answers are matched to rows
// by position, so the rows passed here must be the readable ones, in the same order as they are
// later given to WriteOutputRows.
void RowMapping::AppendRequest(std::string_view spellId, const std::vector<const RowCells*>& rows,
                               std::string* out, RunStats* stats) const {
  out->append("{\"Group\":");
  AppendJsonString(out, mode_.name);
  out->append(",\"Spell\":{");
  // An empty id is left out altogether instead of being sent as an empty text.
  if (!spellId.empty()) {
    out->append("\"Id\":");
    AppendJsonString(out, spellId);
    out->push_back(',');
  }
  out->append("\"Episodes\":[");
  std::vector<std::string_view> codes;
  std::string scratch;
  for (size_t r = 0; r < rows.size(); ++r) {
    const RowCells& cells = *rows[r];
    if (r > 0) out->push_back(',');
    out->push_back('{');
    bool first = true;
    auto key = [&](const std::string& name) {
      if (!first) out->push_back(',');
      first = false;
      AppendJsonString(out, name);
      out->push_back(':');
    };
    for (const Single& single : singles_) {
      if (single.column >= cells.size()) continue;
      const std::string_view value = Value(cells[single.column], single.uppercase, &scratch, stats);
      // The comma is written by key, which runs only for values that are sent, so skipped cells
      // leave no gaps in the JSON.
      if (value.empty()) continue;
      key(single.name);
      AppendJsonString(out, value);
    }
    for (const ListColumns& list : lists_) {
      codes.clear();
      if (list.joinedColumn >= 0) {
        const std::string_view joined = static_cast<size_t>(list.joinedColumn) < cells.size()
                                            ? cells[list.joinedColumn]
                                            : std::string_view();
        size_t start = 0;
        // An empty cell gives no codes at all, while a separator at the end gives one last empty
        // code, which the trimming of the count below removes again.
        while (!joined.empty()) {
          const size_t semicolon = joined.find(';', start);
          codes.push_back(joined.substr(start, semicolon == std::string_view::npos
                                                   ? std::string_view::npos
                                                   : semicolon - start));
          if (semicolon == std::string_view::npos) break;
          start = semicolon + 1;
        }
      } else {
        for (int column : list.positions) {
          codes.push_back(column >= 0 && static_cast<size_t>(column) < cells.size()
                              ? cells[column]
                              : std::string_view());
        }
      }
      // Positions up to the last code given; earlier empty ones stay empty
      // codes.
      size_t count = codes.size();
      // With trimming on, "A; ;B;;" splits into five codes; the last two are dropped and "A", ""
      // and "B" are sent, so B keeps its third place. With texts taken as written, a code of
      // blanks counts as given.
      while (count > 0 && (asWritten_ ? codes[count - 1] : Trimmed(codes[count - 1])).empty())
        --count;
      if (count == 0) continue;
      key(list.name);
      out->push_back('[');
      for (size_t i = 0; i < count; ++i) {
        if (i > 0) out->push_back(',');
        AppendJsonString(out, Value(codes[i], list.uppercase, &scratch, stats));
      }
      out->push_back(']');
    }
    out->push_back('}');
  }
  out->append("]}}");
}

std::vector<std::string> RowMapping::OutputHeader() const {
  std::vector<std::string> names = output_.Names();
  // Kept names are compared with this copy of the output names, not with the growing list, so one
  // kept column never causes another to be prefixed.
  const std::vector<std::string> outputNames = names;
  // Taken in any case: spreadsheets and databases tell no "ID" from "Id"
  // (a table of both cannot be made, a lookup finds the first).
  auto folded = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const std::string& name : keptNames_) {
    const bool taken =
        std::any_of(outputNames.begin(), outputNames.end(),
                    [&](const std::string& output) { return folded(output) == folded(name); });
    // A kept column "ID" collides with the output's "Id" and is headed "Input.ID", in its own
    // spelling.
    names.push_back(taken ? "Input." + name : name);
  }
  return names;
}

// Takes the unread rows first, each under its own line, and then the answer under the first
// readable line. The record is set before the counts that use it, so the order of the calls
// matters. The stats must not be null here, unlike in AppendRequest.
void RowMapping::CountSpell(std::string_view spellId, const std::vector<UnitRow>& rows,
                            const rapidjson::Value* response, RunStats* stats) const {
  size_t grouped = 0;
  int64_t firstGrouped = 0;
  for (const UnitRow& row : rows) {
    if (row.error.empty()) {
      if (grouped++ == 0) firstGrouped = row.line;
    } else {
      // The example of a row's error is that row.
      stats->SetRecord(row.line, spellId);
      stats->CountUnreadRow(npocLevel_);
      stats->CountError("INPUT", row.error);
    }
  }
  // With no readable row there was nothing to answer, so a missing response is not counted as a
  // failure of the plug-in.
  if (grouped == 0) return;
  // The response's episodes are the rows read, in order.
  stats->SetRecord(firstGrouped, spellId);
  for (const UnitRow& row : rows) {
    if (row.error.empty()) stats->AddEpisodeLine(row.line);
  }
  if (response != nullptr) {
    stats->CountResponse(*response, npocLevel_);
  } else {
    stats->CountUnansweredSpell(npocLevel_, grouped);
    stats->CountError("HOST", "the plug-in gave no response");
  }
}

// Writes a row for every input row, in order, whether it could be read or not, so the output can
// be laid beside the input.
void RowMapping::WriteOutputRows(std::string_view spellId, const std::vector<UnitRow>& rows,
                                 const rapidjson::Value* response, RowWriter& out,
                                 RunStats* stats) const {
  CountSpell(spellId, rows, response, stats);
  // Rows of this spell that could not be read: every grouped row says so,
  // since the spell was grouped without them.
  std::string leftOut;
  for (const UnitRow& row : rows) {
    // The unread row's own SpellId must equal that of the spell; a row that merely stands among
    // these rows is not said to belong to it. An empty spell id never matches.
    if (!row.error.empty() && !spellId.empty() && CellOf(*row.cells, spellIdColumn_) == spellId) {
      if (!leftOut.empty()) leftOut.append(" | ");
      leftOut.append("INPUT: " + LineOf(row) +
                     " of this spell could not be read; the spell was grouped without it");
    }
  }
  const rapidjson::Value* episodes = nullptr;
  if (response != nullptr) {
    auto it = response->FindMember("Episodes");
    if (it != response->MemberEnd() && it->value.IsArray()) episodes = &it->value;
  }

  std::string errors;
  std::string scratch;
  size_t episodeIndex = 0;
  for (const UnitRow& row : rows) {
    const RowCells& cells = *row.cells;
    errors.clear();
    if (!row.error.empty()) {
      errors = "INPUT: " + LineOf(row) + ": " + std::string(row.error);
      // An unread row shows its own ids, not those of the spell it stands with, and has no
      // response, so its success cells are "false" and its items empty.
      WriteEpisodeCells(output_, CellOf(cells, spellIdColumn_), CellOf(cells, idColumn_), nullptr,
                        nullptr, errors, &scratch, out);
    } else {
      const rapidjson::Value* episode = nullptr;
      if (episodes != nullptr && episodeIndex < episodes->Size())
        episode = &(*episodes)[episodeIndex];
      // Advances for readable rows only, since unread rows were not sent. If the second of three
      // rows is unread, the third takes episode 1, counted from 0.
      ++episodeIndex;
      AppendErrors(response, &errors);
      AppendErrors(episode, &errors);
      // A missing response explains the missing episode too, so just the one message is given; an
      // episode is reported as missing only when there is a response.
      if (response == nullptr) {
        errors = "HOST: the plug-in gave no response";
      } else if (episode == nullptr) {
        errors += std::string(errors.empty() ? "" : " | ") +
                  "HOST: the response has no episode for this row";
      }
      if (!leftOut.empty()) errors += (errors.empty() ? "" : " | ") + leftOut;
      WriteEpisodeCells(output_, spellId, CellOf(cells, idColumn_), response, episode, errors,
                        &scratch, out);
    }
    for (size_t column : keptColumns_)
      out.Cell(column < cells.size() ? cells[column] : std::string_view());
    out.EndRow();
  }
}

// Takes the ids from the response itself, as there are no input rows to take them from, and writes
// no kept columns.
void WriteResponseRows(const OutputColumns& columns, const rapidjson::Value* response,
                       RowWriter& out) {
  std::string scratch;
  std::string errors;
  const std::string_view spellId = response != nullptr && response->IsObject()
                                       ? StringMember(*response, "Id")
                                       : std::string_view();
  const rapidjson::Value* episodes = nullptr;
  if (response != nullptr && response->IsObject()) {
    auto it = response->FindMember("Episodes");
    if (it != response->MemberEnd() && it->value.IsArray() && !it->value.Empty())
      episodes = &it->value;
  }
  // A response without episodes still gives one row, so its errors are not lost. The message of
  // our own is added only when the response neither reports success nor names an error.
  if (episodes == nullptr) {
    AppendErrors(response, &errors);
    if (errors.empty() && !SuccessOf(response))
      errors = "HOST: the plug-in's response has no episodes";
    WriteEpisodeCells(columns, spellId, "", response, nullptr, errors, &scratch, out);
    out.EndRow();
    return;
  }
  for (const rapidjson::Value& episode : episodes->GetArray()) {
    errors.clear();
    AppendErrors(response, &errors);
    AppendErrors(&episode, &errors);
    const std::string_view id =
        episode.IsObject() ? StringMember(episode, "Id") : std::string_view();
    WriteEpisodeCells(columns, spellId, id, response, &episode, errors, &scratch, out);
    out.EndRow();
  }
}

// Builds texts such as "Diagnosis: unknown code [X1] (2)". The value and index parts are dropped
// when they are empty or not strings, while the colon is always written.
void AppendErrorText(const rapidjson::Value& error, std::string* out) {
  out->append(StringMember(error, "Field")).append(": ").append(StringMember(error, "Message"));
  const std::string_view value = StringMember(error, "Value");
  if (!value.empty()) out->append(" [").append(value).append("]");
  const std::string_view index = StringMember(error, "Index");
  if (!index.empty()) out->append(" (").append(index).append(")");
}

std::string LineOf(std::string_view input, int64_t line) {
  return (input.empty() ? std::string() : std::string(input) + " ") + "line " +
         std::to_string(line);
}

std::string LineOf(const UnitRow& row) { return LineOf(row.input, row.line); }

bool SpellSplitter::Begins(const RowCells& row, RunStats* stats) {
  const RowMapping::SpellKey key = mapping_->KeyOf(row);
  // A row continues the open spell only if both sides tie and the ids are equal, so two rows in a
  // row with an empty SpellId make two spells. The comparison is with the open spell alone: for A,
  // B, A the last row begins a new one.
  if (open_ && ties_ && key.ties && key.id == key_) return false;
  open_ = true;
  ties_ = key.ties;
  key_.assign(key.id.data(), key.id.size());
  // Without counts to keep, no id is remembered either.
  if (stats != nullptr && ties_ && order_.Returns(key.id)) {
    ++stats->spellsOutOfOrder;
    // The list of examples is capped, but the count above goes on.
    if (stats->outOfOrderIds.size() < RunStats::kOutOfOrderShown)
      stats->outOfOrderIds.push_back(key_);
  }
  return true;
}

// An unreadable row goes with the spell that is open, leaving its key unchanged so that later rows
// can still join. With none open it starts one that ties to nothing, so further unreadable rows
// join it, while the first readable row begins its own.
bool SpellSplitter::BeginsUnreadable() {
  if (open_) return false;
  open_ = true;
  ties_ = false;
  key_.clear();
  return true;
}

}  // namespace zeb
