/*
 * Builds the map from service line and output codes to readable names out of two enciphered
 * tables. The first pass gathers descriptions per service line, the second hands them on to the
 * output codes, and the end joins each code's list into one text. Both passes go through AddName,
 * which shares one record of the names already seen.
 */
#include "client/service_line_names.h"

#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "refdata/encrypted_table_reader.h"
#include "refdata/table_key.h"
#include "refdata/table_layout.h"

namespace zeb {
namespace {

// TriggerAndRulesToHrg: the service line and the entry's description.
constexpr size_t kServiceLineColumn = 4;
// Counted from zero, so 5 is the sixth column.
constexpr size_t kDescriptionColumn = 5;

// Calls row(fields) for each record of the table the loader would read.
template <typename Row>
bool ReadTable(const std::string& directory, std::string_view key, TableId id, Row row) {
  const TableLayout& layout = LayoutOf(id);
  EncryptedTableReader reader;
  if (!reader.Open(directory + layout.fileName, key, layout.format)) return false;
  TableRows rows(reader, layout);
  while (rows.Next()) row(rows.fields());
  return true;
}

// The set refuses a name the code already has, while the vector keeps the order of first
// appearance, which a set alone would lose. Empty codes and names are turned away before names is
// touched, so they create no entry.
void AddName(const std::string& code, const std::string& name,
             std::map<std::string, std::set<std::string>>* names,
             std::map<std::string, std::vector<std::string>>* order) {
  if (code.empty() || name.empty() || !(*names)[code].insert(name).second) return;
  (*order)[code].push_back(name);
}

}  // namespace

std::map<std::string, std::string> ReadServiceLineNames(const std::string& directory) {
  const std::optional<std::string> setting = ReadTableKeySetting();
  if (!setting) return {};
  // A view into setting, which must therefore live until both tables are read.
  const std::string_view key = *setting;
  std::map<std::string, std::set<std::string>> seen;
  std::map<std::string, std::vector<std::string>> names;  // in the order of the table
  const bool read = ReadTable(
      directory, key, TableId::TriggerAndRulesToHrg, [&](const std::vector<std::string>& fields) {
        AddName(fields[kServiceLineColumn], fields[kDescriptionColumn], &seen, &names);
      });
  if (!read) return {};
  // A copy, because the second pass adds to names. With rows A to B and B to C, looking up B in
  // names itself would pass A's descriptions on to C as well.
  std::map<std::string, std::vector<std::string>> byLine = names;
  // The result is left aside on purpose of the flow: without this table the names of the service
  // lines are still returned.
  ReadTable(directory, key, TableId::ServiceLineToOutputCode,
            [&](const std::vector<std::string>& fields) {
              auto it = byLine.find(fields[0]);
              if (it == byLine.end()) return;
              for (const std::string& name : it->second) AddName(fields[1], name, &seen, &names);
            });
  std::map<std::string, std::string> joined;
  for (const auto& [code, list] : names) {
    std::string text;
    // Two names "X" and "Y" become "X / Y".
    for (const std::string& name : list) text += (text.empty() ? "" : " / ") + name;
    joined[code] = text;
  }
  return joined;
}

}  // namespace zeb
