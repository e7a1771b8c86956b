/*
 * Exercises rule evaluation end to end: each test builds an episode and a one- or many-clause rule
 * by hand, runs Evaluate on it, and checks the result together with what the call left on the
 * episode. The fixture fills a small set of reference lists and binds the modifier lists before
 * each test. One large table covers the decisions of the operators. The remaining tests cover what
 * a single result cannot show: created anchor fields, appended errors, the stop at the first
 * failing clause, rebinding, and sets too large for their inline storage.
 */
#include "rules/code_to_group_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refdata/reference_data.h"
#include "testing/rule_test_helpers.h"

namespace zeb {
namespace {

using testing::FillList;
using testing::kToEnd;
using testing::MakeClause;
using testing::MakeRule;

// Modifier codes: A1, A2 ("Approach"), S1, S2 ("Site") and the empty code.
// X and Y are procedure codes that are no modifier codes.
class CodeToGroupLookupTest : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture, so a test may change the lists without affecting
  // another. The lists must be filled before the clauses look them up by name, and "Approach" and
  // "Site" must exist before binding, which fails on a missing one.
  void SetUp() override {
    // The values 7 and -1 in the two modifier lists play no part in the results: IsModifierCode
    // asks only whether the code is a key. Differing values keep that visible.
    FillList(data_.EditList("Approach"), {{"A1", 7}, {"A2", -1}});
    FillList(data_.EditList("Site"), {{"S1", 7}, {"S2", -1}});
    // D1 serves the list-field cases and R10 the text and DGVP cases. The similar "R1" is left out
    // on purpose of the list, so a case with it fails unless matching went by prefix.
    FillList(data_.EditList("Codes"), {{"D1", -1}, {"R10", -1}});
    FillList(data_.EditList("WithEmpty"), {{"", -1}});
    // S1 and A1 are modifier codes valued 2 and 3, so they can extend a nest. P and C are both
    // valued 1 and are no modifier codes: either opens a nest for operator 1, while operator 3
    // needs the one that equals DGVP. X has a value but is no modifier code, so it closes a nest.
    FillList(data_.EditList("Nest"), {{"P", 1}, {"C", 1}, {"S1", 2}, {"A1", 3}, {"X", 5}});
    // K3 carries -1 to show that such a value is added like any other: K1 and K3 give 2 - 1 = 1.
    // K4 is larger than a 16-bit threshold can be; its sum of 40000 meets 32767 only when compared
    // in 32 bits, as cutting it to 16 bits would give -25536.
    FillList(data_.EditList("Sum"), {{"K1", 2}, {"K2", 3}, {"K3", -1}, {"K4", 40000}});
    FillList(data_.EditList("Rel"), {{"S1", -1}});
    // Y is listed here but is no modifier code. Operator 7 stops at it before consulting this
    // list, while operator 9 accepts it, since that one does not ask for a modifier code.
    FillList(data_.EditList("RelY"), {{"Y", -1}});
    // A fatal failure here keeps the test body from running, so no case is judged with the
    // modifier lists half bound.
    ASSERT_TRUE(lookup_.BindModifierLists(data_));
  }

  // Turns a list name of the case table into the pointer a clause carries. The empty name stands
  // for a clause without a list and gives null. The pointer is borrowed from data_, so rules built
  // with it must not outlive the fixture.
  const ValueList* List(const std::string& name) const {
    return name.empty() ? nullptr : data_.FindList(name);
  }

