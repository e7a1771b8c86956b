// What the batch page says of an ended run: zeb group's own messages in
// words for a page (the uploaded file's name, no command-line advice), and
// the headline, level, counts and warnings of a run's summary.
#include "tools/serve/batch_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

// The rows take the rewrites for the help hint, the kept columns, the column map, the mode and the
// delimiter in turn. Expected texts are only parts of the result, chosen to span the place where a
// replacement meets the text around it.
TEST(PageMessageTest, ZebGroupsMessagesInWordsForAPage) {
  struct Case {
    const char* message;  // as zeb group prints it after "zeb group: "
    std::string shown;    // a part of what the page shows
  };
  const Case cases[] = {
      {"input.csv: line 1 (the header): the column Id appears twice in the header (see 'zeb "
       "group --help')",
       "ward list.csv: line 1 (the header): the column Id appears twice in the header"},
      {"input.csv: line 1 (the header): --keep patientno: the header has no such column (see "
       "'zeb group --help')",
       "the column to keep patientno: the header has no such column"},
      {"no episode of input.csv was grouped: every one has \"ADMIMETH: is blank\", and no column "
       "is read as ADMIMETH, Age (columns not read: Years): name the column of each field with "
       "--rename COLUMN=FIELD or --columns FILE (zeb columns input.csv prints a starting map)",
       "(columns not read: Years): give a column map with the file, naming the column that holds "
       "each field"},
      {"no episode of input.csv was grouped: every one has \"ADMIMETH: is blank\", and its "
       "columns are those of NAC: give --mode NAC if it holds NAC activity",
       "choose the mode NAC if it holds NAC activity"},
      {"input.csv: columns that APC does not read: Attended (--keep carries columns to the "
       "output; --strict-columns refuses them)",
       "Attended (give them under \"Keep columns\" to carry them to the grouped file)"},
      {"input.csv: the header has one column, separated by ',', but holds ';': give --delimiter "
       "; (see 'zeb group --help')",
       "but holds ';': save the file with one separator"},
      {"input.csv: line 1 (the header): columns.csv line 2: the header has no such column",
       "the column map line 2: the header has no such column"},
  };
  for (const Case& c : cases) {
    // The uploaded name has a blank in it and shares nothing with the fragments searched for
    // below, so a hit there can only be a leftover.
    const std::string shown = PageMessage(c.message, "input.csv", "ward list.csv");
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    // Checks what must be gone: "--" finds any option, "zeb " any command to type, "input.csv" the
    // name inside the run's folder, and "FILE" a placeholder from the usage text.
    for (const char* commandLine : {"--", "zeb ", "input.csv", "FILE"})
      EXPECT_EQ(shown.find(commandLine), std::string::npos) << commandLine << " in: " << shown;
  }
  // Without a name the run's own file name stands (a script's upload).
  EXPECT_EQ(PageMessage("input.csv: line 3: x", "input.csv", ""), "input.csv: line 3: x");
}

// Builds the smallest summary that DescribeOutcome counts, with the same numbers for spells and
// episodes. episodesGrouped must not exceed episodesRead, since the unsigned difference would wrap
// round. Further members go in `more`, which has to begin with a comma because it follows the
// "Episodes" object.
std::string Summary(uint64_t episodesRead, uint64_t episodesGrouped, const std::string& more = "") {
  return "{\"Spells\":{\"Read\":" + std::to_string(episodesRead) +
         ",\"Grouped\":" + std::to_string(episodesGrouped) +
         ",\"Failed\":" + std::to_string(episodesRead - episodesGrouped) +
         "},\"Episodes\":{\"Read\":" + std::to_string(episodesRead) +
         ",\"Grouped\":" + std::to_string(episodesGrouped) +
         ",\"Failed\":" + std::to_string(episodesRead - episodesGrouped) + "}" + more + "}";
}

