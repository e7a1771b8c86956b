/*
 * Checks the identification walk on tables built by hand and on random ones. The fixture owns a
 * reference store, a lookup bound to it and two identifiers for the same table; a test adds lists
 * and rules, points the table's groups at those rules, binds, then walks episodes. Some tests
 * state the expected service lines, errors or observer steps outright. Others run the planned and
 * the observed walk on copies of one episode and require equal outcomes, which makes the observed
 * walk the reference. A table changed after a bind is bound again before the next walk.
 */
#include "rules/service_line_identifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "refdata/reference_data.h"
#include "rules/code_to_group_lookup.h"
#include "testing/rule_test_helpers.h"

namespace zeb {
namespace {

using testing::FillList;
using testing::kToEnd;
using testing::MakeClause;
using testing::MakeRule;

// Rules: Yes holds, No does not (silently), SexMissing does not and reports
// the missing "SEX", HasServiceLine holds once the episode has a
// "ServiceLine" list (a sum of nothing against threshold 0).
class ServiceLineIdentifierTest : public ::testing::Test {
 protected:
  // "Codes" holds just "1" here, so a clause on "SEX" with that list holds for an episode whose
  // SEX is "1" and fails for "2". The lists come before the rules because the clauses take
  // pointers to them through FindList.
  void SetUp() override {
    FillList(data_.EditList("Approach"), {{"A1", -1}});
    FillList(data_.EditList("Site"), {{"S1", -1}});
    FillList(data_.EditList("Codes"), {{"1", -1}});
    AddRule(MakeRule("Yes", {MakeClause(RuleKind::True, "Any")}));
    AddRule(MakeRule("No", {MakeClause(RuleKind::DataItemInList, "Foo", data_.FindList("Codes"))}));
    AddRule(MakeRule("SexMissing",
                     {MakeClause(RuleKind::DataItemInList, "SEX", data_.FindList("Codes"))}));
    AddRule(MakeRule("HasServiceLine", {MakeClause(RuleKind::SumListValues, "ServiceLine")}));
    ASSERT_TRUE(lookup_.BindModifierLists(data_));
  }

  // Assigning through EditRule replaces the whole definition stored under that name. The name is
  // copied first, so the key does not depend on a rule that is being moved from.
  void AddRule(RuleDefinition rule) {
    const std::string name = rule.name;
    data_.EditRule(name) = std::move(rule);
  }
  // An unknown name is a non-fatal failure and yields nullptr, which the walk would evaluate as a
  // rule that does not hold. The pointer leads into data_, and tables keep it:
  // PlannedChecksMatchTheFullWalk goes on adding rules after taking such pointers, so it relies on
  // stored rules staying where they are.
  const RuleDefinition* Rule(const char* name) const {
    const RuleDefinition* rule = data_.FindRule(name);
    EXPECT_NE(rule, nullptr) << name;
    return rule;
  }
  // An entry may name nullptr for its rule, which is passed on as an entry without a rule. The
  // gate has no such form, because its name goes straight to Rule; the random test sets group.gate
  // itself when it wants a null gate.
  RuleGroup Group(const char* gate,
                  std::vector<std::pair<std::string, const char*>> entries) const {
    RuleGroup group;
    group.gate = Rule(gate);
    for (const auto& [serviceLine, rule] : entries) {
      group.entries.push_back({serviceLine, rule ? Rule(rule) : nullptr});
    }
    return group;
  }
  // The variant must match ServiceLineIdentifier::kVariant, or BindApc would not find the table.
  // The reference is to the stored table itself, so edits reach an identifier that is already
  // bound, but its plan still describes the table as it was.
  IdentificationTable& Table() { return data_.EditIdentificationTable("APC", "Default"); }

