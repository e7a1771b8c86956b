// The CSV reader (records, quoting, line numbers, recovery from bad rows),
// the cell writer, the line reader, and how a header's columns become the
// fields of a request.
#include "host/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/csv_spells.h"
#include "host/input_source.h"

namespace zeb {
namespace {

// Runs short texts through the CSV reader, the line reader and the cell writer, then through the
// functions that turn a header and rows into a request and a response back into rows, and compares
// the results with literal expected values. ReadAll flattens what the reader yields into
// ReadRecord values, which the splitting test and the writer's round trip compare. The CsvSpells
// tests first build a layout from a header, since both the request and the output rows are made
// from one. The tests share only the constant kListFields, so they can run in any order.
struct ReadRecord {
  std::vector<std::string> cells;
  int64_t line;
  std::string error;  // "" or a part of the message
};

// Collects records until Next returns false. A record with an error is kept like the others,
// because Next returns true for it too.
std::vector<ReadRecord> ReadAll(const std::string& text) {
  StringSource source(text);
  CsvReader reader(source);
  CsvRecord record;
  std::vector<ReadRecord> records;
  while (reader.Next(&record)) {
    ReadRecord r{{}, record.line, record.error};
    // The cells are copied out because the same CsvRecord is passed to Next again for the
    // following record.
    for (size_t i = 0; i < record.size(); ++i) r.cells.push_back(record[i]);
    records.push_back(r);
  }
  return records;
}

TEST(CsvReader, SplitsRecordsAsRfc4180) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<ReadRecord> expected;
  };
  const Case cases[] = {
      {"LF, last line without LF", "a,b\nc,d", {{{"a", "b"}, 1, ""}, {{"c", "d"}, 2, ""}}},
      {"CRLF, empty cells", "a,,b\r\n,\r\n", {{{"a", "", "b"}, 1, ""}, {{"", ""}, 2, ""}}},
      {"byte order mark, blank lines skipped", "\xEF\xBB\xBFId\n\n\r\nx\n", {{{"Id"}, 1, ""}, {{"x"}, 4, ""}}},
      {"quoted separators, quotes and line ends",
       "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\nnext,\"\"\n",
       {{{"a,b", "say \"hi\"", "two\nlines"}, 1, ""}, {{"next", ""}, 3, ""}}},
      {"quoted cell then CRLF", "\"a\"\r\nb\r\n", {{{"a"}, 1, ""}, {{"b"}, 2, ""}}},
      {"a quote inside an unquoted cell is a character", "ab\"c,d\n", {{{"ab\"c", "d"}, 1, ""}}},
      {"a character after a closing quote", "\"ab\"c,d\nok\n",
       {{{"abc", "d"}, 1, "after the closing quote"}, {{"ok"}, 2, ""}}},
      // The unclosed quote swallows no more than its own line: the lines
      // after it are read again as rows of their own.
      {"a quote never closed", "x,\"open\ny,1\nz,2\n",
       {{{"x", "open"}, 1, "never closed"}, {{"y", "1"}, 2, ""}, {{"z", "2"}, 3, ""}}},
  };
  for (const Case& c : cases) {
    const std::vector<ReadRecord> records = ReadAll(c.input);
    // The loop below indexes both vectors with one counter, so unequal sizes must end the test
    // here.
    ASSERT_EQ(records.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].cells, c.expected[i].cells) << c.name << " record " << i;
      EXPECT_EQ(records[i].line, c.expected[i].line) << c.name << " record " << i;
      // An expected empty error is compared exactly, because find("") succeeds in any string and
      // would let an unexpected message pass.
      if (c.expected[i].error.empty()) {
        EXPECT_EQ(records[i].error, "") << c.name << " record " << i;
      } else {
        EXPECT_NE(records[i].error.find(c.expected[i].error), std::string::npos)
            << c.name << " record " << i << ": " << records[i].error;
      }
    }
  }
}

TEST(CsvReader, RereadsTheLinesAfterTheFirstOfARejectedRecord) {
  // A quoted cell that runs over two lines, in a row the caller finds too
  // wide: its second line is read again, as a row of its own.
  StringSource source("x,\"b\nc\",y\nd,e\n");
  CsvReader reader(source);
  CsvRecord record;
  ASSERT_TRUE(reader.Next(&record));
  // The line feed and the quoted text around it are one cell, so the record is x, "b\nc" and y:
  // three cells over two lines.
  EXPECT_EQ(record.size(), 3u);
  EXPECT_EQ(record.lines, 2);
  reader.RereadAfterFirstLine();
  std::vector<std::string> lines;
  while (reader.Next(&record)) {
    // Line number, first cell, and a "!" if the record has an error; the expected strings have no
    // "!", so both rows must be free of errors.
    lines.push_back(std::to_string(record.line) + ":" + record[0] + (record.error.empty() ? "" : "!"));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"2:c\"", "3:d"}));
}

