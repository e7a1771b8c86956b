// The CSV reader (records, quoting, line numbers, recovery from bad rows),
// the cell writer, the line reader, and how a header's columns become the
// fields of a request.
#include "rows/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rows/episode_rows.h"
#include "rows/input_source.h"
#include "rows/run_warnings.h"
#include "rows/spell_order.h"

namespace zeb {
namespace {

struct ReadRecord {
  std::vector<std::string> cells;
  int64_t line;
  std::string error;  // "" or a part of the message
};

std::vector<ReadRecord> ReadAll(const std::string& text) {
  StringSource source(text);
  CsvReader reader(source);
  CsvRecord record;
  std::vector<ReadRecord> records;
  while (reader.Next(&record)) {
    ReadRecord r{{}, record.line, record.error};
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
      {"byte order mark, blank lines skipped",
       "\xEF\xBB\xBFId\n\n\r\nx\n",
       {{{"Id"}, 1, ""}, {{"x"}, 4, ""}}},
      {"quoted separators, quotes and line ends",
       "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\nnext,\"\"\n",
       {{{"a,b", "say \"hi\"", "two\nlines"}, 1, ""}, {{"next", ""}, 3, ""}}},
      {"quoted cell then CRLF", "\"a\"\r\nb\r\n", {{{"a"}, 1, ""}, {{"b"}, 2, ""}}},
      {"a quote inside an unquoted cell is a character", "ab\"c,d\n", {{{"ab\"c", "d"}, 1, ""}}},
      {"a character after a closing quote",
       "\"ab\"c,d\nok\n",
       {{{"abc", "d"}, 1, "after the closing quote"}, {{"ok"}, 2, ""}}},
      // The unclosed quote swallows no more than its own line: the lines
      // after it are read again as rows of their own.
      {"a quote never closed",
       "x,\"open\ny,1\nz,2\n",
       {{{"x", "open"}, 1, "never closed"}, {{"y", "1"}, 2, ""}, {{"z", "2"}, 3, ""}}},
  };
  for (const Case& c : cases) {
    const std::vector<ReadRecord> records = ReadAll(c.input);
    ASSERT_EQ(records.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].cells, c.expected[i].cells) << c.name << " record " << i;
      EXPECT_EQ(records[i].line, c.expected[i].line) << c.name << " record " << i;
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
  EXPECT_EQ(record.size(), 3u);
  EXPECT_EQ(record.lines, 2);
  reader.RereadAfterFirstLine();
  std::vector<std::string> lines;
  while (reader.Next(&record)) {
    lines.push_back(std::to_string(record.line) + ":" + record[0] +
                    (record.error.empty() ? "" : "!"));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"2:c\"", "3:d"}));
}

TEST(CsvReader, RecordsAcrossReadChunksAndBytesConsumed) {
  std::string text;
  for (int i = 0; i < 100000; ++i)
    text += "row" + std::to_string(i) + ",\"quoted " + std::to_string(i) + "\"\n";
  StringSource source(text);
  CsvReader reader(source);
  CsvRecord record;
  int count = 0;
  while (reader.Next(&record)) {
    ASSERT_EQ(record.size(), 2u);
    ASSERT_EQ(record[1], "quoted " + std::to_string(count));
    ASSERT_EQ(record.line, count + 1);
    ++count;
  }
  EXPECT_EQ(count, 100000);
  EXPECT_EQ(reader.bytesConsumed(), text.size());
}

TEST(CsvReader, TheSeparatorIsTheHeaderLines) {
  const std::pair<std::string, char> cases[] = {
      {"SpellId;Id;Age\nS1,E1,5\n", ';'},
      {"SpellId\tId\n", '\t'},
      {"SpellId|Id|Age\n", '|'},
      {"\"Spell;Id\",Id\n", ','},           // not inside quotes
      {"Id\n", ','},                        // one column: the default
      {"\r\n\nSpellId;Id;Age\r\n", ';'},    // after the empty lines the reader skips
      {"\xEF\xBB\xBF\nSpellId|Id\n", '|'},  // and a byte order mark
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(DetectCsvDelimiter(text), expected) << text;
}

TEST(CsvWriter, QuotesOnlyWhatNeedsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"x\"", "\"say \"\"x\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" spaced ", " spaced "},
  };
  for (const auto& [cell, expected] : cases) {
    std::string row;
    AppendCsvCell(&row, cell);
    EXPECT_EQ(row, expected);
    // What the writer writes, the reader reads back.
    if (*cell != '\0') {
      const std::vector<ReadRecord> back = ReadAll(row + "\n");
      ASSERT_EQ(back.size(), 1u);
      EXPECT_EQ(back[0].cells, std::vector<std::string>{cell});
    }
  }
}

