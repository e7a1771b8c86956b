// The frame grouping on the built plug-in with the bundled sample tables:
// the sample spells give the same output rows at every thread count (the
// pieces are cut at spell beginnings and put back in order) and in chunks
// of any size (each chunk ending where a spell begins, its output handed
// on before the next is read), and what the host refuses is refused with
// its message.
#include "frames/frame_grouping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rows/csv.h"
#include "rows/input_source.h"
#include "testing/test_support.h"

namespace zeb::frames {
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

// The frame's cells as a FrameReader, counting the rows of each call.
class CountingReader : public FrameReader {
 public:
  explicit CountingReader(const FrameCells& frame) : frame_(frame) {}
  const std::vector<std::string>& header() const override { return frame_.header; }
  size_t rows() const override { return frame_.rows; }
  void Read(size_t column, size_t begin, size_t end, TextArena*, std::string_view* cells) override {
    EXPECT_LE(begin, end);
    EXPECT_LE(end, frame_.rows);
    mostRows = std::max(mostRows, end - begin);
    std::copy(frame_.columns[column].begin() + static_cast<ptrdiff_t>(begin),
              frame_.columns[column].begin() + static_cast<ptrdiff_t>(end), cells);
  }
  size_t mostRows = 0;  // in one call

 private:
  const FrameCells& frame_;
};

// Keeps the rows written, and the rows of each Write.
class RowsWriter : public FrameWriter {
 public:
  void Begin(const std::vector<std::string>& header) override { output.header = header; }
  void Write(OutputPieces pieces) override {
    const size_t before = output.pieces.size();
    for (auto& piece : pieces) output.pieces.push_back(std::move(piece));
    size_t rows = 0;
    for (size_t p = before; p < output.pieces.size(); ++p)
      rows += output.pieces[p]->columns.front().size();
    chunkRows.push_back(rows);
  }
  FrameOutput output;
  std::vector<size_t> chunkRows;
};

// The most rows of one spell in the sample frame (consecutive SpellIds).
size_t LongestSpell(const FrameCells& frame) {
  size_t longest = 0;
  size_t run = 0;
  for (size_t r = 0; r < frame.rows; ++r) {
    run = r > 0 && frame.columns[0][r] == frame.columns[0][r - 1] ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  return longest;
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

TEST_F(FrameGroupingTest, ChunksOfAnySizeGiveTheRowsAndWarningsOfOneChunk) {
  FrameCells frame;
  ReadSample("spells.csv", &frame);
  ASSERT_EQ(frame.header.front(), "SpellId");
  // The first spell again at the end: a spell that comes back after
  // others, many chunks later, warned of once.
  for (size_t c = 0; c < frame.columns.size(); ++c) {
    frame.columns[c].push_back(frame.columns[c][0]);
    frame.columns[c].push_back(frame.columns[c][1]);
  }
  frame.rows += 2;
  ASSERT_EQ(frame.columns[0][0], frame.columns[0][1]);
  const size_t longest = LongestSpell(frame);
  ASSERT_GT(longest, 2u);  // spells run past the ends of small chunks

  FrameOptions options;
  options.chunkRows = frame.rows;
  FrameOutput whole;
  GroupFrame(PluginSession::Get(), frame, options, &whole);
  const std::vector<std::vector<std::string>> expected = Rows(whole);
  ASSERT_EQ(expected.size(), frame.rows);
  ASSERT_EQ(std::count_if(whole.warnings.begin(), whole.warnings.end(),
                          [](const std::string& w) { return w.find("comes back") != w.npos; }),
            1);

  for (size_t chunkRows : {size_t{1}, size_t{2}, size_t{3}, size_t{500}, kFrameChunkRows}) {
    for (int threads : {1, 3}) {
      options.chunkRows = chunkRows;
      options.threads = threads;
      CountingReader reader(frame);
      RowsWriter writer;
      GroupFrame(PluginSession::Get(), reader, options, writer, &writer.output.warnings);
      const std::string label =
          std::to_string(chunkRows) + " rows a chunk, " + std::to_string(threads) + " threads";
      EXPECT_EQ(writer.output.header, whole.header) << label;
      EXPECT_EQ(Rows(writer.output), expected) << label;
      EXPECT_EQ(writer.output.warnings, whole.warnings) << label;
      // What is read and written at once is a chunk, longer only by the
      // rest of the spell at its end.
      const size_t bound = std::min(frame.rows, chunkRows + longest - 1);
      EXPECT_LE(reader.mostRows, bound) << label;
      EXPECT_LE(*std::max_element(writer.chunkRows.begin(), writer.chunkRows.end()), bound)
          << label;
      EXPECT_EQ(writer.chunkRows.size() > 1, chunkRows < frame.rows) << label;
    }
  }
}

TEST_F(FrameGroupingTest, AStopBetweenChunksEndsTheGroupingThere) {
  FrameCells frame;
  ReadSample("spells.csv", &frame);
  FrameOptions options;
  options.threads = 1;
  options.chunkRows = 100;  // a piece a chunk: asked only between chunks
  int asked = 0;
  options.stopRequested = [&asked] { return ++asked == 3; };
  CountingReader reader(frame);
  RowsWriter writer;
  std::vector<std::string> warnings;
  EXPECT_THROW(GroupFrame(PluginSession::Get(), reader, options, writer, &warnings), FrameStopped);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(writer.chunkRows.size(), 3u);  // the chunks before the third question
  EXPECT_TRUE(warnings.empty());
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
  FrameOptions partOfKept = missingKept;
  partOfKept.rows.keep = {"attend"};
  const std::vector<Case> cases = {
      {unknownMode, "the plug-in has no mode XYZ (its modes: APC, NAC)"},
      {missingKept, "keep: Ward: the header has no such column"},
      {partOfKept, "keep: attend: the header has no such column (did you mean ATTENDED?)"},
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
}  // namespace zeb::frames