  // The planned walk (no observer) leaves the episode as the full one does,
  // with its reach kept as bit sets and as lists of numbers.
  void ExpectPlannedAsFull(const EpisodeRecord& episode, const std::string& name) {
    // A non-fatal check, so the remaining cases of a test still run after one differs; the name
    // tells which one it was.
    EXPECT_TRUE(LeavesAsFullWalk(episode)) << name;
  }
  // The same as one assertion, which says what differs.
  ::testing::AssertionResult LeavesAsFullWalk(const EpisodeRecord& episode) {
    ::testing::AssertionResult sets = LeavesAsFullWalk(identifier_, episode);
    // The first form that differs ends the comparison, and the suffix tells which identifier it
    // was. The label names the form meant for small tables: with the default reach, a large table
    // is walked by number lists here too.
    if (!sets) return sets << " (bit sets)";
    ::testing::AssertionResult lists = LeavesAsFullWalk(numberLists_, episode);
    if (!lists) return lists << " (number lists)";
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult LeavesAsFullWalk(const ServiceLineIdentifier& identifier,
                                              const EpisodeRecord& episode) {
    // Identify appends to the episode it is given, so each walk gets its own copy. The caller's
    // episode stays as it was, and the second identifier starts from the same input as the first.
    EpisodeRecord planned = episode;
    EpisodeRecord full = episode;
    // The base class's hooks do nothing; what counts is the non-null pointer, which makes Identify
    // leave the plan aside and evaluate each gate and entry it comes to.
    RuleObserver everything;
    const bool plannedResult = identifier.Identify(planned);
    const bool fullResult = identifier.Identify(full, &everything);
    if (plannedResult != fullResult) return ::testing::AssertionFailure() << "result differs";
    // Comparing the whole map also catches a "ServiceLine" that one walk created and the other did
    // not, even when it is empty.
    if (planned.listFields != full.listFields) {
      return ::testing::AssertionFailure() << "list fields differ";
    }
    if (planned.fields != full.fields) return ::testing::AssertionFailure() << "fields differ";
    // Equal sizes are established first, so that one index is valid in both error lists below.
    if (planned.errors.size() != full.errors.size()) {
      return ::testing::AssertionFailure()
             << planned.errors.size() << " errors, the full walk " << full.errors.size();
    }
    // Errors are compared by position, so a planned walk that reports the same errors in another
    // order fails as well. Only field and value take part.
    for (size_t i = 0; i < planned.errors.size(); ++i) {
      if (planned.errors[i].field != full.errors[i].field ||
          planned.errors[i].value != full.errors[i].value) {
        return ::testing::AssertionFailure() << "error " << i << " differs";
      }
    }
    return ::testing::AssertionSuccess();
  }
  // Both identifiers are bound together so that they plan the same state of the table. Call it
  // after the last change to the table, its rules and their lists, since the plan is made from
  // what Bind reads at that moment. A failed ASSERT here returns from this helper, not from the
  // test that called it.
  void BindApc() {
    ASSERT_TRUE(identifier_.Bind("APC", lookup_, data_));
    ASSERT_TRUE(
        numberLists_.Bind("APC", lookup_, data_, ServiceLineIdentifier::Reach::NumberLists));
  }

  // Declared first and so destroyed last: the identifiers keep pointers to the lookup and into
  // this store.
  ReferenceData data_;
  CodeToGroupLookup lookup_;
  ServiceLineIdentifier identifier_;
  ServiceLineIdentifier numberLists_;  // the same table, its reach kept as lists of numbers
};

// For "K" the first group's gate fails, so its entry is not tried although its rule would hold.
// The second group's gate holds but neither entry does, and the walk moves on to the third group,
// where "Second" wins and ends the key. The single error comes from SexMissing in the second
// group.
TEST_F(ServiceLineIdentifierTest, FirstEntryOfTheFirstHoldingGroupPerKey) {
  Table()["K"] = {
      Group("No", {{"GateFailed", "Yes"}}),
      Group("Yes", {{"NoEntry1", "No"}, {"NoEntry2", "SexMissing"}}),
      Group("Yes", {{"Skipped", "No"}, {"Second", "Yes"}, {"Third", "Yes"}}),
      Group("Yes", {{"LaterGroup", "Yes"}}),
  };
  Table()["L"] = {Group("Yes", {{"First", "Yes"}, {"AlsoHolds", "Yes"}})};
  BindApc();
  EpisodeRecord episode;
  EXPECT_TRUE(identifier_.Identify(episode));
  EXPECT_EQ(episode.listFields["ServiceLine"], (TextList{"Second", "First"}));
  ASSERT_EQ(episode.errors.size(), 1u);  // the rules that ran report, each once
  EXPECT_EQ(episode.errors[0].field, "SEX");
}

// The keys are inserted out of order and come back as strings, not numbers: "10" precedes "2"
// because '1' is less than '2', and "AB" falls between "A" and "B". "C1" and "C2" yield the same
// code, which is appended twice: there is no removal of duplicates.
TEST_F(ServiceLineIdentifierTest, KeysInBytewiseOrderOneCodePerKey) {
  for (const char* key : {"9", "B", "10", "AB", "2", "A"}) {
    Table()[key] = {Group("Yes", {{std::string("SL") + key, "Yes"}})};
  }
  Table()["C1"] = {Group("Yes", {{"Same", "Yes"}})};
  Table()["C2"] = {Group("Yes", {{"Same", "Yes"}})};
  BindApc();
  EpisodeRecord episode;
  EXPECT_TRUE(identifier_.Identify(episode));
  EXPECT_EQ(episode.listFields["ServiceLine"],
            (TextList{"SL10", "SL2", "SL9", "SLA", "SLAB", "SLB", "Same", "Same"}));
}

TEST_F(ServiceLineIdentifierTest, ServiceLineIsKeptAndCreatedOnlyWhenNeeded) {
  // "1" sees no "ServiceLine" yet; "3" sees the one that "2" created.
  Table()["1"] = {Group("HasServiceLine", {{"TooEarly", "Yes"}})};
  // This key's code creates the list in the middle of the walk, so HasServiceLine fails at "1" and
  // holds at "3". A plan that remembered the rule's first result for the whole walk would lose
  // "Seen".
  Table()["2"] = {Group("Yes", {{"Created", "Yes"}})};
  Table()["3"] = {Group("Yes", {{"Seen", "HasServiceLine"}})};
  BindApc();
  EpisodeRecord fresh;
  EXPECT_TRUE(identifier_.Identify(fresh));
  EXPECT_EQ(fresh.listFields["ServiceLine"], (TextList{"Created", "Seen"}));

  // With "2" gone, only the request can supply the list. It does so from the start, so now the
  // gate of "1" holds too, and both codes follow "FromRequest" instead of replacing it.
  Table().erase("2");
  BindApc();  // a changed table is bound again, as after every load
  EpisodeRecord requested;
  requested.listFields["ServiceLine"] = {"FromRequest"};
  EXPECT_TRUE(identifier_.Identify(requested));
  EXPECT_EQ(requested.listFields["ServiceLine"], (TextList{"FromRequest", "TooEarly", "Seen"}));

  // No key can win in this table, because its only gate fails. The result is therefore decided by
  // the request's own code: true for the episode that brought one, false for the one that did not.
  Table().clear();
  Table()["1"] = {Group("No", {{"Never", "Yes"}})};
  BindApc();
  EpisodeRecord kept;
  kept.listFields["ServiceLine"] = {"FromRequest"};
  EXPECT_TRUE(identifier_.Identify(kept));
  EXPECT_EQ(kept.listFields["ServiceLine"], (TextList{"FromRequest"}));

  // A bound walk that finds nothing still leaves an empty "ServiceLine" behind, unlike the unbound
  // walk, which adds no field at all.
  EpisodeRecord unmatched;
  EXPECT_FALSE(identifier_.Identify(unmatched));
  ASSERT_NE(unmatched.FindListField("ServiceLine"), nullptr);
  EXPECT_TRUE(unmatched.FindListField("ServiceLine")->empty());
  EXPECT_TRUE(unmatched.fields.empty());
}

// The two SexMissing gates under "1" report one error each, and the entry under "2" reports the
// third. "NotEvaluated" adds none, since "Won" has already ended its group. A gate that reports
// errors can thus not have its earlier result reused: the episode would end up with fewer errors.
TEST_F(ServiceLineIdentifierTest, RulesAreEvaluatedAtEveryOccurrence) {
  Table()["1"] = {Group("SexMissing", {{"Never", "Yes"}}), Group("SexMissing", {{"Never", "Yes"}}),
                  Group("Yes", {{"Won", "Yes"}, {"NotEvaluated", "SexMissing"}})};
  Table()["2"] = {Group("Yes", {{"Never", "SexMissing"}})};
  BindApc();
  EpisodeRecord episode;
  EXPECT_TRUE(identifier_.Identify(episode));
  EXPECT_EQ(episode.listFields["ServiceLine"], (TextList{"Won"}));
  EXPECT_EQ(episode.errors.size(), 3u);
}

// Not being bound differs from finding nothing: Identify returns before it creates "ServiceLine",
// so the episode keeps no trace of the call.
TEST_F(ServiceLineIdentifierTest, UnboundOrWithoutTableLeavesTheEpisodeAlone) {
  Table()["1"] = {Group("Yes", {{"SL", "Yes"}})};
  EpisodeRecord episode;
  EXPECT_FALSE(identifier_.Identify(episode));
  EXPECT_TRUE(episode.listFields.empty());

  BindApc();
  EXPECT_EQ(identifier_.table(), &Table());
  EXPECT_EQ(identifier_.lookup(), &lookup_);

  // A Bind that finds no table also drops the one bound before, so the walk below does not fall
  // back on "APC".
  EXPECT_FALSE(identifier_.Bind("NAC", lookup_, data_));
  EXPECT_EQ(identifier_.table(), nullptr);
  EXPECT_FALSE(identifier_.Identify(episode));
  EXPECT_TRUE(episode.listFields.empty());

  data_.EditIdentificationTable("NAC", "Other") = Table();
  EXPECT_FALSE(identifier_.Bind("NAC", lookup_, data_));  // only the variant "Default"
  EXPECT_FALSE(identifier_.Bind("apc", lookup_, data_));  // names are exact
  EXPECT_FALSE(identifier_.Identify(episode));
  EXPECT_TRUE(episode.listFields.empty());
  EXPECT_TRUE(episode.errors.empty());
}

// Turns each hook call into one line of text, so that a whole walk can be compared as a single
// list. The clause line carries the error count at that moment, which shows that the hook runs
// after the clause has reported. OnGate reads the gate's name directly, so the observed tables
// need non-null gates; a null entry rule is written as "null".
class RecordingObserver : public RuleObserver {
 public:
  void OnOrderKey(const std::string& key) override { Add("key " + key); }
  void OnGate(const RuleGroup& group, bool held) override {
    Add("gate " + group.gate->name + Held(held));
  }
  void OnEntry(const GroupEntry& entry, bool held) override {
    Add("entry " + entry.serviceLine + Held(held));
  }
  void OnKeyResult(const std::string& key, const GroupEntry* winner) override {
    Add("result " + key + " " + (winner ? winner->serviceLine : "none"));
  }
  void OnRuleStart(const RuleDefinition* rule) override { Add("start " + Name(rule)); }
  void OnClause(const RuleClause& clause, const EpisodeRecord& episode, bool held) override {
    Add("clause " + clause.dataItem + Held(held) + " errors " +
        std::to_string(episode.errors.size()));
  }
  void OnRuleEnd(const RuleDefinition* rule, bool held) override {
    Add("end " + Name(rule) + Held(held));
  }