TEST(LineReader, SplitsLinesKeepingCarriageReturns) {
  StringSource source("\xEF\xBB\xBF{\"a\":1}\r\n\nlast");
  LineReader reader(source);
  std::string_view line;
  std::vector<std::string> lines;
  while (reader.Next(&line))
    lines.push_back(std::to_string(reader.lineNumber()) + ":" + std::string(line));
  EXPECT_EQ(lines, (std::vector<std::string>{"1:{\"a\":1}\r", "2:", "3:last"}));
  EXPECT_EQ(reader.bytesConsumed(), 17u);
}

// A schema of two modes as the plug-in publishes it, in short.
SchemaInfo TestSchema() {
  SchemaMode apc;
  apc.name = "APC";
  apc.inputEpisodeFields = {{"PROCODET", false, false}, {"Age", false, false},
                            {"SEX", false, false},      {"CLASSPAT", false, false},
                            {"ADMIMETH", false, false}, {"Diagnosis", true, true},
                            {"Procedure", true, true}};
  apc.outputSpellFields = {{"DominantNpoc", false, false}};
  apc.outputEpisodeFields = {{"DominantServiceLine", false, false}, {"ServiceLine", true, false}};
  SchemaMode nac = apc;
  nac.name = "NAC";
  nac.inputEpisodeFields = {{"PROCODET", false, false}, {"Age", false, false},
                            {"SEX", false, false},      {"ATTENDED", false, false},
                            {"REFSOURC", false, false}, {"Diagnosis", true, true},
                            {"Procedure", true, true}};
  nac.outputSpellFields = {};
  SchemaInfo schema;
  schema.modes = {apc, nac};
  return schema;
}

RowMapping MappingFor(const std::vector<std::string>& header, RowOptions options = {}) {
  if (options.mode.empty()) options.mode = "APC";
  RowMapping mapping;
  const Status built = RowMapping::Build(TestSchema(), header, options, &mapping);
  EXPECT_TRUE(built.ok()) << built.message();
  return mapping;
}

std::string RequestFor(const std::vector<std::string>& header, const std::vector<RowCells>& rows,
                       std::string_view spellId, RowOptions options = {},
                       RunStats* stats = nullptr) {
  const RowMapping mapping = MappingFor(header, options);
  std::vector<const RowCells*> pointers;
  for (const RowCells& row : rows) pointers.push_back(&row);
  std::string request;
  mapping.AppendRequest(spellId, pointers, &request, stats);
  return request;
}

TEST(EpisodeRows, ColumnsBecomeRequestFields) {
  // Positions up to the last non-empty cell are sent, so a gap stays an
  // empty code; an empty single cell leaves its field out; columns may come
  // in any order; an unnamed column is ignored.
  EXPECT_EQ(RequestFor({"SpellId", "Id", "SEX", "Diagnosis_2", "Diagnosis_1", "Diagnosis_3", "",
                        "Procedure_1"},
                       {{"S1", "E1", "1", "", "A01", "B02", "junk", ""},
                        {"S1", "E2", "", "X\"1", "", "", "", "P"}},
                       "S1"),
            R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[)"
            R"({"SpellId":"S1","Id":"E1","SEX":"1","Diagnosis":["A01","","B02"]},)"
            R"({"SpellId":"S1","Id":"E2","Diagnosis":["","X\"1"],"Procedure":["P"]}]}})");
  // One column with codes separated by ';', trailing empty codes dropped;
  // "Old" lists are lists too; no spell Id when there is none.
  EXPECT_EQ(
      RequestFor({"Id", "Diagnosis", "DiagnosisOld_1", "Age"}, {{"E1", "A;;B;", "Z", "54"}}, ""),
      R"({"Group":"APC","Spell":{"Episodes":[{"Id":"E1","Age":"54","Diagnosis":["A","","B"],"DiagnosisOld":["Z"]}]}})");
}