  // Declared before lookup_, which keeps pointers into it: members are destroyed in reverse order,
  // so the lookup goes first.
  ReferenceData data_;
  CodeToGroupLookup lookup_;
};

// One row of the operator table, filled by position, so the order of the members must match the
// rows.
struct OperatorCase {
  const char* name;
  RuleKind kind;
  std::string dataItem;
  std::string list;  // empty: the clause has no list
  // The window from..to counts from 1 and includes both ends: 2..2 is the element at index 1
  // alone, and 1..0 is empty. A start below 1 is treated as 1, and an end past the list is cut to
  // its size.
  int32_t from;
  int32_t to;
  int16_t threshold;
  FieldMap fields;
  // Also the expected state afterwards: the lists of the episode are compared with this after
  // evaluation.
  ListFieldMap lists;
  bool expected;
};

// The two fields that operators 7 and 9 read. The position is an index from 0, unlike the window,
// which counts from 1: "0" makes the scan begin at index 1. It is passed as text so that rows can
// give signs, blanks, trailing letters and numbers out of range; " \t+1x" reads as 1 and selects
// index 2.
FieldMap Anchor(const std::string& field, const std::string& position) {
  return {{"GateTriggerField", field}, {"GateTriggerPos", position}};
}

// Runs each row as a rule of one clause. Rows often differ in one detail to pin one branch. With
// threshold 3, P A1 S1 fails for operator 3: A1 is worth 3 while 2 is expected, so it is passed
// over, S1 then raises the expected value to 3, and the codes end. Operator 1 takes the same
// order, as it only counts distinct values. With threshold 2, C A1 P S1 holds for operator 1: A1
// is above the threshold, P closes the nest and at once opens another, and S1 adds the second
// value.
TEST_F(CodeToGroupLookupTest, OperatorsDecideAsDefined) {
  using K = RuleKind;
  // One case a line, as a table reads.
  // clang-format off
  const std::vector<OperatorCase> cases = {
      // 0: a single text, or any window element of a list.
      {"text in list", K::DataItemInList, "PROCODET", "Codes", 1, kToEnd, 0, {{"PROCODET", "R10"}}, {}, true},
      {"text not in list", K::DataItemInList, "PROCODET", "Codes", 1, kToEnd, 0, {{"PROCODET", "R1"}}, {}, false},
      {"empty text, list without empty code", K::DataItemInList, "PROCODET", "Codes", 1, kToEnd, 0, {{"PROCODET", ""}}, {}, false},
      {"empty text, list with empty code", K::DataItemInList, "PROCODET", "WithEmpty", 1, kToEnd, 0, {{"PROCODET", ""}}, {}, true},
      {"text, no list", K::DataItemInList, "PROCODET", "", 1, kToEnd, 0, {{"PROCODET", "R10"}}, {}, false},
      {"window 2..2 sees the second", K::DataItemInList, "Diagnosis", "Codes", 2, 2, 0, {}, {{"Diagnosis", {"Z", "D1", "Z"}}}, true},
      {"window 1..1 misses the second", K::DataItemInList, "Diagnosis", "Codes", 1, 1, 0, {}, {{"Diagnosis", {"Z", "D1"}}}, false},
      {"window 3..3 misses the second", K::DataItemInList, "Diagnosis", "Codes", 3, 3, 0, {}, {{"Diagnosis", {"Z", "D1", "Z"}}}, false},
      {"window 1..0 is empty", K::DataItemInList, "Diagnosis", "Codes", 1, 0, 0, {}, {{"Diagnosis", {"D1"}}}, false},
      {"window from below 1", K::DataItemInList, "Diagnosis", "Codes", -5, 1, 0, {}, {{"Diagnosis", {"D1"}}}, true},
      {"window beyond the list", K::DataItemInList, "Diagnosis", "Codes", 2, 9, 0, {}, {{"Diagnosis", {"D1"}}}, false},
      {"list field absent", K::DataItemInList, "Diagnosis", "Codes", 1, kToEnd, 0, {{"Diagnosis", "D1"}}, {}, false},
      {"unknown field", K::DataItemInList, "Foo", "Codes", 1, kToEnd, 0, {{"Foo", "D1"}}, {{"Foo", {"D1"}}}, false},
      // 8: also the "Old" list, even without the list itself.
      {"old list searched", K::AllDataItemInList, "Procedure", "Codes", 1, kToEnd, 0, {}, {{"Procedure", {"Z"}}, {"ProcedureOld", {"R10"}}}, true},
      {"old list without the list", K::AllDataItemInList, "Procedure", "Codes", 1, kToEnd, 0, {}, {{"ProcedureOld", {"R10"}}}, true},
      {"old list uses the window", K::AllDataItemInList, "Procedure", "Codes", 1, 1, 0, {}, {{"ProcedureOld", {"Z", "R10"}}}, false},
      {"neither list", K::AllDataItemInList, "Procedure", "Codes", 1, kToEnd, 0, {}, {{"Procedure", {"Z"}}}, false},
      {"text as operator 0", K::AllDataItemInList, "PROCODET", "Codes", 1, kToEnd, 0, {{"PROCODET", "R10"}}, {{"PROCODETOld", {"R10"}}}, true},
      // 2: the DGVP code.
      {"DGVP in list", K::DGVPInList, "Procedure", "Codes", 1, kToEnd, 0, {{"DGVP", "R10"}}, {}, true},
      {"DGVP not in list", K::DGVPInList, "Procedure", "Codes", 1, kToEnd, 0, {{"DGVP", "R1"}}, {{"Procedure", {"R10"}}}, false},
      {"DGVP, no list", K::DGVPInList, "Procedure", "", 1, kToEnd, 0, {{"DGVP", "R10"}}, {}, false},
      // 3: DGVP valued 1, then modifier codes valued 2, 3, ... in order.
      {"nest P S A", K::NestedDGVPInList, "Procedure", "Nest", 1, kToEnd, 3, {{"DGVP", "P"}}, {{"Procedure", {"P", "S1", "A1"}}}, true},
      {"nest P A S out of order", K::NestedDGVPInList, "Procedure", "Nest", 1, kToEnd, 3, {{"DGVP", "P"}}, {{"Procedure", {"P", "A1", "S1"}}}, false},
      {"nest closed by X", K::NestedDGVPInList, "Procedure", "Nest", 1, kToEnd, 3, {{"DGVP", "P"}}, {{"Procedure", {"P", "X", "S1", "A1"}}}, false},
      {"second DGVP ends it", K::NestedDGVPInList, "Procedure", "Nest", 1, kToEnd, 3, {{"DGVP", "P"}}, {{"Procedure", {"P", "S1", "P", "A1"}}}, false},
      {"second DGVP would reopen the nest", K::NestedDGVPInList, "Procedure", "Nest", 1, kToEnd, 2, {{"DGVP", "P"}}, {{"Procedure", {"P", "P", "S1"}}}, false},
      {"unlisted modifiers between", K::NestedDGVPInList, "Procedure", "Nest", 1, kToEnd, 3, {{"DGVP", "P"}}, {{"Procedure", {"P", "A2", "", "S1", "S2", "A1"}}}, true},
      {"empty code keeps the nest", K::NestedDGVPInList, "Procedure", "Nest", 1, kToEnd, 2, {{"DGVP", "P"}}, {{"Procedure", {"P", "", "S1"}}}, true},
      {"threshold 1 is DGVP alone", K::NestedDGVPInList, "Procedure", "Nest", 1, kToEnd, 1, {{"DGVP", "P"}}, {{"Procedure", {"X", "P"}}}, true},
      {"DGVP valued other than 1", K::NestedDGVPInList, "Procedure", "Nest", 1, kToEnd, 1, {{"DGVP", "X"}}, {{"Procedure", {"X"}}}, false},
      {"DGVP outside the window", K::NestedDGVPInList, "Procedure", "Nest", 2, kToEnd, 1, {{"DGVP", "P"}}, {{"Procedure", {"P", "S1"}}}, false},
      {"threshold 0 at first element", K::NestedDGVPInList, "Procedure", "Nest", 1, kToEnd, 0, {{"DGVP", "P"}}, {{"Procedure", {"Y"}}}, true},
      {"threshold -3, empty window", K::NestedDGVPInList, "Procedure", "Nest", 1, kToEnd, -3, {{"DGVP", "P"}}, {{"Procedure", {}}}, false},
      {"nest without a list", K::NestedDGVPInList, "Procedure", "", 1, kToEnd, 1, {{"DGVP", "P"}}, {{"Procedure", {"P"}}}, false},
      // 1: distinct values of the nest, in any order.
      {"nest C A S any order", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 3, {}, {{"Procedure", {"C", "A1", "S1"}}}, true},
      {"nest closed by X opens none", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 3, {}, {{"Procedure", {"C", "X", "A1", "S1"}}}, false},
      {"repeated value counts once", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 3, {}, {{"Procedure", {"C", "S1", "S1"}}}, false},
      {"value above threshold ignored", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 2, {}, {{"Procedure", {"C", "A1"}}}, false},
      {"value within threshold", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 2, {}, {{"Procedure", {"C", "A1", "S1"}}}, true},
      {"new nest after a closed one", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 3, {}, {{"Procedure", {"C", "S1", "Y", "P", "A1", "S1"}}}, true},
      {"closing empties the values", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 3, {}, {{"Procedure", {"C", "S1", "Y", "P", "A1"}}}, false},
      {"closing code opens the next nest", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 2, {}, {{"Procedure", {"C", "A1", "P", "S1"}}}, true},
      {"empty code is a modifier", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 3, {}, {{"Procedure", {"C", "", "S1", "A1"}}}, true},
      {"Y is no modifier", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 3, {}, {{"Procedure", {"C", "Y", "S1", "A1"}}}, false},
      {"window cuts the nest", K::NestedDataItemInList, "Procedure", "Nest", 1, 2, 3, {}, {{"Procedure", {"C", "S1", "A1"}}}, false},
      {"threshold 0 at first element", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 0, {}, {{"Procedure", {"Y"}}}, true},
      {"threshold 0, empty window", K::NestedDataItemInList, "Procedure", "Nest", 1, 0, 0, {}, {{"Procedure", {"Y"}}}, false},
      {"threshold 0, no list field", K::NestedDataItemInList, "Procedure", "Nest", 1, kToEnd, 0, {}, {}, false},
      {"threshold 1, no list", K::NestedDataItemInList, "Procedure", "", 1, kToEnd, 1, {}, {{"Procedure", {"C"}}}, false},
      // 5 and 6: sums of list values.
      {"sum counts repeats", K::SumListValues, "Diagnosis", "Sum", 1, kToEnd, 4, {}, {{"Diagnosis", {"K1", "Z", "K1"}}}, true},
      {"distinct counts once", K::SumDistinctValues, "Diagnosis", "Sum", 1, kToEnd, 4, {}, {{"Diagnosis", {"K1", "Z", "K1"}}}, false},
      {"distinct adds distinct codes", K::SumDistinctValues, "Diagnosis", "Sum", 1, kToEnd, 5, {}, {{"Diagnosis", {"K1", "K2", "K1", "K2"}}}, true},
      {"distinct above the sum", K::SumDistinctValues, "Diagnosis", "Sum", 1, kToEnd, 6, {}, {{"Diagnosis", {"K1", "K2", "K1", "K2"}}}, false},
      {"no value adds -1", K::SumListValues, "Diagnosis", "Sum", 1, kToEnd, 2, {}, {{"Diagnosis", {"K1", "K3"}}}, false},
      {"no value adds -1, lower threshold", K::SumListValues, "Diagnosis", "Sum", 1, kToEnd, 1, {}, {{"Diagnosis", {"K1", "K3"}}}, true},
      {"sum over the window", K::SumListValues, "Diagnosis", "Sum", 2, 2, 3, {}, {{"Diagnosis", {"K1", "K2", "K1"}}}, true},
      {"sum over the window misses", K::SumListValues, "Diagnosis", "Sum", 2, 2, 4, {}, {{"Diagnosis", {"K1", "K2", "K1"}}}, false},
      {"threshold widened", K::SumListValues, "Diagnosis", "Sum", 1, kToEnd, 32767, {}, {{"Diagnosis", {"K4"}}}, true},
      {"negative sum, negative threshold", K::SumDistinctValues, "Diagnosis", "Sum", 1, kToEnd, -1, {}, {{"Diagnosis", {"K3"}}}, true},
      {"threshold 0, nothing listed", K::SumListValues, "Diagnosis", "Sum", 1, kToEnd, 0, {}, {{"Diagnosis", {"Z"}}}, true},
      {"threshold 0, no list field", K::SumListValues, "Diagnosis", "Sum", 1, kToEnd, 0, {}, {}, false},
      {"threshold 0, no list", K::SumDistinctValues, "Diagnosis", "", 1, kToEnd, 0, {}, {{"Diagnosis", {"K1"}}}, true},
      {"threshold 1, no list", K::SumListValues, "Diagnosis", "", 1, kToEnd, 1, {}, {{"Diagnosis", {"K1"}}}, false},
      // 4.
      {"true reads nothing", K::True, "Foo", "", 1, 0, 5, {}, {}, true},
      // 7: the modifier codes after the anchor.
      {"rel modifier after anchor", K::RelDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "0"), {{"Procedure", {"P", "A1", "S1", "Y"}}}, true},
      {"rel stops at non-modifier", K::RelDataItemInList, "Procedure", "RelY", 1, 0, 0, Anchor("Procedure", "0"), {{"Procedure", {"P", "A1", "Y"}}}, false},
      {"rel empty code is a modifier", K::RelDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "0"), {{"Procedure", {"P", "", "S1"}}}, true},
      {"rel Y ends the scan", K::RelDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "0"), {{"Procedure", {"P", "Y", "S1"}}}, false},
      {"rel skips the anchored code", K::RelDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "0"), {{"Procedure", {"S1", "A1"}}}, false},
      {"rel negative anchor scans all", K::RelDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "-4"), {{"Procedure", {"S1"}}}, true},
      {"rel without GateTriggerField", K::RelDataItemInList, "Procedure", "Rel", 1, 0, 0, {}, {{"Procedure", {"P", "S1"}}}, false},
      {"rel anchor names another list", K::RelDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Diagnosis", "0"), {{"Procedure", {"P", "S1"}}, {"Diagnosis", {"P", "S1"}}}, false},
      {"rel without the list field", K::RelDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "0"), {}, false},
      // 9: the element right after the anchor.
      {"next anchor 0 tests the second", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "0"), {{"Procedure", {"P", "S1"}}}, true},
      {"next non-modifier allowed", K::NextDataItemInList, "Procedure", "RelY", 1, 0, 0, Anchor("Procedure", "0"), {{"Procedure", {"P", "Y"}}}, true},
      {"next anchor 0, first in list", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "0"), {{"Procedure", {"S1", "P"}}}, false},
      {"next anchor at last index", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "1"), {{"Procedure", {"P", "S1"}}}, false},
      {"next negative anchor tests first", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "-1"), {{"Procedure", {"S1", "P"}}}, true},
      {"next blanks, sign and tail", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", " \t+1x"), {{"Procedure", {"P", "P", "S1"}}}, true},
      {"next anchor 2^31-1", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "2147483647"), {{"Procedure", {"S1"}}}, false},
      {"next anchor 2^31 is out of range", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "2147483648"), {{"Procedure", {"S1"}}}, false},
      {"next anchor -2^31", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "-2147483648"), {{"Procedure", {"S1"}}}, true},
      {"next empty position", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", ""), {{"Procedure", {"S1", "S1"}}}, false},
      {"next position without digits", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", " -x"), {{"Procedure", {"S1", "S1"}}}, false},
      {"next position out of range", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "-2147483649"), {{"Procedure", {"S1", "S1"}}}, false},
      {"next position far out of range", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, Anchor("Procedure", "99999999999999999999"), {{"Procedure", {"S1", "S1"}}}, false},
      {"next on a text field", K::NextDataItemInList, "PROCODET", "Rel", 1, 0, 0, Anchor("PROCODET", "0"), {{"PROCODET", {"S1", "S1"}}}, false},
      {"next without GateTriggerField", K::NextDataItemInList, "Procedure", "Rel", 1, 0, 0, {{"GateTriggerPos", "0"}}, {{"Procedure", {"P", "S1"}}}, false},
      {"next without a list", K::NextDataItemInList, "Procedure", "", 1, 0, 0, Anchor("Procedure", "0"), {{"Procedure", {"P", "S1"}}}, false},
  };
  // clang-format on
  for (const OperatorCase& c : cases) {
    // The checks below do not stop the loop, so the row's name is attached to their failure
    // messages to tell the rows apart.
    SCOPED_TRACE(c.name);
    // A new episode for each row, since evaluation may add the anchor fields and those would
    // otherwise be seen by later rows.
    EpisodeRecord episode;
    episode.fields = c.fields;
    episode.listFields = c.lists;
    // The window and threshold go to every kind, even those that ignore them. The rows of
    // operators 7 and 9 use 1..0, which would be empty if it were applied, so their true results
    // also show that the window is not read.
    const RuleDefinition rule =
        MakeRule("R", {MakeClause(c.kind, c.dataItem, List(c.list), c.from, c.to, c.threshold)});
    EXPECT_EQ(lookup_.Evaluate(episode, &rule), c.expected);
    // No row lacks a text field or DGVP value that its operator would report. An absent list
    // field, an unknown field and an unusable anchor position just make the clause fail. The text
    // fields are not compared here, because operators 7 and 9 may create the anchor fields.
    EXPECT_TRUE(episode.errors.empty());
    EXPECT_EQ(episode.listFields, c.lists);  // no list is ever created or changed
  }
}

