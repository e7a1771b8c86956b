// The process-wide field vocabulary: each known field's type and the
// attributes published for it in the schema. Built at library load, read-only
// afterwards, safe to read from any thread.
#ifndef ZEB_RECORDS_FIELD_DEFINITIONS_H_
#define ZEB_RECORDS_FIELD_DEFINITIONS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeb {

enum class FieldType : int32_t { Unknown = 0, Text = 1, TextList = 2 };

// (attribute, value) pairs in published order.
using AttributeList = std::vector<std::pair<std::string, std::string>>;

// Unknown for a name outside the vocabulary.
FieldType FindFieldType(std::string_view fieldName);
// The same for a FieldName number (see records/field_names.h), or -1.
FieldType FindFieldType(int fieldNumber);

// A field name with its type and its FieldName number (-1 for a name that
// has none), worked out once for names that are written again and again.
struct TypedFieldName {
  std::string name;
  FieldType type;
  int number;
};
std::vector<TypedFieldName> TypedFieldNames(const std::vector<std::string>& names);

// The mode's own list for the field if it has one, else the common list, else
// nullptr. The list lives as long as the library.
const AttributeList* FindFieldDefinition(std::string_view modeName, std::string_view fieldName);

// The schema's text for a type: "string", "stringarray" or "default".
std::string_view FieldTypeName(FieldType type);

}  // namespace zeb

#endif  // ZEB_RECORDS_FIELD_DEFINITIONS_H_