TEST(CsvReader, RecordsAcrossReadChunksAndBytesConsumed) {
  std::string text;
  // Rows grow from 16 to 24 bytes as the number gains digits, about 2.4 million bytes in all, so
  // record ends do not fall at one fixed interval.
  for (int i = 0; i < 100000; ++i) text += "row" + std::to_string(i) + ",\"quoted " + std::to_string(i) + "\"\n";
  StringSource source(text);
  CsvReader reader(source);
  CsvRecord record;
  int count = 0;
  while (reader.Next(&record)) {
    // ASSERT stops at the first wrong record instead of reporting up to 100000 of them.
    ASSERT_EQ(record.size(), 2u);
    ASSERT_EQ(record[1], "quoted " + std::to_string(count));
    ASSERT_EQ(record.line, count + 1);
    ++count;
  }
  EXPECT_EQ(count, 100000);
  // The count covers raw input bytes, with the quotes and line feeds that never reach a cell.
  EXPECT_EQ(reader.bytesConsumed(), text.size());
}

// A comma, a quote, a line feed or a carriage return brings quotes around the cell, and inner
// quotes are doubled; blanks at either end do not.
TEST(CsvWriter, QuotesOnlyWhatNeedsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"}, {"", ""}, {"a,b", "\"a,b\""}, {"say \"x\"", "\"say \"\"x\"\"\""},
      {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""}, {" spaced ", " spaced "},
  };
  for (const auto& [cell, expected] : cases) {
    std::string row;
    AppendCsvCell(&row, cell);
    EXPECT_EQ(row, expected);
    // What the writer writes, the reader reads back.
    if (*cell != '\0') {
      // The empty cell is left out of the round trip: it is written as nothing, and the line feed
      // alone would be a blank line, which the reader skips.
      const std::vector<ReadRecord> back = ReadAll(row + "\n");
      ASSERT_EQ(back.size(), 1u);
      EXPECT_EQ(back[0].cells, std::vector<std::string>{cell});
    }
  }
}

// Unlike the CSV reader, the line reader returns blank lines too, so the caller decides what to do
// with them.
TEST(LineReader, SplitsLinesKeepingCarriageReturns) {
  StringSource source("\xEF\xBB\xBF{\"a\":1}\r\n\nlast");
  LineReader reader(source);
  std::string_view line;
  std::vector<std::string> lines;
  while (reader.Next(&line)) lines.push_back(std::to_string(reader.lineNumber()) + ":" + std::string(line));
  EXPECT_EQ(lines, (std::vector<std::string>{"1:{\"a\":1}\r", "2:", "3:last"}));
  // 3 bytes of byte order mark, 7 of JSON, 2 for CRLF, 1 for the blank line and 4 for "last" make
  // 17; the mark counts although it is not in the line.
  EXPECT_EQ(reader.bytesConsumed(), 17u);
}

// Decides how a header name is read: Diagnosis_2 is position 2 of a list because Diagnosis is
// here, while Note_1 stays a plain name.
const std::set<std::string> kListFields = {"Diagnosis", "Procedure", "ServiceLine"};

// Builds the layout and then the request for one spell in mode APC. An empty spellId gives a spell
// without an "Id".
std::string RequestFor(const std::vector<std::string>& header, const std::vector<RowCells>& rows,
                       std::string_view spellId) {
  CsvLayout layout;
  std::string error;
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void.
  EXPECT_TRUE(BuildCsvLayout(header, kListFields, &layout, &error)) << error;
  std::vector<const RowCells*> pointers;
  // The loop variable must be a reference: the address taken is then that of the element in rows,
  // which outlives the call below.
  for (const RowCells& row : rows) pointers.push_back(&row);
  std::string request;
  AppendCsvRequest(layout, "APC", spellId, pointers, &request);
  return request;
}

// Single fields come before lists whatever the column order, so Age precedes Diagnosis in the
// second request although its column is last.
TEST(CsvSpells, ColumnsBecomeRequestFields) {
  // Positions up to the last non-empty cell are sent, so a gap stays an
  // empty code; an empty single cell leaves its field out; columns may come
  // in any order; an unnamed column is ignored.
  EXPECT_EQ(RequestFor({"SpellId", "Id", "SEX", "Diagnosis_2", "Diagnosis_1", "Diagnosis_3", "", "Procedure_1"},
                       {{"S1", "E1", "1", "", "A01", "B02", "junk", ""}, {"S1", "E2", "", "X\"1", "", "", "", "P"}},
                       "S1"),
            R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[)"
            R"({"SpellId":"S1","Id":"E1","SEX":"1","Diagnosis":["A01","","B02"]},)"
            R"({"SpellId":"S1","Id":"E2","Diagnosis":["","X\"1"],"Procedure":["P"]}]}})");
  // One column with codes separated by ';', trailing empty codes dropped;
  // "Old" lists are lists too; no spell Id when there is none.
  EXPECT_EQ(RequestFor({"Id", "Diagnosis", "DiagnosisOld_1", "Age"}, {{"E1", "A;;B;", "Z", "54"}}, ""),
            R"({"Group":"APC","Spell":{"Episodes":[{"Id":"E1","Age":"54","Diagnosis":["A","","B"],"DiagnosisOld":["Z"]}]}})");
}

