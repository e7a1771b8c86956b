// Reading a summary document (FormatSummaryJson's text, parsed) for the
// pages drawn from it: members looked up leniently (a missing or mistyped
// member reads as empty or 0) and the ranked lists as items.
#ifndef ZEB_BATCH_SUMMARY_READING_H_
#define ZEB_BATCH_SUMMARY_READING_H_

#include <rapidjson/document.h>

#include <map>
#include <string>
#include <vector>

namespace zeb::report {

using Json = rapidjson::Value;

// One value of a ranked list and its count.
struct Item {
  std::string label;
  double count = 0;
};

// Code -> description, from the tables (the summary's ServiceLineNames).
using Names = std::map<std::string, std::string>;

std::string TextOf(const Json& object, const char* name);
double NumberOf(const Json& object, const char* name);
// A null value when object is none or lacks the member; valid while object is.
const Json& MemberOf(const Json& object, const char* name);
// A ranked list of the summary ([{"<itemName>": ..., "Count": n}, ...]).
std::vector<Item> Items(const Json& summary, const char* list, const char* itemName);
Names NamesOf(const Json& summary);
// The texts of an array member, joined with ", ".
std::string Texts(const Json& summary, const char* name);
double SumOf(const std::vector<Item>& items);

}  // namespace zeb::report

#endif  // ZEB_BATCH_SUMMARY_READING_H_
