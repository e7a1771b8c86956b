// The frame grouping on the built plug-in with the bundled sample tables:
// the sample spells give the same output rows at every thread count (the
// pieces are cut at spell beginnings and put back in order), and what the
// host refuses is refused with its message.
#include "python/module/frame_grouping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rows/csv.h"
#include "rows/input_source.h"
#include "testing/test_support.h"

namespace zeb::python {
namespace {

// data/sample/<name> as a frame of text cells.
void ReadSample(const std::string& name, FrameCells* frame) {
  StringSource source(testing::ReadFile(testing::SourceDir() + "/data/sample/" + name));
  CsvReader reader(source);
  CsvRecord record;
  ASSERT_TRUE(reader.Next(&record));
  for (size_t c = 0; c < record.size(); ++c) frame->header.push_back(record[c]);
  frame->columns.assign(frame->header.size(), {});
  while (reader.Next(&record)) {
    ASSERT_EQ(record.size(), frame->header.size());
    for (size_t c = 0; c < record.size(); ++c)
      frame->columns[c].push_back(frame->arena.Store(record[c]));
    ++frame->rows;
  }
}

std::vector<std::vector<std::string>> Rows(const FrameOutput& output) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& piece : output.pieces) {
    const size_t count = piece->columns.empty() ? 0 : piece->columns.front().size();
    for (size_t r = 0; r < count; ++r) {
      rows.emplace_back();
      for (const auto& column : piece->columns) rows.back().emplace_back(column[r]);
    }
  }
  return rows;
}

class FrameGroupingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The bundled sample tables with their sample key, as a Grouper() prepares them.
    testing::ScopedEnv key("ZEB_TABLE_KEY", std::nullopt);
    testing::ScopedEnv keyFile("ZEB_TABLE_KEY_FILE", std::nullopt);
    PluginSession::Get().Prepare(SessionRequest{testing::PluginPath(), std::nullopt, std::nullopt,
                                                testing::BuildDir() + "/sample-tables"});
  }
};

TEST_F(FrameGroupingTest, EveryThreadCountGivesTheRowsOfOneThread) {
  FrameCells frame;
  ReadSample("spells.csv", &frame);
  FrameOptions options;
  options.threads = 1;
  FrameOutput one;
  GroupFrame(PluginSession::Get(), frame, options, &one);
  const std::vector<std::vector<std::string>> expected = Rows(one);
  ASSERT_EQ(expected.size(), frame.rows);
  EXPECT_EQ(one.header.front(), "SpellId");
  EXPECT_EQ(one.header.back(), "Errors");
  for (int threads : {2, 4, 7}) {
    options.threads = threads;
    FrameOutput output;
    GroupFrame(PluginSession::Get(), frame, options, &output);
    EXPECT_EQ(output.header, one.header);
    EXPECT_EQ(Rows(output), expected) << threads << " threads";
  }
}

TEST_F(FrameGroupingTest, WhatTheHostRefusesIsRefusedWithItsMessage) {
  FrameCells frame;
  ReadSample("nac.csv", &frame);
  struct Case {
    FrameOptions options;
    std::string message;
  };
  FrameOptions unknownMode;
  unknownMode.rows.mode = "XYZ";
  FrameOptions missingKept;
  missingKept.rows.mode = "NAC";
  missingKept.rows.keep = {"Ward"};
  const std::vector<Case> cases = {
      {unknownMode, "the plug-in has no mode XYZ (its modes: APC, NAC)"},
      {missingKept, "keep: Ward: the header has no such column"},
  };
  for (const Case& c : cases) {
    FrameOutput output;
    try {
      GroupFrame(PluginSession::Get(), frame, c.options, &output);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace zeb::python