TEST(CsvSpells, HeadersThatCannotBeReadUnambiguously) {
  // In turn: a name given twice, a list given both as one column and by position, in either order,
  // and position 0, where numbering starts at 1.
  const std::vector<std::vector<std::string>> headers = {
      {"Id", "SEX", "SEX"},
      {"Diagnosis", "Diagnosis_1"},
      {"Procedure_1", "Procedure"},
      {"Diagnosis_0"},
  };
  for (const auto& header : headers) {
    // Layout and error are new for each header, so a message left by the previous one cannot
    // satisfy the check below.
    CsvLayout layout;
    std::string error;
    EXPECT_FALSE(BuildCsvLayout(header, kListFields, &layout, &error)) << header.back();
    EXPECT_FALSE(error.empty());
  }
  // A suffix on a name that is not a list is just a name.
  CsvLayout layout;
  std::string error;
  ASSERT_TRUE(BuildCsvLayout({"Note_1", "SpellId"}, kListFields, &layout, &error));
  // SpellId is counted among the single fields as well as being noted in spellIdColumn, whose
  // index starts at 0.
  ASSERT_EQ(layout.singles.size(), 2u);
  EXPECT_EQ(layout.singles[0].name, "Note_1");
  EXPECT_EQ(layout.spellIdColumn, 1);
}

TEST(CsvSpells, OutputRowsFromAResponse) {
  SchemaMode mode;
  mode.name = "APC";
  mode.outputSpellFields = {{"DominantNpoc", false}};
  // The flag marks a list output: ServiceLine ["10","9"] becomes the one cell 10;9.
  mode.outputEpisodeFields = {{"DominantServiceLine", false}, {"ServiceLine", true}};
  EXPECT_EQ(CsvOutputHeader(mode),
            "SpellId,Id,Spell.Success,Spell.DominantNpoc,Success,DominantServiceLine,ServiceLine,Errors\n");

  CsvLayout layout;
  std::string error;
  ASSERT_TRUE(BuildCsvLayout({"SpellId", "Id", "SEX"}, kListFields, &layout, &error));
  const RowCells e1 = {"S1", "E1", "1"};
  const RowCells bad = {"S1", "E9"};
  const RowCells e2 = {"S1", "E2", "3"};
  // Each entry is the cells, the input line and what was wrong with the row. The response has
  // episodes only for E1 and E2, so the bad row in the middle must not use up one of them.
  const std::vector<UnitRow> rows = {
      {&e1, 2, ""}, {&bad, 3, "2 cells where the header has 3"}, {&e2, 4, ""}};
  rapidjson::Document response;
  response.Parse(
      R"({"Success":true,"Errors":[{"Field":"PLUGIN","Message":"m","Value":"","Index":""}],"Id":"S1","DominantNpoc":"A01","Episodes":[)"
      R"({"Id":"E1","Success":true,"DominantServiceLine":"9","ServiceLine":["10","9"]},)"
      R"({"Id":"E2","Success":false,"Errors":[{"Field":"SEX","Message":"is invalid","Value":"3","Index":""},{"Field":"Procedure","Message":"is invalid","Value":"Q,2","Index":"2"}],"ServiceLine":[]}]})");
  std::string out;
  RunStats stats;
  AppendCsvRows(mode, layout, "S1", rows, &response, NpocLevel::Spell, &out, &stats);
  const std::string leftOut = "INPUT: line 3 of this spell could not be read; the spell was grouped without it";
  // Only the last row has its Errors cell quoted, because of the comma in "Q,2". The bad row shows
  // Spell.Success false although the spell itself succeeded.
  EXPECT_EQ(out, "S1,E1,true,A01,true,9,10;9,PLUGIN: m | " + leftOut + "\n" +
                     "S1,E9,false,,false,,,INPUT: line 3: 2 cells where the header has 3\n" +
                     "S1,E2,true,A01,false,,,\"PLUGIN: m | SEX: is invalid [3] | Procedure: is invalid [Q,2] (2) | " +
                     leftOut + "\"\n");
  EXPECT_EQ(stats.spellsRead, 1u);
  EXPECT_EQ(stats.spellsGrouped, 1u);
  // The unreadable row counts as an episode read, so the total is 3, while only E1 counts as
  // grouped.
  EXPECT_EQ(stats.episodesRead, 3u);
  EXPECT_EQ(stats.episodesGrouped, 1u);
  EXPECT_EQ(stats.inputErrors, 1u);
  // The key leaves out value and index, so the same error with different values adds to one count.
  EXPECT_EQ(stats.errors.at("SEX: is invalid"), 1u);
  EXPECT_EQ(stats.npoc.at("A01"), 1u);
}

}  // namespace
}  // namespace zeb
