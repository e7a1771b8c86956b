/*
 * Ties the column names of an input to the names of fields, and reads the maps and renames with
 * which a user states such ties directly. Names are compared in two reduced forms: MatchKey
 * decides what a column is read as, while Folded serves only the hints. Folded also drops dots but
 * keeps leading zeros, so Suggestion strips those itself. Suggestion tries the surest readings
 * first and falls back on edit distance through NearestName.
 */
#include "rows/column_names.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "rows/csv.h"
#include "rows/input_source.h"

namespace zeb {
namespace {

// Lower case without spaces, underscores, hyphens and dots.
std::string Folded(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == ' ' || c == '_' || c == '-' || c == '.') continue;
    // The cast is needed because std::tolower is undefined for negative values, which bytes past
    // ASCII have where char is signed.
    folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return folded;
}

// Counts the insertions, deletions and replacements that turn a into b, keeping a single row of
// the table. For "b" and "ab" the row goes from 0 1 2 to 1 1 1, and the last cell is the result,
// 1.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old cell is saved before it is overwritten, since the next column needs it as its
      // diagonal.
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Abbreviations analysts use for the list fields, folded.
const std::map<std::string, std::string>& ListAbbreviations() {
  // Keys and values must be in folded form, because both are compared with folded text.
  static const std::map<std::string, std::string> abbreviations = {
      {"diag", "diagnosis"}, {"dx", "diagnosis"},    {"diagnoses", "diagnosis"},
      {"proc", "procedure"}, {"px", "procedure"},    {"procedures", "procedure"},
      {"oper", "procedure"}, {"opertn", "procedure"}};
  return abbreviations;
}

// The trailing digits of a key, where they begin (key.size() when none).
size_t DigitsBegin(const std::string& key) {
  size_t digits = key.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(key[digits - 1]))) --digits;
  return digits;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string MatchKey(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '_' || c == '-') continue;
    key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  const size_t digits = DigitsBegin(key);
  // The last digit is never skipped, so "diag_00" becomes "diag0", while "DIAG_010" becomes
  // "diag10". Without trailing digits the erase below removes nothing.
  size_t significant = digits;
  while (significant + 1 < key.size() && key[significant] == '0') ++significant;
  key.erase(digits, significant - digits);
  return key;
}

std::vector<std::string> MatchableNames::Matches(std::string_view column) const {
  const std::string key = MatchKey(column);
  std::vector<std::string> found;
  auto add = [&](std::string name) {
    // A repeated name would look like a second match and make the column ambiguous.
    if (std::find(found.begin(), found.end(), name) == found.end())
      found.push_back(std::move(name));
  };
  if (key.empty()) return found;
  for (const std::string& field : fields) {
    if (MatchKey(field) == key) add(field);
  }
  // A list position: the list's name, then its number.
  const size_t digits = DigitsBegin(key);
  // Needs both a name and a number. "DIAGNOSIS_01" has the key "diagnosis1", which splits into
  // "diagnosis" and "1" and yields Diagnosis_1 for a list called Diagnosis.
  if (digits > 0 && digits < key.size()) {
    const std::string base = key.substr(0, digits);
    for (const std::string& list : lists) {
      if (MatchKey(list) == base) add(list + "_" + key.substr(digits));
    }
  }
  return found;
}

std::string NearestName(const std::string& name, const std::vector<std::string>& candidates) {
  const std::string folded = Folded(name);
  std::string best;
  // The limit is exclusive: two edits are allowed from ten characters on, one from four, and below
  // that only an equal folded name. A tie goes to the earlier candidate, as a later one must be
  // strictly closer.
  size_t bestDistance = folded.size() >= 10 ? 3 : folded.size() >= 4 ? 2 : 1;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(folded, Folded(candidate));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

std::string NameContaining(const std::string& name, const std::vector<std::string>& candidates) {
  const std::string folded = Folded(name);
  if (folded.size() < 3) return "";
  std::string found;
  for (const std::string& candidate : candidates) {
    if (Folded(candidate).find(folded) == std::string::npos) continue;
    // A second hit makes the name ambiguous, so no candidate is returned.
    if (!found.empty()) return "";
    found = candidate;
  }
  return found;
}

std::string Suggestion(const std::string& column, const SchemaMode& mode) {
  const std::string folded = Folded(column);
  if (folded.empty()) return "";
  std::vector<std::string> names = {"SpellId", "Id"};
  for (const SchemaField& field : mode.inputEpisodeFields) names.push_back(field.name);
  // A list position: letters then digits.
  const size_t digits = DigitsBegin(folded);
  if (digits > 0 && digits < folded.size()) {
    std::string base = folded.substr(0, digits);
    auto abbreviation = ListAbbreviations().find(base);
    if (abbreviation != ListAbbreviations().end()) base = abbreviation->second;
    // Database extracts number them with leading zeros (DIAG_01).
    const size_t significant = folded.find_first_not_of('0', digits);
    // "DIAG_01" gives position 1. A number of zeros only gives no position, and the search goes on
    // with the whole name.
    const std::string position = significant == std::string::npos ? "" : folded.substr(significant);
    for (const SchemaField& field : mode.inputEpisodeFields) {
      if (field.list && Folded(field.name) == base && !position.empty()) {
        return field.name + "_" + position;
      }
    }
  }
  for (const std::string& name : names) {
    if (Folded(name) == folded) return name;
  }
  if (auto abbreviation = ListAbbreviations().find(folded);
      abbreviation != ListAbbreviations().end()) {
    for (const SchemaField& field : mode.inputEpisodeFields) {
      if (field.list && Folded(field.name) == abbreviation->second) return field.name;
    }
  }
  return NearestName(column, names);
}

// Entries are appended as rows are read, so after an error those of the earlier rows are already
// in the vector.
Status ParseColumnMap(const std::string& text, const std::string& path,
                      std::vector<ColumnMapEntry>* entries) {
  StringSource source(text);
  CsvReader reader(source, DetectCsvDelimiter(text));
  CsvRecord record;
  bool first = true;
  while (reader.Next(&record)) {
    const std::string where = path + " line " + std::to_string(record.line);
    if (!record.error.empty()) return Status::Usage(where + ": " + record.error);
    const std::string column = record.size() > 0 ? std::string(Trimmed(record[0])) : std::string();
    const std::string field = record.size() > 1 ? std::string(Trimmed(record[1])) : std::string();
    // Only the first record can be the header; the same words further down are an ordinary entry.
    if (first && MatchKey(column) == "column" && MatchKey(field) == "field") {
      first = false;
      continue;
    }
    first = false;
    // Tested before the column, so that a row with both cells empty is skipped and not reported.
    if (field.empty()) continue;
    if (column.empty()) return Status::Usage(where + ": the field " + field + " has no column");
    // The entry names its column: a message about it ("the header has no
    // such column") must say which of the file's lines is meant.
    entries->push_back(ColumnMapEntry{column, field, where + " (" + column + ")"});
  }
  return Status();
}

Status ParseRename(const std::string& text, const std::string& origin,
                   std::vector<ColumnMapEntry>* entries) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
    return Status::Usage(origin +
                         ": give the column, then = and the field it holds (diag_01=Diagnosis_1)");
  }
  // The split is at the first equals sign, so "a=b=c" gives the field "b=c". Spaces are kept,
  // unlike in ParseColumnMap.
  entries->push_back(ColumnMapEntry{text.substr(0, equals), text.substr(equals + 1), origin});
  return Status();
}

}  // namespace zeb
