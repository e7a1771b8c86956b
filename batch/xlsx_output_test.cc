// The sheet's row limit, counted before a run and checked as rows come, and
// the cells a workbook cannot hold. (The workbook's contents are read back
// against the CSV output by xlsx_readback_test.py.)
#include "batch/xlsx_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_support.h"

namespace zeb {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(XlsxOutput, CsvRowsAreCountedAsTheRunReadsThem) {
  struct Case {
    const char* text;
    bool fits;  // at most 3 rows past the header
  };
  const Case cases[] = {
      {"h\n1\n2\n3\n", true},
      {"h\n1\n2\n3", true},  // no line feed at the end
      {"h\n1\n2\n3\n4\n", false},
      {"h\n1\n2\n3\n4", false},
      // More lines than rows: a quoted line end, blank lines, a sep= line.
      {"h\n\"a\nb\"\n2\n3\n", true},
      {"h\n1\n\n\n2\n3\n", true},
      {"sep=,\nh\n1\n2\n3\n", true},
      {"h\n\"a\nb\"\n2\n3\n4\n", false},
      {"", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir.path() + "in.csv", c.text);
    const int fd = open((dir.path() + "in.csv").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const uint64_t rows = CountCsvRows(fd, ',', 3);
    close(fd);
    EXPECT_EQ(rows <= 3, c.fits) << c.text << " counted " << rows;
  }
}

TEST(XlsxOutput, ARowPastTheLimitFailsTheOutputAndNoWorkbookIsLeft) {
  if (!XlsxSupported().ok()) GTEST_SKIP() << XlsxSupported().message();
  TempDir dir;
  const std::string path = dir.path() + "out.xlsx";
  {
    XlsxOutput out(2);
    ASSERT_TRUE(out.Open(path, "out.xlsx").ok());
    // Rows may arrive in any pieces; the header is not counted.
    EXPECT_TRUE(out.Write("Id,Note\n1,\"a, \"\"b"));
    EXPECT_TRUE(out.Write("\"\"\"\n2,x\n"));
    EXPECT_FALSE(out.overLimit());
    EXPECT_FALSE(out.Write("3,y\n"));
    EXPECT_TRUE(out.overLimit());
    EXPECT_EQ(out.failure(), SheetLimitMessage(2));
    EXPECT_EQ(SheetLimitMessage(kSheetRows).rfind("the output has more than 1,048,575 rows", 0),
              0u);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(XlsxOutput, CellsAWorkbookCannotHoldFailTheOutputNamingTheCell) {
  if (!XlsxSupported().ok()) GTEST_SKIP() << XlsxSupported().message();
  struct Case {
    std::string row;
    std::string failure;
  };
  const Case cases[] = {
      {"1,Caf\xE9\n",
       "the cell of row 3, column 2, is not UTF-8 text (byte 0xE9 at 4), and a workbook holds "
       "text only: write CSV (-o FILE.csv) to keep it"},
      {"1," + std::string(32768, 'x') + "\n",
       "the cell of row 3, column 2, holds more than 32,767 characters, more than an Excel cell "
       "holds: write CSV (-o FILE.csv) to keep it"},
  };
  {
    TempDir dir;
    XlsxOutput out;
    ASSERT_TRUE(out.Open(dir.path() + "out.xlsx", "out.xlsx").ok());
    std::string header = "Id";
    for (int i = 1; i < 16385; ++i) header += ",K" + std::to_string(i);
    EXPECT_FALSE(out.Write(header + "\n"));
    EXPECT_EQ(out.failure(),
              "the output has 16,385 columns, more than an Excel sheet holds (16,384): keep fewer "
              "columns, or write CSV (-o FILE.csv)");
  }
  for (const Case& c : cases) {
    TempDir dir;
    XlsxOutput out;
    ASSERT_TRUE(out.Open(dir.path() + "out.xlsx", "out.xlsx").ok());
    EXPECT_TRUE(out.Write("Id,Ward\n"));
    EXPECT_TRUE(out.Write("1," + std::string(32767, 'x') + "\n"));  // as long as a cell holds
    EXPECT_FALSE(out.Write(c.row));
    EXPECT_FALSE(out.overLimit());
    EXPECT_EQ(out.failure(), c.failure);
  }
}

}  // namespace
}  // namespace zeb