  std::vector<std::string> steps;

 private:
  static std::string Held(bool held) { return held ? " held" : " failed"; }
  static std::string Name(const RuleDefinition* rule) { return rule ? rule->name : "null"; }
  void Add(std::string step) { steps.push_back(std::move(step)); }
};

// A failed gate is followed by no entry steps, and the winner "Won" leaves no steps for "Later".
// The null rule gives a start and an end with no clause between them. The count stays at 1 after
// the first group because only SexMissing reports an error.
TEST_F(ServiceLineIdentifierTest, ObserverSeesTheWalkInOrder) {
  Table()["K"] = {Group("SexMissing", {{"Never", "Yes"}}),
                  Group("Yes", {{"Null", nullptr}, {"Won", "Yes"}, {"Later", "Yes"}})};
  Table()["L"] = {Group("No", {{"Never", "Yes"}})};
  BindApc();
  EpisodeRecord episode;
  RecordingObserver observer;
  EXPECT_TRUE(identifier_.Identify(episode, &observer));
  EXPECT_EQ(observer.steps, (std::vector<std::string>{
                                "key K",
                                "start SexMissing",
                                "clause SEX failed errors 1",
                                "end SexMissing failed",
                                "gate SexMissing failed",
                                "start Yes",
                                "clause Any held errors 1",
                                "end Yes held",
                                "gate Yes held",
                                "start null",
                                "end null failed",
                                "entry Null failed",
                                "start Yes",
                                "clause Any held errors 1",
                                "end Yes held",
                                "entry Won held",
                                "result K Won",
                                "key L",
                                "start No",
                                "clause Foo failed errors 1",
                                "end No failed",
                                "gate No failed",
                                "result L none",
                            }));
  // Observed or not, the walk gives the same result.
  EpisodeRecord unobserved;
  EXPECT_TRUE(identifier_.Identify(unobserved));
  EXPECT_EQ(unobserved.listFields, episode.listFields);
  EXPECT_EQ(unobserved.errors.size(), episode.errors.size());
}

// Without an observer the walk follows Bind's plan (entries that cannot
// hold passed over, effect-free gate results reused); with one it evaluates
// everything. Both must leave every episode the same.
TEST_F(ServiceLineIdentifierTest, PlannedWalkMatchesTheFullWalk) {
  // These lists and rules are laid out so that a missing SEX has to be reported at the right
  // moments: some rules look at it first, one only after a lung code was found.
  FillList(data_.EditList("Heart"), {{"I21", 1}, {"I50", 1}});
  FillList(data_.EditList("Lung"), {{"J18", 1}});
  FillList(data_.EditList("Valves"), {{"K26", 1}});
  AddRule(MakeRule("HeartDiagnosis", {MakeClause(RuleKind::DataItemInList, "Diagnosis",
                                                 data_.FindList("Heart"), 1, 1)}));
  // SEX is reached only when a lung code is present. With "J18" and no SEX the rule fails but
  // reports the missing field; without a lung code it fails silently and can be passed over.
  AddRule(MakeRule("LungAnywhere",
                   {MakeClause(RuleKind::DataItemInList, "Diagnosis", data_.FindList("Lung")),
                    MakeClause(RuleKind::DataItemInList, "SEX", data_.FindList("Codes"))}));
  AddRule(
      MakeRule("ValveDgvp", {MakeClause(RuleKind::DGVPInList, "DGVP", data_.FindList("Valves"))}));
  AddRule(MakeRule("NoList", {MakeClause(RuleKind::DataItemInList, "Procedure")}));
  AddRule(
      MakeRule("SexFirst", {MakeClause(RuleKind::DataItemInList, "SEX", data_.FindList("Codes"))}));
  // The clause on SEX comes first, so a missing SEX is reported even when no heart code is there.
  // Passing this rule over merely for want of its second clause's codes would lose that error.
  AddRule(
      MakeRule("SexThenHeart",
               {MakeClause(RuleKind::DataItemInList, "SEX", data_.FindList("Codes")),
                MakeClause(RuleKind::DataItemInList, "Diagnosis", data_.FindList("Heart"), 2, 2)}));
  AddRule(
      MakeRule("SexAndDgvp", {MakeClause(RuleKind::DataItemInList, "SEX", data_.FindList("Codes")),
                              MakeClause(RuleKind::DGVPInList, "DGVP", data_.FindList("Valves"))}));
  // Three keys repeat the same gates, which gives the planned walk results to reuse. The
  // SexMissing group is reached only after SexFirst has failed on the same clause, so its gate
  // fails too; what it contributes is another report when SEX is absent, once per key.
  for (const char* key : {"1", "2", "3"}) {
    Table()[key] = {Group("No", {{"Never", "Yes"}}),
                    Group("Yes", {{std::string("SexHeart") + key, "SexThenHeart"},
                                  {std::string("SexValve") + key, "SexAndDgvp"},
                                  {std::string("Heart") + key, "HeartDiagnosis"},
                                  {std::string("Lung") + key, "LungAnywhere"},
                                  {"NoList", "NoList"},
                                  {std::string("Valve") + key, "ValveDgvp"},
                                  {std::string("Sex") + key, "SexFirst"}}),
                    Group("SexMissing", {{"Sex", "Yes"}}),
                    Group("HasServiceLine", {{"After", "Yes"}})};
  }
  // A gate that reads "ServiceLine" fails before any code and holds after one.
  Table()["0"] = {Group("HasServiceLine", {{"Before", "Yes"}})};
  Table()["4"] = {Group("HasServiceLine", {{"Later", "Yes"}})};
  // Filled again after LungAnywhere took its pointer to the list, but before BindApc, which reads
  // the lists for the plan. The case with "J45" depends on that order.
  FillList(data_.EditList("Lung"), {{"J45", 1}});
  BindApc();

  struct Case {
    const char* name;
    TextList diagnosis;
    std::optional<std::string> dgvp;
    std::optional<std::string> sex;
  };
  // In "heart second only", SEX "1" is listed and the window 2 to 2 finds "I50", so SexThenHeart
  // wins at once and key "1" yields "SexHeart1".
  const std::vector<Case> cases = {
      {"heart first", {"I21", "J18"}, "K26", "1"},
      {"heart second only", {"J18", "I50"}, std::nullopt, "1"},
      {"lung without sex", {"J18"}, "X", std::nullopt},
      {"second code of a list", {"J45"}, std::nullopt, "1"},
      {"nothing", {}, std::nullopt, std::nullopt},
      {"sex not listed", {}, std::nullopt, "2"},
      {"sex listed, dgvp not", {}, "X", "1"},
      {"sex and dgvp listed", {"J18"}, "K26", "1"},
      {"sex listed, heart second", {"J18", "I21"}, std::nullopt, "1"},
  };
  for (const Case& c : cases) {
    EpisodeRecord episode;
    // An empty diagnosis means that the field is absent here, not that it is present and empty;
    // the next test tells the two apart.
    if (!c.diagnosis.empty()) episode.listFields["Diagnosis"] = c.diagnosis;
    if (c.dgvp) episode.fields["DGVP"] = *c.dgvp;
    if (c.sex) episode.fields["SEX"] = *c.sex;
    ExpectPlannedAsFull(episode, c.name);
  }
}

// Every operator's check against its evaluation: one key per rule, so every
// rule is evaluated for every episode.
TEST_F(ServiceLineIdentifierTest, PlannedChecksMatchTheFullWalk) {
  FillList(data_.EditList("Heart"), {{"I21", 1}, {"I50", 2}});
  // "A1" and "S1" are also in the lists "Approach" and "Site", so here the modifier codes carry
  // values of their own beside "K26".
  FillList(data_.EditList("Nest"), {{"K26", 1}, {"A1", 2}, {"S1", 3}});
  FillList(data_.EditList("Approach"), {{"A1", -1}, {"A2", -1}});
  const ValueList* heart = data_.FindList("Heart");
  const ValueList* nest = data_.FindList("Nest");
  using K = RuleKind;
  // Rules with a threshold of 0 stand beside those with 1 or 2 because a sum of nothing meets 0:
  // such a rule may hold with none of its list's codes in the episode, so their absence alone does
  // not rule it out.
  const std::vector<RuleDefinition> rules = {
      MakeRule("TrueThenHeart",
               {MakeClause(K::True, ""), MakeClause(K::DataItemInList, "Diagnosis", heart)}),
      MakeRule("AllHeart", {MakeClause(K::AllDataItemInList, "Diagnosis", heart, 1, 2)}),
      // Windows from the first code: the whole field, its first code, a
      // few codes, none; the "Old" twin too.
      MakeRule("Heart", {MakeClause(K::DataItemInList, "Diagnosis", heart)}),
      MakeRule("FirstHeart", {MakeClause(K::DataItemInList, "Diagnosis", heart, 1, 1)}),
      MakeRule("FromZeroFirstHeart", {MakeClause(K::DataItemInList, "Diagnosis", heart, 0, 1)}),
      MakeRule("TwoHeart", {MakeClause(K::DataItemInList, "Diagnosis", heart, 1, 2)}),
      MakeRule("NoWindowHeart", {MakeClause(K::DataItemInList, "Diagnosis", heart, 1, 0)}),
      MakeRule("AllWholeHeart", {MakeClause(K::AllDataItemInList, "Diagnosis", heart)}),
      MakeRule("AllFirstHeart", {MakeClause(K::AllDataItemInList, "Diagnosis", heart, 1, 1)}),
      MakeRule("FirstHeartThenSex",
               {MakeClause(K::DataItemInList, "Diagnosis", heart, 1, 1),
                MakeClause(K::DataItemInList, "SEX", data_.FindList("Codes"))}),
      MakeRule("AllSex", {MakeClause(K::AllDataItemInList, "SEX", data_.FindList("Codes"))}),
      MakeRule("NestHeart",
               {MakeClause(K::NestedDataItemInList, "Diagnosis", heart, 1, kToEnd, 1)}),
      MakeRule("NestZero", {MakeClause(K::NestedDataItemInList, "Diagnosis", heart, 1, kToEnd, 0)}),
      MakeRule("SumHeart", {MakeClause(K::SumListValues, "Diagnosis", heart, 1, kToEnd, 2)}),
      MakeRule("SumZero", {MakeClause(K::SumListValues, "Diagnosis", heart, 1, kToEnd, 0)}),
      MakeRule("DistinctHeart",
               {MakeClause(K::SumDistinctValues, "Diagnosis", heart, 1, kToEnd, 1)}),
      MakeRule("NestDgvp", {MakeClause(K::NestedDGVPInList, "Procedure", nest, 1, kToEnd, 2)}),
      MakeRule("NestDgvpZero", {MakeClause(K::NestedDGVPInList, "Procedure", nest, 1, kToEnd, 0)}),
      MakeRule("NextNest", {MakeClause(K::NextDataItemInList, "Procedure", nest)}),
      MakeRule("RelNest", {MakeClause(K::RelDataItemInList, "Procedure", nest)}),
      MakeRule("DgvpThenNest",
               {MakeClause(K::DGVPInList, "DGVP", nest),
                MakeClause(K::NestedDataItemInList, "Procedure", nest, 1, kToEnd, 2)}),
  };
  // Starting at 10 gives the 21 rules the two-digit keys 10 to 30, whose bytewise order is the
  // order of the list above. Each rule's name is also its service line.
  int key = 0;
  for (const RuleDefinition& rule : rules) {
    AddRule(rule);
    Table()[std::to_string(10 + key++)] = {Group("Yes", {{rule.name, rule.name.c_str()}})};
  }
  BindApc();

  // The lists are optional so that a case can leave a field out with {} or supply an empty one
  // with TextList{}, as the first two cases do.
  struct Case {
    const char* name;
    std::optional<TextList> diagnosis;
    std::optional<TextList> diagnosisOld;
    std::optional<TextList> procedure;
    std::optional<std::string> dgvp;
    std::optional<std::string> sex;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}, {}, {}},
      {"empty lists", TextList{}, TextList{}, TextList{}, "", ""},
      {"heart codes", TextList{"X", "I50", "I21"}, {}, {}, {}, "1"},
      {"heart only in old", TextList{"X"}, TextList{"I21"}, {}, {}, "2"},
      {"heart out of the window", TextList{"X", "Y", "I21"}, {}, {}, {}, {}},
      {"heart first", TextList{"I21", "X", "Y"}, {}, {}, {}, {}},
      {"heart first and last", TextList{"I50", "X", "I21"}, TextList{"X"}, {}, {}, "1"},
      {"heart second", TextList{"X", "I21"}, TextList{}, {}, {}, {}},
      {"heart alone", TextList{"I21"}, {}, {}, {}, {}},
      {"heart first in old", TextList{"X", "Y"}, TextList{"I50", "Z"}, {}, {}, {}},
      {"heart second in old", TextList{"X"}, TextList{"Z", "I21"}, {}, {}, {}},
      {"heart in old only", {}, TextList{"I21"}, {}, {}, {}},
      {"heart second of three in old", TextList{"X"}, TextList{"Z", "I21", "Y"}, {}, {}, {}},
      {"nest without dgvp", {}, {}, TextList{"K26", "A1", "S1"}, {}, {}},
      {"nest with dgvp", {}, {}, TextList{"K26", "A1", "S1"}, "K26", {}},
      {"dgvp without procedures", {}, {}, {}, "K26", {}},
      {"unlisted dgvp without procedures", {}, {}, {}, "X", {}},
      {"dgvp not listed", {}, {}, TextList{"K26", "A1"}, "X", {}},
      {"anchored", {}, {}, TextList{"Z", "K26", "A1"}, "K26", {}},
      {"anchored elsewhere", {}, {}, TextList{"Z", "K26", "A1"}, {}, {}},
  };
  for (const Case& c : cases) {
    EpisodeRecord episode;
    if (c.diagnosis) episode.listFields["Diagnosis"] = *c.diagnosis;
    if (c.diagnosisOld) episode.listFields["DiagnosisOld"] = *c.diagnosisOld;
    if (c.procedure) episode.listFields["Procedure"] = *c.procedure;
    if (c.dgvp) episode.fields["DGVP"] = *c.dgvp;
    if (c.sex) episode.fields["SEX"] = *c.sex;
    // The case's name selects the extra fields, so renaming the case would silently drop its
    // anchor. The match is exact: "anchored elsewhere" gets only a trigger field, without a
    // position.
    if (std::string(c.name) == "anchored") {
      episode.fields["GateTriggerField"] = "Procedure";
      episode.fields["GateTriggerPos"] = "1";
    }
    if (std::string(c.name) == "anchored elsewhere")
      episode.fields["GateTriggerField"] = "Diagnosis";
    ExpectPlannedAsFull(episode, c.name);
  }
}

// Random tables and episodes: the planned walk visits only the keys its
// episode's codes, its missing fields, the anchored entries and the gates
// not settled by checks can reach, and must leave every episode as the
// full walk does. The pool of rules mixes every operator on fields the
// episodes may have or lack, lists with codes valued 1, 2 and 3, and rules
// whose least likely check is not the first.
TEST_F(ServiceLineIdentifierTest, PlannedWalkMatchesTheFullWalkOnRandomTables) {
  // The fixed seed, with plain remainders instead of a library distribution, draws the same tables
  // and episodes on each run, so a reported table and episode can be found again. An added or
  // removed draw shifts everything after it. The argument n must not be 0.
  std::mt19937 random(2425);
  auto below = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  const std::vector<std::string> codes = {"C1", "C2", "C3", "C4", "C5", "A1", "S1", "1", "2"};
  const std::vector<std::string> listNames = {"L1", "L2", "L3", "L4", "L5", "L6"};
  for (const std::string& name : listNames) {
    ValueList& list = data_.EditList(name);
    for (const std::string& code : codes) {
      // A code enters a list with a chance of one in three, so lists overlap, and a list may also
      // end up empty.
      if (below(3) == 0) list.Set(code, static_cast<int32_t>(1 + below(3)));
    }
  }
  const std::vector<RuleKind> kinds = {RuleKind::DataItemInList,
                                       RuleKind::NestedDataItemInList,
                                       RuleKind::DGVPInList,
                                       RuleKind::NestedDGVPInList,
                                       RuleKind::True,
                                       RuleKind::SumListValues,
                                       RuleKind::SumDistinctValues,
                                       RuleKind::RelDataItemInList,
                                       RuleKind::AllDataItemInList,
                                       RuleKind::NextDataItemInList};
  const std::vector<std::string> items = {"Diagnosis", "Procedure", "SEX",
                                          "Age",       "DGVP",      "ServiceLine"};
  // Half the clauses take one of the two membership kinds, the other half any of the ten.
  // DataItemInList thus comes up in 1/4 + 1/2 x 1/10 = 3/10 of them, and DGVPInList equally often.
  auto randomClause = [&]() {
    // Mostly the membership tests that filters and checks pass over.
    const RuleKind kind = below(2) ? (below(2) ? RuleKind::DataItemInList : RuleKind::DGVPInList)
                                   : kinds[below(kinds.size())];
    // Three times in four the last item is left out of the choice, so "ServiceLine" comes up with
    // a chance of 1/4 x 1/6 = 1/24. It must stay last in items for this to work. Rules that read
    // it depend on what the walk has appended so far.
    const std::string& item = items[below(below(4) ? items.size() - 1 : items.size())];
    const ValueList* list = below(8) ? data_.FindList(listNames[below(listNames.size())]) : nullptr;
    const int32_t from = below(4) ? 1 : static_cast<int32_t>(below(3));
    // Drawn independently of the start, so windows that end before they begin occur as well, such
    // as 2 to 1.
    const int32_t to = below(4) ? kToEnd : static_cast<int32_t>(below(4));
    return MakeClause(kind, item, list, from, to, static_cast<int16_t>(below(4)));
  };
  std::vector<std::string> ruleNames;
  for (int r = 0; r < 40; ++r) {
    std::vector<RuleClause> clauses;
    const size_t count = 1 + below(3);
    for (size_t c = 0; c < count; ++c) clauses.push_back(randomClause());
    ruleNames.push_back("Random" + std::to_string(r));
    AddRule(MakeRule(ruleNames.back(), std::move(clauses)));
  }
  // The returned pointer leads into a string of ruleNames, so the pool has to be complete before
  // the first call: a later push_back could move the strings. With nullOneIn 10, one draw in ten
  // gives no rule, and one in five of the rest gives "Yes".
  auto randomRule = [&](size_t nullOneIn) -> const char* {
    if (below(nullOneIn) == 0) return nullptr;
    return below(5) ? ruleNames[below(ruleNames.size())].c_str() : "Yes";
  };
  // Up to three codes, possibly repeated and possibly none, so a field can be present and empty.
  auto randomCodes = [&]() {
    TextList list;
    const size_t count = below(4);
    for (size_t i = 0; i < count; ++i) list.push_back(codes[below(codes.size())]);
    return list;
  };

  // The last tables are larger: their sets take three to five words (past
  // four, the walk keeps lists of numbers).
  int walks = 0;
  // Tables 0 to 59 have 1 to 12 keys, tables 60 to 71 have 25 to 44.
  for (int t = 0; t < 72; ++t) {
    // The same table object is emptied and refilled, so the plans of the previous round no longer
    // fit it until BindApc runs below.
    Table().clear();
    const size_t keys = t < 60 ? 1 + below(12) : 25 + below(20);
    for (size_t k = 0; k < keys; ++k) {
      std::vector<RuleGroup> groups;
      const size_t groupCount = 1 + below(3);
      for (size_t g = 0; g < groupCount; ++g) {
        RuleGroup group;
        const char* gate = randomRule(8);
        group.gate = gate ? Rule(gate) : nullptr;
        const size_t entries = 1 + below(5);
        for (size_t e = 0; e < entries; ++e) {
          const char* rule = randomRule(10);
          group.entries.push_back(
              {"SL" + std::to_string(k) + "_" + std::to_string(e), rule ? Rule(rule) : nullptr});
        }
        groups.push_back(std::move(group));
      }
      Table()[std::to_string(k)] = std::move(groups);
    }
    BindApc();
    for (int e = 0; e < 40; ++e) {
      EpisodeRecord episode;
      if (below(5)) episode.listFields["Diagnosis"] = randomCodes();
      if (below(5)) episode.listFields["Procedure"] = randomCodes();
      if (below(4) == 0) episode.listFields["DiagnosisOld"] = randomCodes();
      if (below(6) == 0) episode.listFields["ServiceLine"] = {"Given"};
      if (below(5)) episode.fields["SEX"] = codes[below(codes.size())];
      if (below(5)) episode.fields["Age"] = codes[below(codes.size())];
      if (below(3)) episode.fields["DGVP"] = codes[below(codes.size())];
      // The trigger field and its position are drawn separately, so an episode may carry either
      // one without the other.
      if (below(4) == 0) {
        const char* anchors[] = {"Procedure", "Diagnosis", ""};
        episode.fields["GateTriggerField"] = anchors[below(3)];
      }
      if (below(4) == 0) episode.fields["GateTriggerPos"] = std::to_string(below(3));
      // Fatal, unlike the check in the tests above: the first episode that differs ends the test,
      // and the message gives its table and number.
      ASSERT_TRUE(LeavesAsFullWalk(episode)) << "table " << t << ", episode " << e;
      ++walks;
    }
  }
  // 2880 episodes, each compared in both forms; the count would show a loop that ran short.
  EXPECT_EQ(walks, 72 * 40);
}

}  // namespace
}  // namespace zeb
