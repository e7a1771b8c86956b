#include "records/field_record.h"

namespace zeb {

const std::string* FieldRecord::FindField(std::string_view name) const {
  auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second;
}

std::string& FieldRecord::GetOrCreateField(std::string_view name) {
  auto it = fields.lower_bound(name);
  if (it == fields.end() || it->first != name) {
    it = fields.emplace_hint(it, std::string(name), std::string());
  }
  return it->second;
}

void FieldRecord::SetField(std::string_view name, std::string value) {
  GetOrCreateField(name) = std::move(value);
}

const TextList* FieldRecord::FindListField(std::string_view name) const {
  auto it = listFields.find(name);
  return it == listFields.end() ? nullptr : &it->second;
}

TextList* FieldRecord::FindListField(std::string_view name) {
  auto it = listFields.find(name);
  return it == listFields.end() ? nullptr : &it->second;
}

TextList& FieldRecord::GetOrCreateListField(std::string_view name) {
  auto it = listFields.lower_bound(name);
  if (it == listFields.end() || it->first != name) {
    it = listFields.emplace_hint(it, std::string(name), TextList());
  }
  return it->second;
}

void FieldRecord::AppendToListField(std::string_view name, std::string value) {
  GetOrCreateListField(name).push_back(std::move(value));
}

}  // namespace zeb