// Fixes the order in which the shared anchor test of operators 7 and 9 works: the list field, then
// "GateTriggerField", then "GateTriggerPos". Each of the three episodes fails one step later than
// the one before, and the fields left behind show how far evaluation got. Moving a read earlier
// would leave extra empty fields on the episode.
TEST_F(CodeToGroupLookupTest, AnchorFieldsAreCreatedOnlyWhenRead) {
  const RuleDefinition next =
      MakeRule("R", {MakeClause(RuleKind::NextDataItemInList, "Procedure", List("Rel"))});
  const RuleDefinition rel =
      MakeRule("R", {MakeClause(RuleKind::RelDataItemInList, "Procedure", List("Rel"))});

  EpisodeRecord withoutList;
  EXPECT_FALSE(lookup_.Evaluate(withoutList, &next));
  EXPECT_TRUE(withoutList.fields.empty());  // the list field is tested first

  // "GateTriggerField" is created empty, which differs from "Procedure", so the clause fails
  // before the position is read and "GateTriggerPos" must not appear.
  EpisodeRecord withoutAnchor;
  withoutAnchor.listFields["Procedure"] = {"P", "S1"};
  EXPECT_FALSE(lookup_.Evaluate(withoutAnchor, &rel));
  EXPECT_EQ(withoutAnchor.fields, (FieldMap{{"GateTriggerField", ""}}));

  EpisodeRecord withoutPosition;
  // S1 stands at both indexes so that a wrong reading of the empty position would show: taken as
  // 0, it would select index 1 and the clause would hold. False therefore means that empty names
  // no position.
  withoutPosition.listFields["Procedure"] = {"S1", "S1"};
  withoutPosition.fields["GateTriggerField"] = "Procedure";
  EXPECT_FALSE(lookup_.Evaluate(withoutPosition, &next));
  EXPECT_EQ(withoutPosition.fields,
            (FieldMap{{"GateTriggerField", "Procedure"}, {"GateTriggerPos", ""}}));
  // Absent anchor fields are not reported, in contrast to a missing text field.
  EXPECT_TRUE(withoutPosition.errors.empty());
}

