/*
 * Loads a directory of CSV tables into one PlainTables. ReadPlainTables reads a file whole, opens
 * its text in a table reader and picks a row function by the file's position in kTableLayouts;
 * that function filters the rows and adds them to the containers. File names, formats and row
 * functions are thus tied together by position alone. The Find methods then look names up in the
 * filled maps.
 */
#include "workload/workload_tables.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_data.h"
#include "refdata/table_layout.h"

namespace zeb::workload {

namespace {

Status ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("cannot read " + path);
  std::ostringstream buffer;
  // An empty file is no error: inserting nothing sets failbit on buffer, which is not tested, and
  // the text comes out empty.
  buffer << in.rdbuf();
  *text = buffer.str();
  return Status();
}

void ReadValidationLists(EncryptedTableReader& reader, PlainTables* tables) {
  TableRows rows(reader, LayoutOf(TableId::ValidationLists));
  while (rows.Next()) {
    const auto& f = rows.fields();
    PlainValidationList& list = tables->validationLists[f[0]];
    // The set decides whether a value is new, so rows A, B, A give the values A, B.
    if (list.set.insert(f[1]).second) list.values.push_back(f[1]);
  }
}

void ReadLists(EncryptedTableReader& reader, PlainTables* tables) {
  TableRows rows(reader, LayoutOf(TableId::Lists));
  while (rows.Next()) {
    const auto& f = rows.fields();
    PlainList& list = tables->lists[f[0]];
    // -1 stands for an empty column as well as for one that does not convert.
    int32_t value = -1;
    if (!f[2].empty()) value = ConvertTableInteger(f[2]).value_or(-1);
    // The size is taken before the push, so it is the new entry's position. Rows X=1, Y=2, X=5
    // leave X=5, Y=2.
    auto [it, inserted] = list.index.emplace(f[1], list.entries.size());
    if (inserted) {
      list.entries.push_back({f[1], value});
    } else {
      list.entries[it->second].value = value;
    }
  }
}

void ReadRuleDefs(EncryptedTableReader& reader, PlainTables* tables) {
  TableRows rows(reader, LayoutOf(TableId::RuleDefs));
  while (rows.Next()) {
    const auto& f = rows.fields();
    if (f[0].empty()) continue;
    std::optional<RuleKind> kind = RuleKindFromName(f[1]);
    // A rule whose rows are all skipped gets no map entry, so FindRule returns null for it.
    if (!kind) continue;
    PlainClause clause;
    clause.kind = *kind;
    clause.dataItem = f[2];
    bool converted = true;
    if (!f[3].empty()) {
      auto v = ConvertTableInteger(f[3]);
      converted = converted && v.has_value();
      if (v) clause.from = *v;
    }
    if (!f[4].empty()) {
      auto v = ConvertTableInteger(f[4]);
      converted = converted && v.has_value();
      if (v) clause.to = *v;
    }
    if (!f[5].empty()) {
      auto v = ConvertTableInteger(f[5]);
      converted = converted && v.has_value();
      // Keeps the low 16 bits, read as signed: 65537 becomes 1 and 40000 becomes -25536.
      if (v) clause.threshold = static_cast<int16_t>(static_cast<uint32_t>(*v) & 0xffffu);
    }
    // One bad number discards all three: 2, "x", 3 becomes 1, 1, 0. An empty column is not a
    // failure and keeps the clause's default.
    if (!converted) {
      clause.from = 1;
      clause.to = 1;
      clause.threshold = 0;
    }
    if (!f[6].empty() && f[6] != "Default") clause.list = f[6];
    tables->rules[f[0]].push_back(std::move(clause));
  }
}

void ReadTriggerAndRulesToHrg(EncryptedTableReader& reader, PlainTables* tables) {
  TableRows rows(reader, LayoutOf(TableId::TriggerAndRulesToHrg));
  while (rows.Next()) {
    const auto& f = rows.fields();
    if (f[4].empty()) continue;
    // Column 5 is left out. All members are strings, so a wrong order here would still compile.
    tables->identification.push_back({f[0], f[1], f[2], f[3], f[4], f[6]});
  }
}

void ReadServiceLineTable(EncryptedTableReader& reader, TableId id,
                          std::vector<std::pair<std::string, std::string>>* table) {
  TableRows rows(reader, LayoutOf(id));
  while (rows.Next()) {
    const auto& f = rows.fields();
    if (f[0].empty()) continue;
    table->emplace_back(f[0], f[1]);
  }
}

}  // namespace

// The pointer survives later insertions into the map, but not another ReadPlainTables on the same
// object.
const PlainValidationList* PlainTables::FindValidationList(const std::string& name) const {
  auto it = validationLists.find(name);
  return it == validationLists.end() ? nullptr : &it->second;
}

const PlainList* PlainTables::FindList(const std::string& name) const {
  auto it = lists.find(name);
  return it == lists.end() ? nullptr : &it->second;
}

const std::vector<PlainClause>* PlainTables::FindRule(const std::string& name) const {
  auto it = rules.find(name);
  return it == rules.end() ? nullptr : &it->second;
}

const std::vector<std::string>& PlainTableFileNames() {
  // The enciphered files' names without ".enc".
  static const std::vector<std::string> names = [] {
    std::vector<std::string> plain;
    for (const TableLayout& layout : kTableLayouts) {
      const std::string file = layout.fileName;
      plain.push_back(file.substr(0, file.size() - 4));
    }
    return plain;
  }();
  return names;
}

Status ReadPlainTables(const std::string& dir, PlainTables* tables) {
  *tables = PlainTables();
  const auto& names = PlainTableFileNames();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string text;
    const std::string path = (std::filesystem::path(dir) / names[i]).string();
    // Tables read before the failure stay filled, so only an ok status means a complete set.
    if (Status read = ReadWholeFile(path, &text); !read.ok()) return read;
    EncryptedTableReader reader;
    reader.OpenPlainText(text, kTableLayouts[i].format);
    // Reordering kTableLayouts means renumbering these cases, or a file is read with another
    // table's columns.
    switch (i) {
      case 0:
        ReadValidationLists(reader, tables);
        break;
      case 1:
        ReadLists(reader, tables);
        break;
      case 2:
        ReadRuleDefs(reader, tables);
        break;
      case 3:
        ReadTriggerAndRulesToHrg(reader, tables);
        break;
      case 4:
        ReadServiceLineTable(reader, TableId::ServiceLineToNPoC, &tables->serviceLineToNpoc);
        break;
      default:
        ReadServiceLineTable(reader, TableId::ServiceLineToOutputCode,
                             &tables->serviceLineToOutputCode);
        break;
    }
    reader.Close();
  }
  return Status();
}

}  // namespace zeb::workload
