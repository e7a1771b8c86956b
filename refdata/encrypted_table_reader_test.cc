// Record splitting, chunking and deciphering of the table reader.
#include "refdata/encrypted_table_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/blowfish.h"
#include "refdata/table_codec.h"
#include "testing/test_support.h"

namespace zeb {
namespace {

using Records = std::vector<std::vector<std::string>>;
using testing::TempDir;
using testing::TestKey;
using testing::WriteFile;

// Relies on the defaults in TableFormat: no skipped line, comma as separator, double quote as
// quote.
constexpr TableFormat kDefault{};
// Aggregate initialisation goes by position, so the values must keep the order in which
// TableFormat declares its fields.
constexpr TableFormat kSkipFirstLine{true, ',', '"'};

// Every record up to the end, and checks that the end stays the end.
Records ReadAll(EncryptedTableReader& reader) {
  // The guard bounds the loop: a reader that kept returning records would stop at 100000 and then
  // fail the checks below instead of hanging the test.
  Records records;
  for (int guard = 0; guard < 100000; ++guard) {
    const int count = reader.ReadRecord();
    if (count == 0) break;
    EXPECT_EQ(static_cast<size_t>(count), reader.recordFields().size());
    records.push_back(reader.recordFields());
  }
  // ReadRecord clears its fields when it returns 0, and a used-up source must stay used up on
  // later calls.
  EXPECT_TRUE(reader.recordFields().empty());
  EXPECT_EQ(reader.ReadRecord(), 0);
  EXPECT_EQ(reader.ReadRecord(), 0);
  return records;
}

// The reader only borrows the text, so the caller's string must live until ReadAll returns; a
// temporary argument does, as it lasts to the end of the full expression.
Records ReadPlain(const std::string& text, const TableFormat& format) {
  EncryptedTableReader reader;
  EXPECT_TRUE(reader.OpenPlainText(text, format));
  return ReadAll(reader);
}

// The reader is local, so its file is closed on return and the caller can rewrite the same path.
Records ReadFile(const std::string& path, const std::string& key, const TableFormat& format) {
  EncryptedTableReader reader;
  EXPECT_TRUE(reader.Open(path, key, format));
  return ReadAll(reader);
}

// Rounds the length up to a multiple of 8 with NUL bytes: 4 becomes 8, 8 stays 8 and 0 stays 0.
std::string PaddedToBlock(std::string text) {
  text.resize((text.size() + 7) / 8 * 8, '\0');
  return text;
}

// One input with the records it must give as plain text; the file test reuses the input and format
// but not the expected records.
struct Case {
  const char* name;
  std::string input;
  TableFormat format;
  Records expected;
};

std::vector<Case> Cases() {
  // With one line feed, 4095 letters fill a 4096-byte chunk exactly, which puts the record end on
  // the chunk boundary.
  const std::string a4095(4095, 'a');
  const std::string b4095(4095, 'b');
  // Two results are easy to misread. In "x\na," the unfinished last line is dropped whole, "a"
  // included, because its last field is empty. With 5000 heading bytes, skipping stops at the end
  // of the first chunk, so the other 904 come back as a record.
  return {
      {"empty text", "", kDefault, {}},
      {"two fields", "a,b\n", kDefault, {{"a", "b"}}},
      {"last line without line feed", "a,b", kDefault, {{"a", "b"}}},
      {"last line ending in an empty field is dropped", "x\na,", kDefault, {{"x"}}},
      {"trailing separator before line feed", "a,\n", kDefault, {{"a", ""}}},
      {"lone line feed is one empty field", "x\n\ny\n", kDefault, {{"x"}, {""}, {"y"}}},
      {"quotes keep separators", "x,\"1,2\",y\n", kDefault, {{"x", "1,2", "y"}}},
      {"doubled quote stores nothing", "\"a\"\"b\"\n", kDefault, {{"ab"}}},
      {"quote inside a field toggles", "ab\"c,d\"e\n", kDefault, {{"abc,de"}}},
      {"quotes keep line feeds", "\"a\nb\",c\nd\n", kDefault, {{"a\nb", "c"}, {"d"}}},
      {"open quote runs to the end", "a,\"b\nc", kDefault, {{"a", "b\nc"}}},
      {"carriage return kept", "a,b\r\n", kDefault, {{"a", "b\r"}}},
      {"NUL bytes kept", std::string("a\0b\n", 4), kDefault, {{std::string("a\0b", 3)}}},
      {"other separator and quote", "a;'b;c',d\n", TableFormat{false, ';', '\''}, {{"a", "b;c,d"}}},
      {"first line skipped, its quotes ignored", "h1,\"h2\nx,y\n", kSkipFirstLine, {{"x", "y"}}},
      {"first line only", "heading", kSkipFirstLine, {}},
      {"record across a chunk boundary",
       std::string(4090, 'x') + ",abcdefgh\nz\n",
       kDefault,
       {{std::string(4090, 'x'), "abcdefgh"}, {"z"}}},
      {"quoted stretch across a chunk boundary",
       std::string(4094, 'p') + ",\"q\nr,\"s\n",
       kDefault,
       {{std::string(4094, 'p'), "q\nr,s"}}},
      {"line feed last byte of a chunk", a4095 + "\nb\n", kDefault, {{a4095}, {"b"}}},
      {"exact multiple of the chunk size",
       a4095 + "\n" + b4095 + "\n",
       kDefault,
       {{a4095}, {b4095}}},
      {"exact multiple without final line feed",
       a4095 + "\n" + b4095 + "c",
       kDefault,
       {{a4095}, {b4095 + "c"}}},
      {"first line longer than a chunk",
       std::string(5000, 'H') + "\nr\n",
       kSkipFirstLine,
       {{std::string(5000 - 4096, 'H')}, {"r"}}},
      {"first line ends a chunk", a4095 + "\nr\n", kSkipFirstLine, {{"r"}}},
  };
}

TEST(EncryptedTableReaderTest, SplitsRecords) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(ReadPlain(c.input, c.format), c.expected) << c.name;
  }
}