// Checks the whole entry, not just its message. The field is the clause's data item even when DGVP
// or the procedure list is what the episode lacks.
void ExpectMissingFieldError(const ErrorEntry& error, const std::string& field,
                             const std::string& message) {
  EXPECT_EQ(error.field, field);
  EXPECT_EQ(error.value, message);
  EXPECT_EQ(error.index, "");
  EXPECT_EQ(error.code, ErrorCode::BackwardsCompatibility);
  EXPECT_EQ(error.section, ErrorSection::Episode);
}

// Covers the operators that report a missing field, and the exact wording. Operators 2 and 3 share
// a message that ends in the clause's data item, so a clause on "X" gives "DGVP X". Operator 3
// gives it also when DGVP is present and only the "Procedure" list is absent. Operator 8 on a text
// field acts as operator 0, so "SEXOld" does not rescue it. The rows without a list show that the
// field is checked before the list.
TEST_F(CodeToGroupLookupTest, MissingTextFieldAppendsOneErrorPerEvaluation) {
  struct Case {
    const char* name;
    RuleKind kind;
    std::string dataItem;
    std::string list;
    FieldMap fields;
    ListFieldMap lists;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"operator 0",
       RuleKind::DataItemInList,
       "PROCODET",
       "Codes",
       {},
       {},
       "Episode does not contain field: PROCODET"},
      {"operator 0 without a list",
       RuleKind::DataItemInList,
       "PROCODET",
       "",
       {},
       {},
       "Episode does not contain field: PROCODET"},
      {"operator 8",
       RuleKind::AllDataItemInList,
       "SEX",
       "Codes",
       {},
       {{"SEXOld", {"R10"}}},
       "Episode does not contain field: SEX"},
      {"operator 2",
       RuleKind::DGVPInList,
       "Procedure",
       "Codes",
       {},
       {{"Procedure", {"R10"}}},
       "Episode does not contain field DGVP Procedure"},
      {"operator 2 without a list",
       RuleKind::DGVPInList,
       "Procedure",
       "",
       {},
       {},
       "Episode does not contain field DGVP Procedure"},
      {"operator 3 without DGVP",
       RuleKind::NestedDGVPInList,
       "X",
       "Nest",
       {},
       {{"Procedure", {"P"}}},
       "Episode does not contain field DGVP X"},
      {"operator 3 without Procedure",
       RuleKind::NestedDGVPInList,
       "Procedure",
       "Nest",
       {{"DGVP", "P"}},
       {},
       "Episode does not contain field DGVP Procedure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord episode;
    episode.fields = c.fields;
    episode.listFields = c.lists;
    // No window or threshold is given, and none matters: in these cases the error is added and the
    // clause fails before either is read.
    const RuleDefinition rule = MakeRule("R", {MakeClause(c.kind, c.dataItem, List(c.list))});
    EXPECT_FALSE(lookup_.Evaluate(episode, &rule));
    // Fatal, because the next line reads the first entry and would go past the end of an empty
    // vector.
    ASSERT_EQ(episode.errors.size(), 1u);
    ExpectMissingFieldError(episode.errors[0], c.dataItem, c.message);
    // The same episode is used again on purpose: each evaluation appends its own entry, so a rule
    // tried twice reports twice.
    EXPECT_FALSE(lookup_.Evaluate(episode, &rule));
    ASSERT_EQ(episode.errors.size(), 2u);  // no de-duplication
    ExpectMissingFieldError(episode.errors[1], c.dataItem, c.message);
    // Looking up an absent text field does not create it; only the two anchor fields are created
    // on reading.
    EXPECT_EQ(episode.fields, c.fields);
  }
}

