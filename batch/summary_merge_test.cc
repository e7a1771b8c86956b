// A summary read back is the summary it was written from: every field of
// FormatSummaryJson is one ReadSummaryJson takes, so that a merge loses
// nothing; and the parts' counts add up, their examples in part order.
#include "batch/summary_merge.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

// Every field a summary can hold, each with a value of its own.
void FillEverything(RunStats* stats, RunInfo* info) {
  stats->spellsRead = 9;
  stats->spellsGrouped = 7;
  stats->spellsFailed = 2;
  stats->episodesRead = 30;
  stats->episodesGrouped = 24;
  stats->episodesFailed = 6;
  stats->inputErrors = 1;
  stats->episodesWithoutServiceLine = 3;
  stats->valuesTrimmed = 4;
  stats->valuesUppercased = 5;
  stats->spellsOutOfOrder = 2;
  stats->outOfOrderIds = {"S7", "S2"};
  stats->errors = {{"Age: is blank", 20}, {"INPUT: 12 cells where the header has 11", 1}};
  stats->examples["Age: is blank"] = {{3, "S1", 0}, {8, "S2", 1}};
  stats->npoc = {{"", 2}, {"A01", 7}};
  stats->serviceLines = {{"OC101", 11}, {"GS99", 2}};
  stats->dominantServiceLines = {{"", 6}, {"OC101", 24}};
  info->input = "2 files";
  info->inputNames = {"apr.csv", "apr2.csv"};
  info->lastInputName = "apr2.csv";
  stats->inputs = {{10, 4, 12, 3, 11}, {20, 5, 12, 3, 10}};
  stats->errorsCounted = 21;
  info->format = "csv";
  info->outputFormat = "jsonl";
  info->mode = "APC";
  info->npocLabel = "of the spells";
  info->threads = 3;
  info->seconds = 1.5;
  info->interrupted = true;
  info->lastLine = 41;
  info->unreadColumns = {"AGE (did you mean Age?)"};
  info->columnsReadAs = {"SPELLID as SpellId"};
  info->columnsReadAsShown = info->columnsReadAs;
  info->hostVersion = "1.0";
  info->hostPackage = "none (built from source)";
  info->pluginName = "ZEB_2425";
  info->pluginVersion = "1.0";
  info->tablesDirectory = "tables/";
  info->tablesBundled = true;
  info->tablesFingerprint = "fnv1a64:0123456789abcdef";
  info->startedAt = "2027-01-02T23:41:02+05:30";
  info->parts = {{"apr.summary.json", "apr.csv", "2027-01-01T10:00:00+00:00", 5, 16}};
  info->serviceLineNames = {{"OC101", "Adult cardiac surgery"}};
}

TEST(SummaryMerge, ASummaryReadBackIsWrittenAsItWas) {
  RunStats stats;
  RunInfo info;
  FillEverything(&stats, &info);
  const std::string written = FormatSummaryJson(stats, info);
  RunStats readStats;
  RunInfo readInfo;
  ASSERT_TRUE(ReadSummaryJson(written, &readStats, &readInfo).ok());
  EXPECT_EQ(FormatSummaryJson(readStats, readInfo), written);
  EXPECT_FALSE(ReadSummaryJson("{\"Input\":\"x\"}", &readStats, &readInfo).ok());
}

TEST(SummaryMerge, CountsAddUpAndExamplesFollowThePartsOrder) {
  // A part of two files, then a part of one.
  RunStats stats;
  RunInfo info;
  FillEverything(&stats, &info);
  info.interrupted = false;
  info.parts.clear();
  RunStats other = stats;
  RunInfo otherInfo = info;
  otherInfo.input = "may.csv";
  otherInfo.inputNames.clear();
  other.inputs.clear();
  other.examples["Age: is blank"] = {{2, "T1", 0}};
  const std::vector<SummaryPart> parts = {{"a.json", FormatSummaryJson(stats, info)},
                                          {"b.json", FormatSummaryJson(other, otherInfo)}};
  RunStats merged;
  RunInfo mergedInfo;
  ASSERT_TRUE(MergeSummaries(parts, false, &merged, &mergedInfo).ok());
  EXPECT_EQ(merged.spellsRead, 18u);
  EXPECT_EQ(merged.errors.at("Age: is blank"), 40u);
  EXPECT_EQ(merged.npoc.at(""), 4u);
  EXPECT_EQ(merged.dominantServiceLines.at("OC101"), 48u);
  EXPECT_EQ(merged.spellsOutOfOrder, 4u);
  EXPECT_EQ(merged.outOfOrderIds, (std::vector<std::string>{"S7", "S2", "S7", "S2"}));
  EXPECT_DOUBLE_EQ(mergedInfo.seconds, 3.0);
  // Three files: the first part's two, then the second's, whose rows are its
  // episodes read (CSV).
  EXPECT_EQ(mergedInfo.input, "3 files");
  EXPECT_EQ(mergedInfo.inputNames, (std::vector<std::string>{"apr.csv", "apr2.csv", "may.csv"}));
  ASSERT_EQ(merged.inputs.size(), 3u);
  EXPECT_EQ(merged.inputs[1].rows, 20u);
  EXPECT_EQ(merged.inputs[2].rows, 30u);
  EXPECT_EQ(merged.inputs[2].errors, 21u);
  // The first part's examples, then the second's, each of its own file.
  std::vector<std::string> examples;
  for (const RunStats::Example& example : merged.examples.at("Age: is blank")) {
    examples.push_back(mergedInfo.inputNames[example.input] + ":" + std::to_string(example.line) +
                       ":" + example.spellId);
  }
  EXPECT_EQ(examples, (std::vector<std::string>{"apr.csv:3:S1", "apr2.csv:8:S2", "may.csv:2:T1"}));
  ASSERT_EQ(mergedInfo.parts.size(), 2u);
  EXPECT_EQ(mergedInfo.parts[1].summary, "b.json");
  EXPECT_EQ(mergedInfo.parts[1].spellsRead, 9u);
}

}  // namespace
}  // namespace zeb
