// The cipher against the published Blowfish test vectors.
#include "base/blowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zeb {
namespace {

// Takes two digits per byte, so "4EF9" gives 0x4E, 0xF9. The bound i + 1 < size leaves out an
// unpaired last digit, and an empty string gives no bytes. std::stoul throws when a pair does not
// start with a hex digit, which fails the test that asked.
std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Joins four bytes with the first as the highest: 4E F9 97 45 becomes 0x4EF99745, the order in
// which the vectors are printed. Nothing checks the range, so at + 4 must not pass the end of
// bytes. The casts come before the shifts because a uint8_t promotes to a signed int, which a byte
// of 0x80 or more would overflow when shifted by 24.
uint32_t BigEndianWord(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The key must not be empty, as KeySchedule requires. Returning by value is enough because a
// Blowfish holds its whole schedule in its own arrays.
Blowfish Scheduled(const std::vector<uint8_t>& key) {
  Blowfish cipher;
  cipher.KeySchedule(key.data(), key.size());
  return cipher;
}

// Each string is 16 hex digits, one 8-byte key or block with its left half first.
struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The published electronic codebook vectors (8-byte keys).
const Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4E59A3A41F4616C7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The published variable-key-length vectors: the first n bytes of one key
// (n = 1 to 24) on the plain block FEDCBA9876543210.
const char* const kVariableKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
// Entry n - 1 belongs to the key of n bytes, so the order matters, and there must be an entry for
// each of the 24 bytes of kVariableKey: the test loops over the key's length, not over this array.
const char* const kVariableKeyCipher[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// Checks one vector in both directions. The EXPECT macros let the remaining checks run after a
// mismatch, and label tells which vector failed.
void ExpectVector(const Blowfish& cipher, const std::string& plainHex, const std::string& cipherHex,
                  const std::string& label) {
  const std::vector<uint8_t> plain = Hex(plainHex);
  const std::vector<uint8_t> expected = Hex(cipherHex);
  uint32_t left = BigEndianWord(plain, 0);
  uint32_t right = BigEndianWord(plain, 4);
  cipher.EncryptBlock(left, right);
  EXPECT_EQ(left, BigEndianWord(expected, 0)) << label;
  EXPECT_EQ(right, BigEndianWord(expected, 4)) << label;
  // Deciphers the halves just computed, not the expected ones, so this is a round trip back to
  // plain.
  cipher.DecryptBlock(left, right);
  EXPECT_EQ(left, BigEndianWord(plain, 0)) << label;
  EXPECT_EQ(right, BigEndianWord(plain, 4)) << label;
}

TEST(BlowfishTest, PublishedVectorsOnHalves) {
  for (const Vector& v : kEcbVectors) {
    ExpectVector(Scheduled(Hex(v.key)), v.plain, v.cipher, std::string("key ") + v.key);
  }
}

TEST(BlowfishTest, PublishedVariableKeyLengthVectors) {
  const std::vector<uint8_t> fullKey = Hex(kVariableKey);
  for (size_t n = 1; n <= fullKey.size(); ++n) {
    // The iterator offset is a signed type, hence the cast of n. For n = 1 the key is the single
    // byte F0 and the expected block F9AD597C49DB005E.
    const std::vector<uint8_t> key(fullKey.begin(), fullKey.begin() + static_cast<long>(n));
    ExpectVector(Scheduled(key), "FEDCBA9876543210", kVariableKeyCipher[n - 1],
                 "key length " + std::to_string(n));
  }
}

// Schedules two keys on one object. Anything of the first key left in the P-array or S-boxes would
// change the block, which must equal the one a fresh object gives for the second key.
TEST(BlowfishTest, ScheduleStartsFromTheInitialTablesEachTime) {
  Blowfish cipher;
  const std::vector<uint8_t> first = Hex("FEDCBA9876543210");
  cipher.KeySchedule(first.data(), first.size());
  const std::vector<uint8_t> second = Hex("0000000000000000");
  cipher.KeySchedule(second.data(), second.size());
  ExpectVector(cipher, "0000000000000000", "4E59A3A41F4616C7", "rescheduled");
}

// Buffers hold each half least significant byte first.
TEST(BlowfishTest, BlocksInBufferAreLittleEndianHalves) {
  const Blowfish cipher = Scheduled(Hex("0000000000000000"));
  // Plain blocks 0000000000000000 and FFFFFFFFFFFFFFFF, then 0123456789ABCDEF
  // as halves 01234567 and 89ABCDEF stored byte-reversed.
  std::vector<uint8_t> data =
      Hex("0000000000000000"
          "FFFFFFFFFFFFFFFF"
          "67452301EFCDAB89");
  // The buffer is enciphered in place, so the round trip needs its own copy.
  const std::vector<uint8_t> plain = data;

  // kEcbVectors has no entry for this key with the third block, so its result comes from
  // EncryptBlock, which the tests above hold to the published vectors.
  const Blowfish third = Scheduled(Hex("0000000000000000"));
  uint32_t left = 0x01234567;
  uint32_t right = 0x89ABCDEF;
  third.EncryptBlock(left, right);
  // The first two blocks are published results with each half reversed: 4EF99745 6198DD78 is
  // stored as 4597F94E 78DD9861.
  std::vector<uint8_t> expected =
      Hex("4597F94E78DD9861"
          "E0334901E4F6AFCD");
  // Appends the enciphered halves, left first, lowest byte first: i = 0 takes bits 0-7 and i = 3
  // bits 24-31.
  for (uint32_t half : {left, right}) {
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(half >> (8 * i)));
  }

  // One call covers all three blocks, so it also shows that each is enciphered independently of
  // the one before.
  cipher.EncryptBlocks(data.data(), data.size());
  EXPECT_EQ(data, expected);
  cipher.DecryptBlocks(data.data(), data.size());
  EXPECT_EQ(data, plain);
}

}  // namespace
}  // namespace zeb
