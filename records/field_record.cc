/*
 * Access by text name to a record's two maps, where the finds answer null for an absent name and
 * leave the map unchanged, while the other calls insert the name.
 */
#include "records/field_record.h"

namespace zeb {

const std::string* FieldRecord::FindField(std::string_view name) const {
  auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second;
}

std::string& FieldRecord::GetOrCreateField(std::string_view name) { return fields[name]; }

void FieldRecord::SetField(std::string_view name, std::string_view value) {
  fields.Assign(name, value);
}

const TextList* FieldRecord::FindListField(std::string_view name) const {
  auto it = listFields.find(name);
  return it == listFields.end() ? nullptr : &it->second;
}

TextList* FieldRecord::FindListField(std::string_view name) {
  auto it = listFields.find(name);
  return it == listFields.end() ? nullptr : &it->second;
}

TextList& FieldRecord::GetOrCreateListField(std::string_view name) { return listFields[name]; }

// An absent name first gets an empty list, so the first append leaves a list of one. The text is
// moved in, so a temporary isn't copied again.
void FieldRecord::AppendToListField(std::string_view name, std::string value) {
  GetOrCreateListField(name).push_back(std::move(value));
}

}  // namespace zeb
