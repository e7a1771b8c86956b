// Rule evaluation and the identification walk are the hot path of grouping:
// on an episode that already carries what the rules read, they allocate
// nothing. This binary counts every global allocation to check that.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "refdata/reference_data.h"
#include "rules/code_to_group_lookup.h"
#include "rules/service_line_identifier.h"
#include "testing/rule_test_helpers.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC takes the replaced pair for the library's own and warns that free()
// does not match new; here it does, since new above uses malloc().
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace zeb {
namespace {

using testing::FillList;
using testing::kToEnd;
using testing::MakeClause;
using testing::MakeRule;

TEST(RuleAllocation, EvaluationAndWalkAllocateNothing) {
  ReferenceData data;
  FillList(data.EditList("Approach"), {{"A1", -1}});
  FillList(data.EditList("Site"), {{"S1", -1}});
  FillList(data.EditList("Codes"),
           {{"P", 1}, {"C", 1}, {"S1", 2}, {"A1", 3}, {"D1", 4}, {"R10", 5}});
  const ValueList* codes = data.FindList("Codes");
  CodeToGroupLookup lookup;
  ASSERT_TRUE(lookup.BindModifierLists(data));

  std::vector<RuleDefinition> rules;
  for (RuleKind kind :
       {RuleKind::DataItemInList, RuleKind::NestedDataItemInList, RuleKind::DGVPInList,
        RuleKind::NestedDGVPInList, RuleKind::True, RuleKind::SumListValues,
        RuleKind::SumDistinctValues, RuleKind::RelDataItemInList, RuleKind::AllDataItemInList,
        RuleKind::NextDataItemInList}) {
    rules.push_back(MakeRule("R", {MakeClause(kind, "Procedure", codes, 1, kToEnd, 3),
                                   MakeClause(RuleKind::DataItemInList, "PROCODET", codes)}));
  }
  rules.push_back(MakeRule("Old", {MakeClause(RuleKind::AllDataItemInList, "Diagnosis", codes)}));

  // Every clause above holds on this episode, so each operator runs to the
  // end of its work.
  EpisodeRecord episode;
  episode.fields = {{"DGVP", "P"},
                    {"PROCODET", "R10"},
                    {"GateTriggerField", "Procedure"},
                    {"GateTriggerPos", "0"}};
  episode.listFields = {{"Procedure", {"P", "S1", "A1", "C", "A1", "S1"}},
                        {"Diagnosis", {"X"}},
                        {"DiagnosisOld", {"Y", "D1"}},
                        {"ServiceLine", {"Given"}}};
  episode.listFields["ServiceLine"].reserve(8);

  IdentificationTable& table = data.EditIdentificationTable("APC", "Default");
  for (const RuleDefinition& rule : rules) table["1"].push_back({&rule, {{"SL1", &rule}}});
  table["2"].push_back({nullptr, {{"Never", &rules[4]}}});
  table["2"].push_back({&rules[4], {{"Never", nullptr}, {"SL2", &rules.back()}}});
  ServiceLineIdentifier identifier;
  ASSERT_TRUE(identifier.Bind("APC", lookup, data));
  // A thread's first walks size the scratch it keeps for the next ones.
  {
    EpisodeRecord warmUp = episode;
    identifier.Identify(warmUp);
  }

  const long before = allocations.load();
  bool allHeld = true;
  for (const RuleDefinition& rule : rules) allHeld = lookup.Evaluate(episode, &rule) && allHeld;
  const bool identified = identifier.Identify(episode);
  const long during = allocations.load() - before;

  EXPECT_TRUE(allHeld);
  EXPECT_TRUE(identified);
  EXPECT_EQ(during, 0);
  EXPECT_TRUE(episode.errors.empty());
  EXPECT_EQ(episode.listFields["ServiceLine"], (TextList{"Given", "SL1", "SL2"}));
}

}  // namespace
}  // namespace zeb