TEST(EpisodeRows, ValuesAreTrimmedAndUpperCasedAsTheSchemaSays) {
  const std::vector<std::string> header = {"SpellId",     "Id",          "SEX",
                                           "Diagnosis_1", "Diagnosis_2", "Procedure"};
  const std::vector<RowCells> rows = {{" S1 ", "E1", " 1\t", "k633 ", "  ", " k402; y751 "}};
  RunStats stats;
  // Spaces around every cell and code go; Diagnosis and Procedure (marked
  // "uppercase") are upper-cased; a cell of spaces is empty; SEX keeps its
  // case; nothing is padded or reformatted.
  EXPECT_EQ(
      RequestFor(header, rows, "S1", {}, &stats),
      R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[)"
      R"({"SpellId":"S1","Id":"E1","SEX":"1","Diagnosis":["K633"],"Procedure":["K402","Y751"]}]}})");
  // " S1 ", " 1\t", "k633 ", " k402", " y751 " (the blank last position is not sent)
  EXPECT_EQ(stats.valuesTrimmed, 5u);
  EXPECT_EQ(stats.valuesUppercased, 3u);  // k633, k402, y751
  RowOptions asWritten;
  asWritten.asWritten = true;
  RunStats none;
  EXPECT_EQ(
      RequestFor(header, rows, " S1 ", asWritten, &none),
      R"({"Group":"APC","Spell":{"Id":" S1 ","Episodes":[)"
      R"({"SpellId":" S1 ","Id":"E1","SEX":" 1\t","Diagnosis":["k633 ","  "],"Procedure":[" k402"," y751 "]}]}})");
  EXPECT_EQ(none.valuesTrimmed + none.valuesUppercased, 0u);
}

TEST(EpisodeRows, HeadersThatCannotBeReadUnambiguously) {
  const std::vector<std::vector<std::string>> headers = {
      {"Id", "SEX", "SEX"},
      {"S1", "E1", "RXX", "54", "1", "1"},  // no header row: a row of data
      {"Diagnosis", "Diagnosis_1"},
      {"Procedure_1", "Procedure"},
      {"Diagnosis_0"},
      {"Diagnosis_1", "Diagnosis_01"},  // one position twice, written two ways
  };
  for (const auto& header : headers) {
    RowMapping mapping;
    const Status built = RowMapping::Build(TestSchema(), header, RowOptions{"APC"}, &mapping);
    EXPECT_FALSE(built.ok()) << header.back();
    EXPECT_FALSE(built.message().empty());
  }
  RowMapping mapping;
  // A kept column the header lacks, with the one it likely means: a near
  // spelling, or the one column the name begins or is a part of.
  const struct {
    std::string kept;
    std::vector<std::string> header;
    std::string message;
  } missing[] = {
      {"Ward", {"Id"}, "--keep Ward: the header has no such column"},
      {"Wardd", {"Id", "Ward"}, "--keep Wardd: the header has no such column (did you mean Ward?)"},
      {"patient",
       {"Id", "PatientNo"},
       "--keep patient: the header has no such column (did you mean PatientNo?)"},
      {"no", {"Id", "PatientNo"}, "--keep no: the header has no such column"},
      {"ward", {"Id", "WardCode", "WardName"}, "--keep ward: the header has no such column"},
      {"code",
       {"Id", "WardCode", "WardName"},
       "--keep code: the header has no such column (did you mean WardCode?)"},
  };
  for (const auto& c : missing) {
    RowOptions keep{"APC"};
    keep.keep = {c.kept};
    EXPECT_EQ(RowMapping::Build(TestSchema(), c.header, keep, &mapping).message(), c.message);
  }
  EXPECT_FALSE(RowMapping::Build(TestSchema(), {"Id"}, RowOptions{"XYZ"}, &mapping).ok());
  // Mode names in any case.
  const Status nac = RowMapping::Build(TestSchema(), {"Id"}, RowOptions{"nac"}, &mapping);
  ASSERT_TRUE(nac.ok()) << nac.message();
  EXPECT_EQ(mapping.mode(), "NAC");
}

