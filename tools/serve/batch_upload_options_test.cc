// What a batch upload may carry besides its file, checked before anything
// runs: the file's name as shown, and the options that are refused.
#include "tools/serve/batch_upload_options.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

TEST(UploadNameTest, TheLastPartOfTheNameWithoutControlCharacters) {
  struct Case {
    std::string given;
    std::string shown;
  };
  const Case cases[] = {
      {"ward list.csv", "ward list.csv"},
      {"C:\\Users\\me\\Desktop\\april.csv", "april.csv"},
      {"../../etc/passwd", "passwd"},
      {"a\r\nb\t.csv", "ab.csv"},
      {"--output=x.csv", "--output=x.csv"},  // only ever a value of --input-name=
      {"..", ""},
      {"caf\xE9.csv", "caf?.csv"},  // Latin-1, not UTF-8
      {"caf\xC3\xA9.csv", "caf\xC3\xA9.csv"},
      {"dir/", ""},
      {std::string(300, 'a'), std::string(kMaxUploadNameBytes, 'a')},
      // Cut on a character's boundary: "é" is two bytes.
      {std::string(kMaxUploadNameBytes - 1, 'a') + "\xC3\xA9",
       std::string(kMaxUploadNameBytes - 1, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(UploadName(c.given), c.shown) << c.given;
  // The downloads' names begin with it, in characters a header carries whole.
  const Case stems[] = {
      {"ward export.csv", "ward export."},
      {"april.2024.csv", "april.2024."},
      {"caf\xC3\xA9 \"x\";y.csv", "caf__ _x__y."},
      {".csv", ""},
      {"", ""},
  };
  for (const Case& c : stems) EXPECT_EQ(DownloadStem(c.given), c.shown) << c.given;
}

TEST(BatchUploadOptionsTest, TakenAndRefused) {
  BatchUploadOptions options;
  ASSERT_TRUE(ParseBatchUploadOptions(
                  R"({"Keep":" PatientNo , Ward,","Columns":"column,field\nprovider,PROCODET\n"})",
                  &options)
                  .ok());
  EXPECT_EQ(options.keep, (std::vector<std::string>{"PatientNo", "Ward"}));
  EXPECT_EQ(options.columnMap, "column,field\nprovider,PROCODET\n");
  // A report's embedded summary is taken as the summary to compare with.
  BatchUploadOptions fromReport;
  ASSERT_TRUE(
      ParseBatchUploadOptions(
          R"({"Keep":["PatientNo"],"Compare":"<html><script type=\"application/json\" id=\"summary-data\">{\"Spells\":{},\"Episodes\":{}}</script>"})",
          &fromReport)
          .ok());
  EXPECT_EQ(fromReport.compare, R"({"Spells":{},"Episodes":{}})");

  struct Case {
    const char* json;
    const char* error;  // a part of the message
  };
  const Case refused[] = {
      {"[1]", "not a JSON object"},
      {"{\"Keep\":[\"caf\xE9\"]}", "of UTF-8 text"},
      {R"({"Keep":["a\nb"]})", "control character"},
      {R"({"Keep":["a,b"]})", "comma"},
      {R"({"Keep":[""]})", "no name"},
      {R"({"Keep":5})", "list of names"},
      {R"({"Columns":"provider\n"})", "maps no column"},
      {R"({"Columns":",PROCODET\n"})", "has no column"},
      {R"({"Columns":"a,\"b\n"})", "the column map line 1"},
      {R"({"Columns":7})", "the text of a file"},
      {R"({"Compare":"{}"})", "neither the report nor the summary"},
      {R"({"Compare":"{\"Spells\":{},\"Episodes\":{}}\u0000"})", "zero byte"},
      {R"({"Output":"/etc/passwd"})", "no member \"Output\""},
  };
  for (const Case& c : refused) {
    BatchUploadOptions ignored;
    const Status read = ParseBatchUploadOptions(c.json, &ignored);
    EXPECT_FALSE(read.ok()) << c.json;
    EXPECT_NE(read.message().find(c.error), std::string::npos) << c.json << ": " << read.message();
  }
}

}  // namespace
}  // namespace zeb
