/*
 * Answers two questions about a field: which type its value has, and which attributes, such as a
 * default, apply to it in a given mode. Types sit in an array indexed by field number, filled on
 * first use, so a caller that already has the number needs no text lookup. Attributes sit in two
 * hash maps built during static initialisation, one for all modes and one for single modes, and
 * the mode's entry is tried first. Nothing changes these tables once they are built.
 */
#include "records/field_definitions.h"

#include "base/text_hash.h"
#include "records/field_names.h"

namespace zeb {
namespace {

struct TypedName {
  std::string_view name;
  FieldType type;
};

// A numbered field that is missing here keeps the zero value of FieldType.
constexpr TypedName kFieldTypes[] = {
    {"ServiceLine", FieldType::TextList},
    {"Diagnosis", FieldType::TextList},
    {"Procedure", FieldType::TextList},
    {"DominantServiceLine", FieldType::Text},
    {"DominantNpoc", FieldType::Text},
    {"DGVP", FieldType::Text},
    {"Loopback1", FieldType::Text},
    {"Loopback2", FieldType::Text},
    {"Loopback3", FieldType::Text},
    {"Id", FieldType::Text},
    {"Age", FieldType::Text},
    {"SEX", FieldType::Text},
    {"CLASSPAT", FieldType::Text},
    {"ADMIMETH", FieldType::Text},
    {"MAINSPEF", FieldType::Text},
    {"TRETSPEF", FieldType::Text},
    {"PROCODET", FieldType::Text},
    {"ATTENDED", FieldType::Text},
    {"REFSOURC", FieldType::Text},
};

// Every name of the vocabulary is one of the numbered field names: types are
// looked up for every output name of every response, by number.
struct TypesByNumber {
  FieldType types[kFieldNameCount] = {};

  TypesByNumber() {
    for (const TypedName& entry : kFieldTypes) {
      const int number = FieldNameIndex(entry.name);
      // A name without a number has no slot in the array and is skipped, so its entry above would
      // have no effect.
      if (number >= 0) types[number] = entry.type;
    }
  }
};

const TypesByNumber& FieldTypes() {
  static const TypesByNumber table;
  return table;
}

TextHashMap<AttributeList> BuildFieldAttributeTable() {
  TextHashMap<AttributeList> table;
  // Appends to the field's list, so a second call for the same field would extend the first one's
  // pairs, not replace them.
  auto add = [&table](const char* field, AttributeList pairs) {
    AttributeList& list = table[field];
    list.insert(list.end(), pairs.begin(), pairs.end());
  };
  add("Age", {{"required", "true"}, {"persistOnCopy", "true"}, {"default", "25"}});
  add("SEX", {{"required", "true"}, {"persistOnCopy", "true"}, {"default", "1"}});
  add("CLASSPAT", {{"required", "true"}, {"default", "1"}, {"persistOnCopy", "true"}});
  add("ADMIMETH", {{"required", "true"}, {"default", "11"}, {"persistOnCopy", "true"}});
  add("MAINSPEF", {{"required", "true"}, {"default", "300"}, {"persistOnCopy", "true"}});
  add("TRETSPEF", {{"required", "true"}, {"default", "300"}, {"persistOnCopy", "true"}});
  add("PROCODET", {{"required", "true"}, {"default", "XXX"}, {"persistOnCopy", "true"}});
  add("Diagnosis", {{"uppercase", "true"}, {"persistOnCopy", "true"}, {"persistOnCopyLimit", "1"}});
  add("Procedure", {{"uppercase", "true"}});
  add("ATTENDED", {{"required", "true"}, {"default", "5"}});
  add("REFSOURC", {{"required", "true"}, {"default", "05"}});
  return table;
}

TextHashMap<TextHashMap<AttributeList>> BuildModeFieldAttributeTable() {
  TextHashMap<TextHashMap<AttributeList>> table;
  // This list replaces the general one for Diagnosis and is not merged with it, so the uppercase
  // and persistOnCopy pairs are repeated here. A change to the general entry has to be made here
  // too if it should hold for APC.
  table["APC"]["Diagnosis"] = {{"required", "true"},
                               {"requiredLimit", "1"},
                               {"uppercase", "true"},
                               {"persistOnCopy", "true"},
                               {"persistOnCopyLimit", "1"}};
  return table;
}

const TextHashMap<AttributeList> FieldAttributeTable = BuildFieldAttributeTable();
const TextHashMap<TextHashMap<AttributeList>> ModeFieldAttributeTable =
    BuildModeFieldAttributeTable();

}  // namespace

FieldType FindFieldType(std::string_view fieldName) {
  return FindFieldType(FieldNameIndex(fieldName));
}

// "APC" with "Diagnosis" gives the mode's own list; "APC" with "Age" finds no entry there and
// falls back to the general list.
const AttributeList* FindFieldDefinition(std::string_view modeName, std::string_view fieldName) {
  if (const auto* modeTable = FindText(ModeFieldAttributeTable, modeName)) {
    if (const AttributeList* list = FindText(*modeTable, fieldName)) return list;
  }
  return FindText(FieldAttributeTable, fieldName);
}

std::string_view FieldTypeName(FieldType type) {
  switch (type) {
    case FieldType::Text:
      return "string";
    case FieldType::TextList:
      return "stringarray";
    // Unknown shares the fallback name below with any value outside the enum.
    case FieldType::Unknown:
      break;
  }
  return "default";
}

// A negative number means the name is not in the vocabulary. The upper end is not checked, so
// callers must pass a number below kFieldNameCount.
FieldType FindFieldType(int fieldNumber) {
  return fieldNumber >= 0 ? FieldTypes().types[fieldNumber] : FieldType::Unknown;
}

std::vector<TypedFieldName> TypedFieldNames(const std::vector<std::string>& names) {
  std::vector<TypedFieldName> typed;
  typed.reserve(names.size());
  for (const std::string& name : names) {
    // One lookup serves both the type and the stored number. Order and duplicates are kept, and a
    // name without a number still gets an entry, of type Unknown.
    const int number = FieldNameIndex(name);
    typed.push_back({name, FindFieldType(number), number});
  }
  return typed;
}

}  // namespace zeb
