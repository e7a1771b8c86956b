// Where the table key comes from.
#include "refdata/table_key.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace zeb {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

TEST(TableKeyTest, SettingsInOrder) {
  TempDir dir;
  const std::string keyFile = dir.path() + "table.key";
  WriteFile(keyFile, "fromfile-key-123\n");

  {
    ScopedEnv key("ZEB_TABLE_KEY", "direct-key-12345");
    ScopedEnv file("ZEB_TABLE_KEY_FILE", keyFile);
    // The direct key wins although the key file is readable too.
    EXPECT_EQ(ReadTableKeySetting(), std::optional<std::string>("direct-key-12345"));
  }
  {
    // An empty ZEB_TABLE_KEY counts as not set.
    ScopedEnv key("ZEB_TABLE_KEY", "");
    ScopedEnv file("ZEB_TABLE_KEY_FILE", keyFile);
    // The file's line feed is gone from the expected key.
    EXPECT_EQ(ReadTableKeySetting(), std::optional<std::string>("fromfile-key-123"));
  }
  {
    ScopedEnv key("ZEB_TABLE_KEY", std::nullopt);
    ScopedEnv file("ZEB_TABLE_KEY_FILE", dir.path() + "absent.key");
    // A named file that cannot be read gives no key, the same result as having neither setting.
    EXPECT_EQ(ReadTableKeySetting(), std::nullopt);
  }
  {
    ScopedEnv key("ZEB_TABLE_KEY", std::nullopt);
    ScopedEnv file("ZEB_TABLE_KEY_FILE", std::nullopt);
    EXPECT_EQ(ReadTableKeySetting(), std::nullopt);
  }
}

// Only a single line feed is dropped: a second one, a carriage return and surrounding spaces all
// remain key bytes.
TEST(TableKeyTest, KeyFileLosesOneTrailingLineFeedOnly) {
  TempDir dir;
  const std::string path = dir.path() + "table.key";
  struct Case {
    std::string contents;
    std::string key;
  } cases[] = {
      {"abc", "abc"},       {"abc\n", "abc"},   {"abc\n\n", "abc\n"},
      {"abc\r\n", "abc\r"}, {" abc ", " abc "}, {"", ""},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.contents);
    // The empty file gives a present but empty key, unlike the nullopt expected below for a path
    // that cannot be read. ReadTableKeyFile leaves judging the length to its callers.
    EXPECT_EQ(ReadTableKeyFile(path), std::optional<std::string>(c.key)) << c.contents;
  }
  EXPECT_EQ(ReadTableKeyFile(dir.path() + "absent.key"), std::nullopt);
  EXPECT_EQ(ReadTableKeyFile(dir.path()), std::nullopt);  // a directory
}

}  // namespace
}  // namespace zeb
