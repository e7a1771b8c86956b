/*
 * Looks members up by name in a parsed summary and copies them into plain strings, numbers and
 * lists; Items, NamesOf and Texts go through MemberOf, whose null for an absent member fails their
 * type test and yields an empty result.
 */
#include "batch/summary_reading.h"

#include <string>
#include <vector>

namespace zeb::report {

std::string TextOf(const Json& object, const char* name) {
  // FindMember requires an object, so the type is tested first.
  if (!object.IsObject()) return std::string();
  auto it = object.FindMember(name);
  // The explicit length keeps text after an embedded NUL.
  return it != object.MemberEnd() && it->value.IsString()
             ? std::string(it->value.GetString(), it->value.GetStringLength())
             : std::string();
}

double NumberOf(const Json& object, const char* name) {
  if (!object.IsObject()) return 0;
  auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : 0;
}

const Json& MemberOf(const Json& object, const char* name) {
  // Static, because the result is a reference that must outlive the call.
  static const Json kNull;
  if (!object.IsObject()) return kNull;
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? kNull : it->value;
}

std::vector<Item> Items(const Json& summary, const char* list, const char* itemName) {
  std::vector<Item> items;
  const Json& array = MemberOf(summary, list);
  if (!array.IsArray()) return items;
  for (const Json& entry : array.GetArray()) {
    // An entry of the wrong shape still adds an item, with an empty label or a 0 count.
    items.push_back({TextOf(entry, itemName), NumberOf(entry, "Count")});
  }
  return items;
}

Names NamesOf(const Json& summary) {
  Names names;
  const Json& object = MemberOf(summary, "ServiceLineNames");
  if (!object.IsObject()) return names;
  for (const auto& member : object.GetObject()) {
    // A repeated code keeps its last description.
    if (member.value.IsString()) names[member.name.GetString()] = member.value.GetString();
  }
  return names;
}

std::string Texts(const Json& summary, const char* name) {
  std::string joined;
  const Json& array = MemberOf(summary, name);
  if (!array.IsArray()) return joined;
  for (const Json& item : array.GetArray()) {
    // Non-strings are skipped: ["a", 3, "b"] gives "a, b".
    if (item.IsString()) joined += (joined.empty() ? "" : ", ") + std::string(item.GetString());
  }
  return joined;
}

double SumOf(const std::vector<Item>& items) {
  double sum = 0;
  for (const Item& item : items) sum += item.count;
  return sum;
}

}  // namespace zeb::report
