/*
 * Converts table integers and finds, creates or removes named entries in the store's hash maps.
 * The Edit methods here go through GetOrCreate and so insert a missing name, while the Remove
 * methods go through EraseText and report whether the name was there. Identification tables sit
 * two levels down, by grouping set and then variant, so their methods do two lookups.
 */
#include "refdata/reference_data.h"

#include <boost/lexical_cast.hpp>

namespace zeb {

std::optional<int32_t> ConvertTableInteger(std::string_view text) {
  // Boost's lexical conversion: optional sign, decimal digits, nothing else,
  // range checked.
  int32_t value = 0;
  if (!boost::conversion::try_lexical_convert(text.data(), text.size(), value)) {
    return std::nullopt;
  }
  return value;
}

const IdentificationTable* ReferenceData::FindIdentificationTable(std::string_view groupingSet,
                                                                  std::string_view variant) const {
  const VariantTables* variants = FindText(triggerAndRulesToHrg_, groupingSet);
  return variants ? FindText(*variants, variant) : nullptr;
}

namespace {

template <typename Map>
auto& GetOrCreate(Map& map, std::string_view name) {
  // The view is hashed and compared as it is; a std::string is built only when an entry has to be
  // inserted.
  auto it = map.find(name, TextHash(), TextEqual());
  if (it == map.end()) it = map.emplace(std::string(name), typename Map::mapped_type()).first;
  return it->second;
}

template <typename Map>
bool EraseText(Map& map, std::string_view name) {
  auto it = map.find(name, TextHash(), TextEqual());
  if (it == map.end()) return false;
  map.erase(it);
  return true;
}

}  // namespace

ValidationList& ReferenceData::EditValidationList(std::string_view name) {
  return GetOrCreate(validationLists_, name);
}

ValueList& ReferenceData::EditList(std::string_view name) { return GetOrCreate(lists_, name); }

RuleDefinition& ReferenceData::EditRule(std::string_view name) {
  RuleDefinition& rule = GetOrCreate(ruleDefs_, name);
  // Only an empty name is filled in, so editing an existing rule again leaves its name alone.
  if (rule.name.empty()) rule.name = std::string(name);
  return rule;
}

IdentificationTable& ReferenceData::EditIdentificationTable(std::string_view groupingSet,
                                                            std::string_view variant) {
  return GetOrCreate(GetOrCreate(triggerAndRulesToHrg_, groupingSet), variant);
}

bool ReferenceData::RemoveValidationList(std::string_view name) {
  return EraseText(validationLists_, name);
}

bool ReferenceData::RemoveList(std::string_view name) { return EraseText(lists_, name); }

bool ReferenceData::RemoveIdentificationTable(std::string_view groupingSet,
                                              std::string_view variant) {
  auto it = triggerAndRulesToHrg_.find(groupingSet, TextHash(), TextEqual());
  // Removing the last variant leaves its grouping set behind with an empty map, and an unknown
  // grouping set gives false.
  return it != triggerAndRulesToHrg_.end() && EraseText(it->second, variant);
}

}  // namespace zeb
