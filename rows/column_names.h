// Column names as people write them. A header column is read as a field
// when its name is the field's name, or when it is the field's name once
// case, spaces, underscores and hyphens are set aside, and the leading
// zeros of a list position ("SPELL_ID", "Spell Id" for SpellId;
// "DIAGNOSIS_01", "diagnosis 1" for Diagnosis_1), provided exactly one
// field matches. A name nothing reads gets the likely intended name in the
// warnings (abbreviations, a letter or two off), which is never applied.
#ifndef ZEB_ROWS_COLUMN_NAMES_H_
#define ZEB_ROWS_COLUMN_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "client/schema_info.h"

namespace zeb {

// One entry of a column map: the input's column holds the field.
struct ColumnMapEntry {
  std::string column;
  std::string field;
  std::string origin;  // how errors name the entry: "--rename a=b", "map.csv line 3 (diag_01)"
};

// A column map's entries from the text of its CSV file (named path in
// errors): per row the input's column, then the field it holds (further
// cells, such as the likely name `zeb columns` prints, are ignored). A first
// row "column,field" is a header; a row with an empty field maps nothing.
Status ParseColumnMap(const std::string& text, const std::string& path,
                      std::vector<ColumnMapEntry>* entries);

// "FROM=TO" as one entry (named as origin in errors), or a usage error.
Status ParseRename(const std::string& text, const std::string& origin,
                   std::vector<ColumnMapEntry>* entries);

// The name as it is matched: lower case, without spaces, underscores and
// hyphens, and a trailing number without its leading zeros ("DIAG_01" ->
// "diag1"; a number of zeros only stays "0").
std::string MatchKey(std::string_view name);

// The names of fields that a column may be matched to and list fields
// (each taken also as NAME_N for any position N).
struct MatchableNames {
  std::vector<std::string> fields;  // SpellId, Id, each input field, each list's "Old" codes
  std::vector<std::string> lists;   // list fields and their "Old" codes

  // The field names a column's name matches, without repeats: one is the
  // reading, more than one is ambiguous.
  std::vector<std::string> Matches(std::string_view column) const;
};

// The likely intended name of a column the mode does not read: the same
// name in another case or spacing, a list position written another way
// ("Diag1", "Diagnosis 1"), or a name one or two letters off; or empty.
std::string Suggestion(const std::string& column, const SchemaMode& mode);

// The name among candidates one or two letters off name, or empty.
std::string NearestName(const std::string& name, const std::vector<std::string>& candidates);

// The one candidate that name (three letters or more) begins or is a part of,
// in any case and spacing ("patient" of PatientNo); empty when none or more
// than one is.
std::string NameContaining(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace zeb

#endif  // ZEB_ROWS_COLUMN_NAMES_H_
