/*
 * Holds the vocabulary of episode fields: whether each is a text or a list, and which attributes
 * it carries, in general or for one mode. Three constant tables are built during static
 * initialisation and only read afterwards through the lookup functions. A lookup made from another
 * source file's static initialiser could run before they are filled.
 */
#include "validation/field_definitions.h"

#include "refdata/text_hash.h"

namespace zeb {
namespace {

TextHashMap<FieldType> BuildFieldTypeTable() {
  TextHashMap<FieldType> table;
  for (const char* name : {"ServiceLine", "Diagnosis", "Procedure"}) {
    // emplace keeps the first entry for a key, so a name put in both loops would stay a TextList.
    table.emplace(name, FieldType::TextList);
  }
  for (const char* name :
       {"DominantServiceLine", "DominantNpoc", "DGVP", "Loopback1", "Loopback2", "Loopback3",
        "Id", "Age", "SEX", "CLASSPAT", "ADMIMETH", "MAINSPEF", "TRETSPEF", "PROCODET",
        "ATTENDED", "REFSOURC"}) {
    table.emplace(name, FieldType::Text);
  }
  return table;
}

TextHashMap<AttributeList> BuildFieldAttributeTable() {
  TextHashMap<AttributeList> table;
  // Appends to what the field already has, so a second call for the same field extends its
  // attributes and does not replace them.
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
  add("Diagnosis",
      {{"uppercase", "true"}, {"persistOnCopy", "true"}, {"persistOnCopyLimit", "1"}});
  add("Procedure", {{"uppercase", "true"}});
  add("ATTENDED", {{"required", "true"}, {"default", "5"}});
  add("REFSOURC", {{"required", "true"}, {"default", "05"}});
  return table;
}

TextHashMap<TextHashMap<AttributeList>> BuildModeFieldAttributeTable() {
  TextHashMap<TextHashMap<AttributeList>> table;
  // Repeats the shared Diagnosis attributes because lookup never merges the two tables: leaving
  // out "uppercase" here would drop it for APC.
  table["APC"]["Diagnosis"] = {{"required", "true"},
                               {"requiredLimit", "1"},
                               {"uppercase", "true"},
                               {"persistOnCopy", "true"},
                               {"persistOnCopyLimit", "1"}};
  return table;
}

const TextHashMap<FieldType> FieldTypeTable = BuildFieldTypeTable();
const TextHashMap<AttributeList> FieldAttributeTable = BuildFieldAttributeTable();
const TextHashMap<TextHashMap<AttributeList>> ModeFieldAttributeTable =
    BuildModeFieldAttributeTable();

}  // namespace

FieldType FindFieldType(std::string_view fieldName) {
  const FieldType* type = FindText(FieldTypeTable, fieldName);
  return type ? *type : FieldType::Unknown;
}

// A mode's own entry hides the shared one completely. APC with Diagnosis gives the five pairs that
// include "required"; NAC with Diagnosis falls through to the shared three; APC with SEX falls
// through as well. The result is null when neither table has the field.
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
    case FieldType::Unknown:
      break;
  }
  return "default";
}

}  // namespace zeb
