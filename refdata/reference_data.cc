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

const ValidationList* ReferenceData::FindValidationList(std::string_view name) const {
  return FindText(ValidationLists, name);
}

const ValueList* ReferenceData::FindList(std::string_view name) const {
  return FindText(Lists, name);
}

const std::string* ReferenceData::FindNpoc(std::string_view serviceLine) const {
  return ServiceLineToNPoC.Find(serviceLine);
}

const std::string* ReferenceData::FindOutputCode(std::string_view serviceLine) const {
  return ServiceLineToOutputCode.Find(serviceLine);
}

const RuleDefinition* ReferenceData::FindRule(std::string_view name) const {
  return FindText(RuleDefs, name);
}

const IdentificationTable* ReferenceData::FindIdentificationTable(std::string_view groupingSet,
                                                                  std::string_view variant) const {
  const VariantTables* variants = FindText(TriggerAndRulesToHrg, groupingSet);
  return variants ? FindText(*variants, variant) : nullptr;
}

}  // namespace zeb