// Uses errors as a trace of which clauses ran. The clauses on "SEX" and DGVP leave an error when
// evaluated on this empty episode, while the one on the "Diagnosis" list fails without a word.
TEST_F(CodeToGroupLookupTest, RuleHoldsWhenEveryClauseHoldsAndStopsAtTheFirstFailure) {
  const RuleClause always = MakeClause(RuleKind::True, "");
  const RuleClause sexMissing = MakeClause(RuleKind::DataItemInList, "SEX", List("Codes"));
  const RuleClause dgvpMissing = MakeClause(RuleKind::DGVPInList, "Procedure", List("Codes"));
  const RuleClause noDiagnosis = MakeClause(RuleKind::DataItemInList, "Diagnosis", List("Codes"));

  EpisodeRecord episode;
  // No rule at all does not hold, whereas a rule with no clauses does: there is no clause to fail.
  EXPECT_FALSE(lookup_.Evaluate(episode, nullptr));
  const RuleDefinition empty = MakeRule("Empty", {});
  EXPECT_TRUE(lookup_.Evaluate(episode, &empty));
  const RuleDefinition allTrue = MakeRule("AllTrue", {always, always});
  EXPECT_TRUE(lookup_.Evaluate(episode, &allTrue));
  EXPECT_TRUE(episode.errors.empty());

  // The second clause fails silently, so evaluation must end before the third. An error on "SEX"
  // here would mean that it went on.
  const RuleDefinition silentFirst = MakeRule("SilentFirst", {always, noDiagnosis, sexMissing});
  EXPECT_FALSE(lookup_.Evaluate(episode, &silentFirst));
  EXPECT_TRUE(episode.errors.empty());

  // Both clauses would report. Going on after the first failure would leave two entries, the
  // second with field "Procedure"; exactly one, for "SEX", shows the stop.
  const RuleDefinition twoErrors = MakeRule("TwoErrors", {sexMissing, dgvpMissing});
  EXPECT_FALSE(lookup_.Evaluate(episode, &twoErrors));
  ASSERT_EQ(episode.errors.size(), 1u);
  EXPECT_EQ(episode.errors[0].field, "SEX");
}

