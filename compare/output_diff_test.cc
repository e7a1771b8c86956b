// The comparison on small outputs held as text: the same result whether
// the outputs come in one order or NEW is shuffled, the records in one
// output only (keys that repeat paired in order), JSON Lines read as the
// CSV zeb group would have written, and the outputs refused.
#include "compare/output_diff.h"

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <tuple>

#include "compare/diff_report.h"
#include "compare/diff_text.h"

namespace zeb {
namespace {

// The header of an APC output, ten columns. Only the two keys, the two spell values, DominantNpoc,
// DominantServiceLine and ServiceLine take part in a comparison; the Success columns and Errors do
// not, so rows that differ there alone count as unchanged.
const char kHeader[] =
    "SpellId,Id,Spell.Success,Spell.DominantNpoc,Spell.DominantServiceLine,Success,DominantNpoc,"
    "DominantServiceLine,ServiceLine,Errors\n";

// One side, read as zeb diff reads a file's text.
struct Side {
  explicit Side(const std::string& text, const std::string& label) : bytes(text), start(bytes) {
    // A first character of '{' after blanks and line ends means JSON Lines. Empty text has no such
    // character and goes to the CSV reader, which the case of an empty output relies on.
    if (text.find_first_not_of(" \n") != std::string::npos &&
        text[text.find_first_not_of(" \n")] == '{') {
      records = std::make_unique<JsonLinesRecordSource>(start, label, "text");
    } else {
      records = std::make_unique<CsvRecordSource>(start, label, "text");
    }
  }
  // The order of these members matters: start reads from bytes, and records keeps a reference to
  // start, so each must be built before the next and destroyed after it.
  StringSource bytes;
  ReplaySource start;
  std::unique_ptr<GroupedRecordSource> records;
};

// Keeps each changed record as one line of text, with a comma after every cell, the last included.
// An empty last cell therefore shows as two commas at the end.
struct Collected : ChangedRecordSink {
  void Changed(const GroupedRecord& old, const GroupedRecord& now) override {
    std::string row;
    for (const std::string& cell : ChangedRecordCells(mode, old, now)) row += cell + ",";
    rows.push_back(row);
  }
  // Decides which columns a row gets, so it has to be set before the comparison runs.
  OutputMode mode = OutputMode::kApc;
  std::vector<std::string> rows;
};

struct Compared {
  Status status;
  DiffResult result;
  std::vector<std::string> changed;
};

// Runs one comparison with the default options: five examples a move, no progress call and no size
// for OLD. The labels given here and the file name "text" make up the "OLD text" and "NEW text"
// that the refusal messages start with.
Compared Compare(const std::string& oldText, const std::string& newText) {
  Side old(oldText, "OLD");
  Side now(newText, "NEW");
  Compared compared;
  Collected sink;
  // The sources know their mode once built, before any record is asked for. An OLD of unknown mode
  // is taken as APC here.
  sink.mode = old.records->mode() == OutputMode::kNac ? OutputMode::kNac : OutputMode::kApc;
  compared.status =
      CompareOutputs(*old.records, *now.records, DiffOptions(), &sink, &compared.result);
  compared.changed = sink.rows;
  return compared;
}

// The move tables as (column, old, new, count) rows.
std::vector<std::tuple<std::string, std::string, std::string, uint64_t>> Moves(
    const DiffResult& result) {
  // The rows come in the order of the result: the spell's tables before the episode's, and within
  // a table the largest count first.
  std::vector<std::tuple<std::string, std::string, std::string, uint64_t>> moves;
  for (const MoveTable& table : result.tables) {
    for (const ValueMove& move : table.moves)
      moves.emplace_back(ComparedColumnName(table.value), move.from, move.to, move.count);
  }
  return moves;
}

// S1 has two episodes, S2 one, S3 three; between OLD and NEW the programme
// B01 becomes A01 and the output code 9 becomes 11.
const std::vector<std::string> kOldRows = {
    "S1,E1,true,A01,10,true,A01,10,10,",
    "S1,E2,true,A01,10,true,B01,SL03,SL03,",
    "S2,E1,true,B01,SL03,true,B01,SL03,SL03,",
    "S3,E1,true,A02,9,true,A02,9,9;10,",
    "S3,E2,true,A02,9,true,A02,9,9,",
    "S3,E3,true,A02,9,true,B01,SL03,SL03,",
    "S4,E1,true,,,false,,,,Diagnosis: is invalid [X999] (0)"};
// The programme moves in S1/E2, S2/E1 and S3/E3, the code in S3/E1 and S3/E2. S3/E1 also changes
// its list from 9;10 to 11;10, which makes no move of its own because the list has no move table.
// S4's failed episode has empty values on both sides.
const std::vector<std::string> kNewRows = {
    "S1,E1,true,A01,10,true,A01,10,10,",
    "S1,E2,true,A01,10,true,A01,SL03,SL03,",
    "S2,E1,true,A01,SL03,true,A01,SL03,SL03,",
    "S3,E1,true,A02,11,true,A02,11,11;10,",
    "S3,E2,true,A02,11,true,A02,11,11,",
    "S3,E3,true,A02,11,true,A01,SL03,SL03,",
    "S4,E1,true,,,false,,,,Diagnosis: is invalid [X999] (0)"};

// With no rows this gives a header alone: an output that can be read but has no records.
std::string Output(const std::vector<std::string>& rows) {
  std::string text = kHeader;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// The streamed comparison is checked against counts made by hand, and then serves as the yardstick
// for the joined ones, which must reach the same result by the other path.
TEST(OutputDiff, SameOrderStreamedAndShuffledJoinedGiveOneResult) {
  const Compared streamed = Compare(Output(kOldRows), Output(kNewRows));
  ASSERT_TRUE(streamed.status.ok()) << streamed.status.ToString();
  EXPECT_FALSE(streamed.result.joined);
  // Counted by hand: S1/E1 and S4/E1 unchanged; the rest moved.
  EXPECT_EQ(streamed.result.unchanged, 2u);
  EXPECT_EQ(streamed.result.changed, 5u);
  EXPECT_EQ(streamed.result.spellsCompared, 4u);
  EXPECT_EQ(streamed.result.spellsMoved, 2u);  // S2's programme, S3's service line
  using Move = std::tuple<std::string, std::string, std::string, uint64_t>;
  // Spell moves are counted once a spell: S3's three rows all carry 9 to 11, yet give a count of
  // 1. S1 adds nothing to the spell's tables, as only its second episode moved.
  EXPECT_EQ(Moves(streamed.result), (std::vector<Move>{{"Spell.DominantNpoc", "B01", "A01", 1},
                                                       {"Spell.DominantServiceLine", "9", "11", 1},
                                                       {"DominantNpoc", "B01", "A01", 3},
                                                       {"DominantServiceLine", "9", "11", 2}}));
  // Changed rows follow NEW's order, so S1/E2 is first. After the keys come pairs of old and new
  // cells, here with B01 and A01 as the only pair that differs.
  EXPECT_EQ(streamed.changed.front(), "S1,E2,A01,A01,10,10,B01,A01,SL03,SL03,SL03,SL03,");

  // NEW shuffled; parted in the middle of S3, whose spell was compared
  // before its other rows come; and OLD shuffled.
  auto shuffle = [](std::vector<std::string> rows) {
    // The order becomes S3/E1, S2/E1, S1/E2, S1/E1, S4/E1, S3/E3, S3/E2. The first record already
    // differs from the other output's, and S3's rows stand apart, so its spell must be recognised
    // when it comes back.
    std::reverse(rows.begin(), rows.end());
    std::rotate(rows.begin(), rows.begin() + 3, rows.end());
    return rows;
  };
  const std::vector<std::string> shuffled = shuffle(kNewRows);
  std::vector<std::string> parted = kNewRows;
  // NEW now runs S3/E1, S4/E1, S3/E2, S3/E3 at its end. The orders part after S3/E1 was compared
  // as a stream; were S3 not carried over into the join, it would be counted again and
  // spellsCompared would be 5.
  std::rotate(parted.begin() + 4, parted.begin() + 6, parted.end());
  using Rows = std::vector<std::string>;
  for (const auto& [oldRows, newRows] : {std::pair<Rows, Rows>{kOldRows, shuffled},
                                         {kOldRows, parted},
                                         {shuffle(kOldRows), kNewRows}}) {
    const Compared joined = Compare(Output(oldRows), Output(newRows));
    ASSERT_TRUE(joined.status.ok()) << joined.status.ToString();
    // Without this check a comparison that never left the streaming path could pass, and the join
    // would go untested.
    EXPECT_TRUE(joined.result.joined);
    EXPECT_EQ(joined.result.unchanged, streamed.result.unchanged);
    EXPECT_EQ(joined.result.changed, streamed.result.changed);
    EXPECT_EQ(joined.result.spellsCompared, streamed.result.spellsCompared);
    EXPECT_EQ(joined.result.spellsMoved, streamed.result.spellsMoved);
    EXPECT_EQ(Moves(joined.result), Moves(streamed.result));
    // The same records change, but they are reported in NEW's order, which the shuffles alter, so
    // both lists are sorted before they are compared.
    std::vector<std::string> a = streamed.changed, b = joined.changed;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
  }

  const Compared itself = Compare(Output(kOldRows), Output(kOldRows));
  EXPECT_TRUE(itself.result.same());
  EXPECT_EQ(itself.result.unchanged, kOldRows.size());
  EXPECT_TRUE(Moves(itself.result).empty());
}

TEST(OutputDiff, RecordsInOneOutputOnly) {
  // a and a2 have the same keys and differ in the episode's values, so the counts show which of
  // the two a record was paired with: a with a is unchanged, a with a2 is changed.
  const std::string a = "S1,E1,true,A01,10,true,A01,10,10,";
  const std::string a2 = "S1,E1,true,A01,10,true,A02,9,9,";
  const std::string b = "S1,E2,true,A01,10,true,A01,10,10,";
  const std::string c = "S2,E1,true,A01,10,true,A01,10,10,";
  const std::string d = "S3,E1,true,A01,10,true,A01,10,10,";
  // In "a key twice, once in NEW", OLD's a meets NEW's a2 first: the keys agree, so this is one
  // changed pair and not a search for a better match. The c records pair next, and OLD's a2 is
  // left over as only in OLD, without any join.
  struct Case {
    const char* what;
    std::vector<std::string> old, now;
    uint64_t unchanged, changed, onlyOld, onlyNew;
    // True only where both outputs still had a record and their keys differed. When one output
    // simply ends first, the rest of the other is counted without being held.
    bool joined;
    std::string firstOnlyOld, firstOnlyNew;  // SpellId/Id
  } cases[] = {
      {"one missing from each", {a, b, c}, {a, c, d}, 2, 0, 1, 1, true, "S1/E2", "S3/E1"},
      {"NEW ends early", {a, b, c}, {a, b}, 2, 0, 1, 0, false, "S2/E1", ""},
      {"OLD ends early", {a}, {a, b, c}, 1, 0, 0, 2, false, "", "S1/E2"},
      {"an empty NEW", {a, b}, {}, 0, 0, 2, 0, false, "S1/E1", ""},
      // A key twice pairs in order: the second S1/E1 of OLD with NEW's second.
      {"a key twice", {a, c, a2}, {a, a2, c}, 3, 0, 0, 0, true, "", ""},
      {"a key twice, once in NEW", {a, c, a2}, {a2, c}, 1, 1, 1, 0, false, "S1/E1", ""},
      // Keys whose texts run together alike are still two keys.
      {"S1/0E1 and S10/E1",
       {"S1,0E1,true,A01,10,true,A01,10,10,", "S10,E1,true,B01,SL03,true,B01,SL03,SL03,"},
       {"S10,E1,true,B01,SL03,true,B01,SL03,SL03,", "S1,0E1,true,A01,10,true,A01,10,10,"},
       2,
       0,
       0,
       0,
       true,
       "",
       ""},
  };
  // In the last case both keys read S10E1 when run together, and the swapped order forces the
  // join. If the keys were confused, S10/E1 of NEW would take the A01 record of S1/0E1 and show as
  // changed.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const Compared compared = Compare(Output(test.old), Output(test.now));
    ASSERT_TRUE(compared.status.ok()) << compared.status.ToString();
    const DiffResult& r = compared.result;
    EXPECT_EQ(r.unchanged, test.unchanged);
    EXPECT_EQ(r.changed, test.changed);
    EXPECT_EQ(r.onlyInOld, test.onlyOld);
    EXPECT_EQ(r.onlyInNew, test.onlyNew);
    EXPECT_EQ(r.joined, test.joined);
    EXPECT_EQ(r.same(), test.changed + test.onlyOld + test.onlyNew == 0);
    // An empty string stands for a list without examples, matching the cases that expect none.
    auto first = [](const std::vector<RecordKey>& keys) {
      return keys.empty() ? std::string() : keys.front().spellId + "/" + keys.front().id;
    };
    EXPECT_EQ(first(r.onlyInOldExamples), test.firstOnlyOld);
    EXPECT_EQ(first(r.onlyInNewExamples), test.firstOnlyNew);
  }
}

// A record that loses its value: "(none)" in the text and on the page, as
// the run summary says it; the JSON and the changed rows keep it empty.
TEST(OutputDiff, AValueThatBecomesEmptyIsShownAsNone) {
  // Only the episode's values are lost; the spell keeps A01 and 10. The moves therefore fall in
  // the two episode tables, and the spell's stay empty.
  const Compared compared = Compare(Output({"S1,E1,true,A01,10,true,A01,10,10,"}),
                                    Output({"S1,E1,true,A01,10,true,,,,Age: is blank"}));
  ASSERT_TRUE(compared.status.ok()) << compared.status.ToString();
  const std::string text = FormatDiffText(compared.result);
  EXPECT_NE(text.find("  1  A01 -> (none)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  1  10 -> (none)\n"), std::string::npos) << text;
  const std::string page = FormatDiffReportHtml(compared.result);
  // The data attribute keeps the true empty value while the cell beside it shows (none).
  EXPECT_NE(
      page.find("data-old=\"A01\" data-new=\"\" data-count=\"1\"><td>A01</td><td>(none)</td>"),
      std::string::npos);
  EXPECT_NE(page.find("A01 \u2192 (none)"), std::string::npos);
  EXPECT_EQ(page.find("(empty)"), std::string::npos);
  rapidjson::Document json;
  json.Parse(FormatDiffJson(compared.result).c_str());
  ASSERT_TRUE(json.IsObject());
  size_t moved = 0;
  for (const auto& table : json["Moves"].GetArray()) {
    // The spell's tables are in the JSON too, with no transitions, and indexing their first one
    // would fail.
    if (table["Transitions"].Empty()) continue;
    ++moved;
    EXPECT_STREQ(table["Transitions"][0]["New"].GetString(), "") << table["Column"].GetString();
  }
  // DominantNpoc and DominantServiceLine. The ServiceLine list also became empty, but it has no
  // table.
  EXPECT_EQ(moved, 2u);
  ASSERT_EQ(compared.changed.size(), 1u);
  // Each old value is followed by an empty new cell, so the list's 10 ends the row with two
  // commas.
  EXPECT_EQ(compared.changed[0], "S1,E1,A01,A01,10,10,A01,,10,,10,,");
}

// Each response is compared with its CSV rows as if they were OLD and NEW, so any difference in
// how the two readers lay out a record shows as a changed or unpaired one. The APC text covers a
// list of two codes joined as 10;9, an episode without values, and a response without episodes,
// which is a record with both keys empty.
TEST(OutputDiff, JsonLinesAreReadAsTheirCsvRows) {
  // A response of each mode, and the rows zeb group writes for it.
  struct Case {
    const char* what;
    std::string jsonl, csv;
    OutputMode mode;
  } cases[] = {
      {"APC",
       R"({"Success":true,"Id":"S1","DominantNpoc":"A01","DominantServiceLine":"10","Episodes":[)"
       R"({"Id":"E1","Success":true,"DominantNpoc":"A01","DominantServiceLine":"10","ServiceLine":["10","9"]},)"
       R"({"Id":"E2","Success":false,"Errors":[{"Field":"Age","Message":"is blank","Value":"","Index":""}],"ServiceLine":[]}]})"
       "\n"
       R"({"Success":false,"Errors":[{"Field":"INPUT","Message":"line 3: not valid JSON","Value":"","Index":""}],"Episodes":[]})"
       "\n",
       std::string(kHeader) +
           "S1,E1,true,A01,10,true,A01,10,10;9,\nS1,E2,true,A01,10,false,,,,Age: is blank\n"
           ",,false,,,false,,,,INPUT: line 3: not valid JSON\n",
       OutputMode::kApc},
      {"NAC",
       R"({"Success":true,"Id":"S1","Episodes":[{"Id":"E1","Success":true,"DominantNpoc":"F03","DominantServiceLine":"OP990"}]})"
       "\n",
       "SpellId,Id,Spell.Success,Success,DominantNpoc,DominantServiceLine,Errors\n"
       "S1,E1,true,true,F03,OP990,\n",
       OutputMode::kNac},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const Compared compared = Compare(test.jsonl, test.csv);
    // Two sources that found different modes would be refused here, so this also checks that the
    // readers agree on the mode.
    ASSERT_TRUE(compared.status.ok()) << compared.status.ToString();
    EXPECT_EQ(compared.result.mode, test.mode);
    EXPECT_TRUE(compared.result.same()) << FormatDiffText(compared.result);
    // Two outputs read as no records at all would also be the same; this makes sure that something
    // was paired.
    EXPECT_GT(compared.result.unchanged, 0u);
  }
}

// CompareOutputs gives back a source's own error, OLD's before NEW's, and itself refuses only two
// readable outputs of different modes. Both kinds must arrive as usage errors.
TEST(OutputDiff, OutputsItCannotCompareAreRefusedWithTheReason) {
  const std::string apc = Output(kOldRows);
  const std::string nac =
      "SpellId,Id,Spell.Success,Success,DominantNpoc,DominantServiceLine,Errors\nS1,E1,true,true,"
      "F03,OP990,\n";
  struct Case {
    const char* what;
    // The whole message is compared, since it has to name the side at fault and what is wrong with
    // it: the columns lacking, or the line that could not be used.
    std::string old, now, message;
  } cases[] = {
      {"two modes", apc, nac,
       "OLD text is an output of mode APC and NEW text one of mode NAC: zeb diff compares two "
       "outputs of one mode"},
      {"an input file", "SpellId,Id,Age,Diagnosis_1\nS1,E1,54,I210\n", apc,
       "OLD text is not an output of zeb group: it has no columns DominantNpoc, "
       "DominantServiceLine (its columns: SpellId, Id, Age, Diagnosis_1)"},
      {"requests", apc,
       R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[]}})"
       "\n",
       "NEW text: line 1 is a grouping request: the file is an input of zeb group, not its "
       "output"},
      {"not JSON", apc, "{\"Success\":true,\"Episodes\":[]}\n{oops\n",
       "NEW text: line 2 is not a response of the plug-in: the file is not an output of zeb group"},
      {"some APC columns", "SpellId,Id,Spell.DominantNpoc,DominantNpoc,DominantServiceLine\n", apc,
       "OLD text is not an output of zeb group: it has some of the APC columns "
       "Spell.DominantNpoc, Spell.DominantServiceLine and ServiceLine but not all"},
      {"empty", "", apc, "OLD text is empty: it is not an output of zeb group"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const Compared compared = Compare(test.old, test.now);
    EXPECT_EQ(compared.status.kind(), StatusKind::kUsage);
    EXPECT_EQ(compared.status.message(), test.message);
  }
}

}  // namespace
}  // namespace zeb