TEST(EpisodeRows, ColumnsNotReadAreNamedWithTheLikelyIntendedName) {
  const RowMapping mapping = MappingFor(
      {"SpellId", "Id", "AGE", "Sex", "Diag1", "Diagnosis 2", "dx_3", "ProcCode", "PROCODE", "Ward",
       "ADMIDATE", "ATTENDED", "Note_1", "Procedure", "DIAG_02", "OPER_01", "Diag_00"});
  std::vector<std::string> notes;
  for (const ColumnNote& note : mapping.unread())
    notes.push_back(note.name + ">" + note.suggestion);
  // AGE, Sex and "Diagnosis 2" match a field as people write it: read as it.
  EXPECT_EQ(notes, (std::vector<std::string>{"Diag1>Diagnosis_1", "dx_3>Diagnosis_3", "ProcCode>",
                                             "PROCODE>PROCODET", "Ward>", "ADMIDATE>", "ATTENDED>",
                                             "Note_1>", "DIAG_02>Diagnosis_2",
                                             "OPER_01>Procedure_1", "Diag_00>"}));
  std::vector<std::string> readings;
  for (const ColumnReading& reading : mapping.readings())
    readings.push_back(reading.column + ">" + reading.field);
  EXPECT_EQ(readings, (std::vector<std::string>{"AGE>Age", "Sex>SEX", "Diagnosis 2>Diagnosis_2"}));
  // Named at the start with three or more positions of a list in a row as one.
  const RowMapping upper = MappingFor({"ID", "DIAG_1", "DIAGNOSIS_1", "DIAGNOSIS_2", "DIAGNOSIS_3",
                                       "PROCEDURE_1", "PROCEDURE_2", "DIAGNOSIS_5"});
  EXPECT_EQ(
      ColumnReadingsShown(upper, true),
      (std::vector<std::string>{"ID as Id", "DIAGNOSIS_1..DIAGNOSIS_3 as Diagnosis_1..Diagnosis_3",
                                "PROCEDURE_1 as Procedure_1", "PROCEDURE_2 as Procedure_2",
                                "DIAGNOSIS_5 as Diagnosis_5"}));
  EXPECT_EQ(ColumnReadingsShown(upper).size(), 7u);
  EXPECT_EQ(mapping.betterMode(), "NAC");  // one column of NAC's own, none of APC's
  // A NAC file grouped as APC.
  const RowMapping nacFile = MappingFor({"Id", "Age", "ATTENDED", "REFSOURC", "Diagnosis"});
  EXPECT_EQ(nacFile.betterMode(), "NAC");
  EXPECT_EQ(nacFile.betterModeColumns(), (std::vector<std::string>{"ATTENDED", "REFSOURC"}));
  EXPECT_EQ(MappingFor({"Id", "CLASSPAT", "ATTENDED", "REFSOURC"}).betterMode(), "NAC");
  EXPECT_EQ(MappingFor({"Id", "CLASSPAT", "ADMIMETH", "ATTENDED"}).betterMode(), "");
}

TEST(EpisodeRows, SpellsAreConsecutiveRowsAndOnesThatComeBackAreCounted) {
  const RowMapping mapping = MappingFor({"SpellId", "Id"});
  const std::vector<RowCells> rows = {{"A", "1"}, {"A ", "2"}, {"B", "1"}, {"", "1"}, {"", "2"},
                                      {"A", "3"}, {"C", "1"},  {"B", "2"}, {"B", "3"}};
  SpellSplitter splitter(mapping);
  RunStats stats;
  std::vector<std::string> begun;
  for (const RowCells& row : rows) {
    if (splitter.Begins(row, &stats)) begun.push_back(splitter.spellId());
  }
  EXPECT_EQ(begun, (std::vector<std::string>{"A", "B", "", "", "A", "C", "B"}));
  EXPECT_EQ(stats.spellsOutOfOrder, 2u);
  EXPECT_EQ(stats.outOfOrderIds, (std::vector<std::string>{"A", "B"}));
}