// Rebinding clears the old pointers before it looks up any list, so even a failed bind leaves none
// of them. Both ways to fail are tried, with the second list missing and with the first.
TEST_F(CodeToGroupLookupTest, BindingDropsTheEarlierListsFirst) {
  EXPECT_TRUE(lookup_.IsModifierCode(""));
  EXPECT_TRUE(lookup_.IsModifierCode("A2"));
  EXPECT_TRUE(lookup_.IsModifierCode("S1"));
  EXPECT_FALSE(lookup_.IsModifierCode("P"));
  EXPECT_FALSE(lookup_.IsModifierCode("a2"));  // codes are exact
  // The pointers are compared, not the contents: the lookup borrows the lists of the reference
  // data, in the order "Approach", "Site", and makes no copies.
  ASSERT_EQ(lookup_.modifierLists.size(), 2u);
  EXPECT_EQ(lookup_.modifierLists[0], data_.FindList("Approach"));
  EXPECT_EQ(lookup_.modifierLists[1], data_.FindList("Site"));

  // "Approach" is found and bound before the missing "Site" ends the binding. The call returns
  // false yet keeps that one list, so the checks below look only for codes of the earlier binding.
  ReferenceData noSite;
  FillList(noSite.EditList("Approach"), {{"B1", 1}});
  EXPECT_FALSE(lookup_.BindModifierLists(noSite));
  EXPECT_FALSE(lookup_.IsModifierCode("A2"));  // nothing of the earlier binding survives
  EXPECT_FALSE(lookup_.IsModifierCode("S1"));

  // "Approach" is looked up first and is missing, so the binding ends before "Site" is reached. T1
  // is then no modifier code although its list exists here. The binding is empty afterwards, so no
  // pointer to these local lists is left when the test ends.
  ReferenceData noApproach;
  FillList(noApproach.EditList("Site"), {{"T1", 1}});
  EXPECT_FALSE(lookup_.BindModifierLists(noApproach));
  EXPECT_TRUE(lookup_.modifierLists.empty());
  EXPECT_FALSE(lookup_.IsModifierCode("T1"));
  EXPECT_TRUE(lookup_.IsModifierCode(""));  // unbound: only the empty code
}

