// The cipher cross-checked against libcrypto's Blowfish on random keys and
// data. libcrypto reads each half most significant byte first, so the bytes
// of every 4-byte group are reversed around its block operation.
#define OPENSSL_SUPPRESS_DEPRECATED
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "base/blowfish.h"

namespace zeb {
namespace {

void ReverseWordBytes(std::vector<uint8_t>& data) {
  for (size_t i = 0; i + 4 <= data.size(); i += 4)
    std::reverse(data.begin() + i, data.begin() + i + 4);
}

std::vector<uint8_t> WithLibcrypto(const std::vector<uint8_t>& key, std::vector<uint8_t> data,
                                   int direction) {
  BF_KEY schedule;
  BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
  ReverseWordBytes(data);
  for (size_t i = 0; i < data.size(); i += 8) {
    BF_ecb_encrypt(data.data() + i, data.data() + i, &schedule, direction);
  }
  ReverseWordBytes(data);
  return data;
}

TEST(BlowfishOpensslTest, AgreesOnRandomKeysAndData) {
  std::mt19937 random(20240425);
  std::uniform_int_distribution<int> byte(0, 255);
  // Key lengths from 1 byte to libcrypto's 72, the 16 of the table key among them.
  for (size_t keyLength : {1u, 4u, 7u, 8u, 15u, 16u, 16u, 16u, 17u, 33u, 56u, 72u}) {
    std::vector<uint8_t> key(keyLength);
    for (uint8_t& b : key) b = static_cast<uint8_t>(byte(random));
    std::vector<uint8_t> data(8 * 64);
    for (uint8_t& b : data) b = static_cast<uint8_t>(byte(random));

    Blowfish cipher;
    cipher.KeySchedule(key.data(), key.size());

    std::vector<uint8_t> enciphered = data;
    cipher.EncryptBlocks(enciphered.data(), enciphered.size());
    EXPECT_EQ(enciphered, WithLibcrypto(key, data, BF_ENCRYPT)) << "key length " << keyLength;

    std::vector<uint8_t> deciphered = data;
    cipher.DecryptBlocks(deciphered.data(), deciphered.size());
    EXPECT_EQ(deciphered, WithLibcrypto(key, data, BF_DECRYPT)) << "key length " << keyLength;
  }
}

}  // namespace
}  // namespace zeb