// A file reads as its deciphered text: the plain text with its zero padding.
TEST(EncryptedTableReaderTest, FileReadsAsItsDecipheredText) {
  TempDir dir;
  const std::string path = dir.path() + "table.csv.enc";
  for (const Case& c : Cases()) {
    WriteFile(path, EncryptTableText(c.input, TestKey()));
    // The reader does not strip padding, so c.expected would not do here: "a,b" comes back from a
    // file as "a" and "b" followed by five NULs.
    EXPECT_EQ(ReadFile(path, TestKey(), c.format), ReadPlain(PaddedToBlock(c.input), c.format))
        << c.name;
  }
}

TEST(EncryptedTableReaderTest, PaddingAfterTheLastLineFeedIsOneMoreRecord) {
  TempDir dir;
  const std::string path = dir.path() + "table.csv.enc";
  WriteFile(path, EncryptTableText("a,b\n", TestKey()));
  // The four bytes of text are padded to eight; the four NULs after the line feed form a non-empty
  // last field, which counts as a record.
  EXPECT_EQ(ReadFile(path, TestKey(), kDefault), (Records{{"a", "b"}, {std::string(4, '\0')}}));
}

// After a failed Open the source is not readable, so ReadRecord returns 0 without touching the
// buffer.
TEST(EncryptedTableReaderTest, OpenFailures) {
  TempDir dir;
  EncryptedTableReader missing;
  EXPECT_FALSE(missing.Open(dir.path() + "absent.csv.enc", TestKey(), kDefault));
  EXPECT_EQ(missing.ReadRecord(), 0);

  EncryptedTableReader directory;
  EXPECT_FALSE(directory.Open(dir.path(), TestKey(), kDefault));
  EXPECT_EQ(directory.ReadRecord(), 0);

  const std::string path = dir.path() + "table.csv.enc";
  WriteFile(path, EncryptTableText("a,b\n", TestKey()));
  EncryptedTableReader noKey;
  // The empty key is refused before the file is looked at, so even a well-formed file gives no
  // records.
  EXPECT_FALSE(noKey.Open(path, "", kDefault));
  EXPECT_EQ(noKey.ReadRecord(), 0);

  // A file of zero bytes is still a regular file: Open succeeds, and the first read finds the end.
  WriteFile(path, "");
  EncryptedTableReader empty;
  EXPECT_TRUE(empty.Open(path, TestKey(), kDefault));
  EXPECT_EQ(empty.ReadRecord(), 0);
}

// Open accepts whatever non-empty key it is given and does not compare it with the contents; the
// deciphered bytes go straight to record splitting.
TEST(EncryptedTableReaderTest, WrongKeyGivesOtherRecordsWithoutError) {
  TempDir dir;
  const std::string path = dir.path() + "table.csv.enc";
  std::string plain;
  for (int i = 0; i < 300; ++i) plain += "List" + std::to_string(i) + ",Code,7\n";
  WriteFile(path, EncryptTableText(plain, TestKey()));
  const Records records = ReadFile(path, "0123456789abcdef", kDefault);
  EXPECT_NE(records, ReadPlain(plain, kDefault));
}

// The last partial block of a file that is not a whole number of blocks is
// zero-filled after its bytes before deciphering, not mixed with bytes left
// over from the previous chunk.
TEST(EncryptedTableReaderTest, PartialLastBlockIsZeroFilled) {
  TempDir dir;
  const std::string path = dir.path() + "table.csv.enc";
  std::string plain;
  while (plain.size() < 4112) plain += "row,value\n";
  // 4112 is 514 whole blocks, so the text itself needs no padding before it is cut below.
  std::string cipherText = EncryptTableText(plain.substr(0, 4112), TestKey());
  // Leaves one full chunk, one whole block and 3 bytes of the next, so the second read returns 11
  // bytes and its tail is 3.
  cipherText.resize(4096 + 8 + 3);
  WriteFile(path, cipherText);

  // Works out the last block apart from the reader: the 3 remaining cipher bytes followed by five
  // zeros. This relies on each block being deciphered independently of those before it.
  uint8_t block[8] = {};
  for (int i = 0; i < 3; ++i) block[i] = static_cast<uint8_t>(cipherText[4104 + i]);
  Blowfish cipher;
  const std::string key = TestKey();
  cipher.KeySchedule(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  cipher.DecryptBlocks(block, sizeof block);
  // The reader deciphers the whole filled block but counts only the bytes it read, so just the
  // first 3 deciphered bytes belong to the text. They still depend on the five fill bytes, since
  // the cipher mixes all 8.
  const std::string expected =
      plain.substr(0, 4104) + std::string(reinterpret_cast<char*>(block), 3);

  EXPECT_EQ(ReadFile(path, key, kDefault), ReadPlain(expected, kDefault));
}

}  // namespace
}  // namespace zeb