// The sets of operators 1 and 6 hold 16 elements inline; 40 codes and 41 values force both past
// that. Testing each total at its exact size and at one more catches an element lost in the move
// as well as one counted twice.
TEST_F(CodeToGroupLookupTest, DistinctSetsBeyondTheStackStillCountOnce) {
  // More distinct codes and values than fit on the stack, each repeated.
  ValueList& many = data_.EditList("Many");
  TextList codes;
  // C, valued 1, must come first to open the nest; the codes added below only count while it is
  // open.
  TextList nest = {"C"};
  many.Set("C", 1);
  for (int i = 0; i < 40; ++i) {
    const std::string code = "M" + std::to_string(i);
    // Each M code is worth 1 and occurs twice, so the distinct sum is 40, while counting repeats
    // would give 80 and make the threshold of 41 hold.
    many.Set(code, 1);
    codes.push_back(code);
    codes.push_back(code);
    const std::string site = "N" + std::to_string(i);
    // Makes the code a modifier code after binding has taken place. This works because the lookup
    // points to the "Site" list itself; without this line the first N code would close the nest.
    data_.EditList("Site").Set(site, -1);
    // Gives the values 2 to 41, which with the 1 of C make 41 distinct values.
    many.Set(site, i + 2);
    nest.push_back(site);
    nest.push_back(site);
  }
  EpisodeRecord episode;
  episode.listFields["Diagnosis"] = codes;
  episode.listFields["Procedure"] = nest;
  const RuleDefinition sum40 =
      MakeRule("R", {MakeClause(RuleKind::SumDistinctValues, "Diagnosis", &many, 1, kToEnd, 40)});
  const RuleDefinition sum41 =
      MakeRule("R", {MakeClause(RuleKind::SumDistinctValues, "Diagnosis", &many, 1, kToEnd, 41)});
  EXPECT_TRUE(lookup_.Evaluate(episode, &sum40));
  EXPECT_FALSE(lookup_.Evaluate(episode, &sum41));
  const RuleDefinition nest41 = MakeRule(
      "R", {MakeClause(RuleKind::NestedDataItemInList, "Procedure", &many, 1, kToEnd, 41)});
  const RuleDefinition nest42 = MakeRule(
      "R", {MakeClause(RuleKind::NestedDataItemInList, "Procedure", &many, 1, kToEnd, 42)});
  // The last new value, 41, arrives with N39 and is just within the threshold, so the count
  // reaches 41. For 42 all the values qualify as well, but there is no further distinct one, and
  // the repeats add nothing.
  EXPECT_TRUE(lookup_.Evaluate(episode, &nest41));
  EXPECT_FALSE(lookup_.Evaluate(episode, &nest42));
}

}  // namespace
}  // namespace zeb