// Exit status and counts are varied together to show which of them decides. The message is left
// empty, so the advice here depends on neither the mode nor the column map.
TEST(DescribeOutcomeTest, LevelAndHeadlineFollowWhatGrouped) {
  struct Case {
    int exit;
    std::string summary;
    bool partial;
    std::string level;
    std::string headline;
  };
  // Five and four of 10 stand on either side of the limit of one half. Status 4 is the one for
  // nothing grouped and gives the same headline as status 0 with no episode grouped. The row with
  // status 3 has all 10 episodes grouped and is still a failure: a failing status outweighs the
  // counts.
  const Case cases[] = {
      {0, Summary(1000, 990), false, "success", "Done: 990 of 1,000 episodes grouped (99%)"},
      {0, Summary(10, 5), false, "success", "Done: 5 of 10 episodes grouped (50%)"},
      {0, Summary(10, 4), false, "warning", "Little was grouped: 4 of 10 episodes (40%)"},
      {0, Summary(10, 0), false, "warning", "Nothing was grouped"},
      {4, Summary(10, 0), false, "warning", "Nothing was grouped"},
      {0, "", false, "success", "Done"},
      {0, Summary(0, 0), false, "warning",
       "Nothing was grouped: the file holds no episode that could be read"},
      {2, "", false, "failure", "a.csv could not be grouped"},
      {3, Summary(10, 10), true, "failure", "Grouping a.csv stopped part way"},
      {-1, "", false, "failure", "a.csv could not be grouped"},
  };
  for (const Case& c : cases) {
    const BatchOutcome outcome = DescribeOutcome(c.exit, c.summary, "", "a.csv", c.partial);
    EXPECT_EQ(outcome.level, c.level) << c.headline;
    EXPECT_EQ(outcome.headline, c.headline);
    // Advice must be empty exactly when the level is "success", so a warning or failure without a
    // next step fails the test too.
    EXPECT_EQ(outcome.level == "success", outcome.advice.empty()) << c.headline;
  }
  // Without a summary, the words "(the header)" in the message are all that leads to this advice.
  const BatchOutcome failed = DescribeOutcome(
      2, "", "a.csv: line 1 (the header): the column Id appears twice", "a.csv", false);
  EXPECT_NE(failed.advice.find("header line"), std::string::npos) << failed.advice;
  // This message holds both "(the header)" and "the column map"; the advice about the map has to
  // win, which fixes the order of the searches in DescribeOutcome.
  const BatchOutcome badMap = DescribeOutcome(
      2, "", "a.csv: line 1 (the header): the column map line 1: APC has no field X", "a.csv",
      false);
  EXPECT_NE(badMap.advice.find("Correct the column map"), std::string::npos) << badMap.advice;
  std::string json;
  // Two of 3 episodes is more than half (4 < 3 is false), so the level is "success", and 66.7 is
  // rounded to 67%. The expected text starts with a comma and has no outer braces, because it
  // continues an object that is already open.
  AppendOutcomeJson(DescribeOutcome(0, Summary(3, 2), "", "a.csv", false), &json);
  EXPECT_EQ(json,
            ",\"Level\":\"success\",\"Headline\":\"Done: 2 of 3 episodes grouped (67%)\","
            "\"Advice\":\"\",\"Warnings\":[],\"Counts\":{\"Spells\":{\"Read\":3,\"Grouped\":2,"
            "\"Failed\":1},\"Episodes\":{\"Read\":3,\"Grouped\":2,\"Failed\":1}}");
}

// One summary sets off almost every warning at once, so the comparison fixes their wording, their
// order and that nothing else is added.
TEST(DescribeOutcomeTest, WarningsAreTheSummarysFacts) {
  // The numbers pick particular branches: 30 errors among 40 episodes pass the half, counts of 2
  // and 1 take the plural and singular forms, and ValuesUppercased is 0 to show that it is still
  // named beside the 3 trimmed values.
  const std::string summary =
      Summary(40, 10,
              ",\"Errors\":[{\"Error\":\"SEX: is blank\",\"Count\":30}],\"InputErrors\":2,"
              "\"EpisodesWithoutServiceLine\":1,\"ValuesTrimmed\":3,\"ValuesUppercased\":0,"
              "\"SpellsOutOfOrder\":2,\"OutOfOrderSpellIds\":[\"S7\",\"S9\"],"
              "\"UnreadColumns\":[\"PatientNo\",\"Wrad (did you mean Ward?)\"],"
              "\"ColumnsReadAs\":[\"SPELLID as SpellId\"]");
  // A kept column is matched as zeb group matches names; it is not "not read".
  const BatchOutcome outcome = DescribeOutcome(0, summary, "", "a.csv", false, {"patientno"});
  // PatientNo is missing from the unread columns because the kept name "patientno" matches it
  // without regard to case, while Wrad stays and carries its hint along.
  const std::vector<std::string> expected = {
      "Most episodes failed for one reason: 30 of 40 (75%) have \"SEX: is blank\".",
      "Columns not read: Wrad (did you mean Ward?) (give them under \"Keep columns\" to carry "
      "them to the grouped file).",
      "Columns read by the name they match: SPELLID as SpellId.",
      "2 spells have rows that are not next to each other in the file, and were grouped as "
      "separate spells (S7, S9): sort the file by spell to group each spell whole.",
      "2 rows of the file could not be read (their Errors cell in the grouped file says why).",
      "1 grouped episode has no service line.",
      "Values sent otherwise than written: 3 trimmed of spaces, 0 upper-cased.",
  };
  EXPECT_EQ(outcome.warnings, expected);
  // The level comes from the share grouped, 10 of 40 (20 < 40), and not from there being warnings.
  EXPECT_EQ(outcome.level, "warning");
}

}  // namespace
}  // namespace zeb
