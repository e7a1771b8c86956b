// Enciphering and deciphering whole tables.
#include "refdata/table_codec.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace zeb {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::TestKey;
using testing::WriteFile;

TEST(TableCodecTest, RoundTripsEveryLength) {
  const std::string key = TestKey();
  std::string text;
  // Lengths 0 to 33 cover the empty text, each remainder modulo 8 and several exact multiples,
  // where no padding is added.
  for (size_t length = 0; length <= 33; ++length) {
    const std::string cipherText = EncryptTableText(text, key);
    EXPECT_EQ(cipherText.size(), (length + 7) / 8 * 8) << length;
    EXPECT_EQ(DecryptTableText(cipherText, key, true), text) << length;
    // Without stripping, the zero padding stays.
    std::string padded = text;
    padded.resize(cipherText.size(), '\0');
    EXPECT_EQ(DecryptTableText(cipherText, key, false), padded) << length;
    // Deciphering and enciphering again gives the same file.
    EXPECT_EQ(EncryptTableText(DecryptTableText(cipherText, key, true), key), cipherText) << length;
    // Appended after the checks, so text holds exactly length characters at the top of each pass.
    // Letters only: a zero byte at the end would be stripped as padding.
    text += static_cast<char>('a' + length % 26);
  }
}

TEST(TableCodecTest, StripsAtMostSevenZeroBytes) {
  const std::string key = TestKey();
  const std::string zeros(16, '\0');
  const std::string cipherText = EncryptTableText(zeros, key);
  // Two full blocks get no padding, yet seven of the sixteen zeros are stripped. The nine left are
  // padded to sixteen again, which is why the next check finds the same ciphertext.
  EXPECT_EQ(DecryptTableText(cipherText, key, true), std::string(9, '\0'));
  EXPECT_EQ(EncryptTableText(DecryptTableText(cipherText, key, true), key), cipherText);
}

TEST(TableCodecTest, KeyMatters) {
  const std::string cipherText = EncryptTableText("Lists,A,1\n", TestKey());
  EXPECT_NE(cipherText, EncryptTableText("Lists,A,1\n", "another-key-4567"));
  // A wrong key raises no error; it just yields other bytes.
  EXPECT_NE(DecryptTableText(cipherText, "another-key-4567", true), "Lists,A,1\n");
}

TEST(TableCodecTest, Files) {
  TempDir dir;
  // Seventeen bytes, so the file is padded by seven, the most there can be. The mixed line endings
  // and the quoted comma must come back unchanged.
  const std::string plain = "L,A,5\r\nL,\"B,C\",7\n";
  WriteFile(dir.path() + "Lists.csv", plain);
  const Status encrypted =
      EncryptTableFile(dir.path() + "Lists.csv", dir.path() + "Lists.csv.enc", TestKey());
  ASSERT_TRUE(encrypted.ok()) << encrypted.ToString();
  EXPECT_EQ(ReadFile(dir.path() + "Lists.csv.enc"), EncryptTableText(plain, TestKey()));
  const Status decrypted =
      DecryptTableFile(dir.path() + "Lists.csv.enc", dir.path() + "back.csv", TestKey());
  ASSERT_TRUE(decrypted.ok()) << decrypted.ToString();
  EXPECT_EQ(ReadFile(dir.path() + "back.csv"), plain);

  const Status absent =
      EncryptTableFile(dir.path() + "absent.csv", dir.path() + "x.enc", TestKey());
  // The message has to name the file that could not be opened.
  EXPECT_NE(absent.message().find("absent.csv"), std::string::npos) << absent.ToString();
  // A directory as input is refused before any output is created.
  EXPECT_FALSE(EncryptTableFile(dir.path(), dir.path() + "x.enc", TestKey()).ok());
  EXPECT_FALSE(
      DecryptTableFile(dir.path() + "Lists.csv.enc", dir.path() + "no/such/dir.csv", TestKey())
          .ok());
  // The input exists here, so the empty key alone causes the error.
  EXPECT_FALSE(EncryptTableFile(dir.path() + "Lists.csv", dir.path() + "x.enc", "").ok());
}

}  // namespace
}  // namespace zeb