TEST(SpellOrderCheck, RemembersEverySpellInEightBytes) {
  SpellOrderCheck check;
  const int kSpells = 100000;
  for (int i = 0; i < kSpells; ++i) ASSERT_FALSE(check.Returns("S" + std::to_string(i))) << i;
  EXPECT_EQ(check.remembered(), static_cast<size_t>(kSpells));
  for (int i : {0, 63, 64, 65, 4095, 77777, kSpells - 1})
    EXPECT_TRUE(check.Returns("S" + std::to_string(i))) << i;
  EXPECT_FALSE(check.Returns("S" + std::to_string(kSpells)));
}

// A kept name the output has, in any case (spreadsheets and databases
// tell no ID from Id), is shown as the input's.
TEST(EpisodeRows, KeptNamesTheOutputHasInAnyCaseAreTheInputs) {
  RowOptions options{"APC"};
  options.keepAll = true;
  const RowMapping mapping = MappingFor({"SPELLID", "ID", "errors", "Ward"}, options);
  const std::vector<std::string> header = mapping.OutputHeader();
  EXPECT_EQ(std::vector<std::string>(header.end() - 4, header.end()),
            (std::vector<std::string>{"Input.SPELLID", "Input.ID", "Input.errors", "Ward"}));
}

TEST(EpisodeRows, OutputRowsFromAResponse) {
  RowOptions options{"APC"};
  options.keep = {"Ward", "Id"};
  const RowMapping mapping = MappingFor({"SpellId", "Id", "SEX", "Ward"}, options);
  EXPECT_EQ(mapping.OutputHeader(),
            (std::vector<std::string>{"SpellId", "Id", "Spell.Success", "Spell.DominantNpoc",
                                      "Success", "DominantServiceLine", "ServiceLine", "Errors",
                                      "Ward", "Input.Id"}));
  const RowCells e1 = {"S1", "E1", "1", "w 1"};
  const RowCells bad = {"S1", "E9"};
  const RowCells e2 = {"S1", " E2", "3", ""};
  const std::vector<UnitRow> rows = {
      {&e1, 2, "", {}}, {&bad, 3, "2 cells where the header has 4", {}}, {&e2, 4, "", {}}};
  rapidjson::Document response;
  response.Parse(
      R"({"Success":true,"Errors":[{"Field":"PLUGIN","Message":"m","Value":"","Index":""}],"Id":"S1","DominantNpoc":"A01","Episodes":[)"
      R"({"Id":"E1","Success":true,"DominantServiceLine":"9","ServiceLine":["10","9"]},)"
      R"({"Id":"E2","Success":false,"Errors":[{"Field":"SEX","Message":"is invalid","Value":"3","Index":""},{"Field":"Procedure","Message":"is invalid","Value":"Q,2","Index":"2"}],"ServiceLine":[]}]})");
  std::string out;
  CsvRowWriter writer(&out);
  RunStats stats;
  mapping.WriteOutputRows("S1", rows, &response, writer, &stats);
  const std::string leftOut =
      "INPUT: line 3 of this spell could not be read; the spell was grouped without it";
  EXPECT_EQ(out, "S1,E1,true,A01,true,9,10;9,PLUGIN: m | " + leftOut + ",w 1,E1\n" +
                     "S1,E9,false,,false,,,INPUT: line 3: 2 cells where the header has 4,,E9\n" +
                     "S1,E2,true,A01,false,,,\"PLUGIN: m | SEX: is invalid [3] | Procedure: is "
                     "invalid [Q,2] (2) | " +
                     leftOut + "\",, E2\n");
  EXPECT_EQ(stats.spellsRead, 1u);
  EXPECT_EQ(stats.spellsGrouped, 1u);
  EXPECT_EQ(stats.episodesRead, 3u);
  EXPECT_EQ(stats.episodesGrouped, 1u);
  EXPECT_EQ(stats.inputErrors, 1u);
  EXPECT_EQ(stats.errors.at("SEX: is invalid"), 1u);
  EXPECT_EQ(stats.npoc.at("A01"), 1u);

  // The rows of a JSON Lines response, in the columns of every mode.
  std::string fromJson;
  CsvRowWriter jsonWriter(&fromJson);
  WriteResponseRows(OutputColumns::Union(TestSchema()), &response, jsonWriter);
  EXPECT_EQ(fromJson.substr(0, fromJson.find('\n')), "S1,E1,true,A01,true,9,10;9,PLUGIN: m");
}

}  // namespace
}  // namespace zeb
