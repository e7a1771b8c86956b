/*
 * Turns a key into the cipher's P-array and S-boxes, then enciphers and deciphers 64-bit blocks
 * with them. KeySchedule has to run before the block methods, since they read the p_ and s_ it
 * fills and nothing else sets them. The single-block methods work on two 32-bit halves; the buffer
 * methods load such halves from bytes, run the same rounds and store the result in place. Blocks
 * do not depend on each other.
 */
#include "base/blowfish.h"

#include <cstring>

namespace zeb {
namespace {

#include "base/blowfish_tables.inc"

#if defined(__GNUC__)
#define ZEB_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ZEB_ALWAYS_INLINE inline
#endif

// The round function on the four S-boxes laid end to end.
ZEB_ALWAYS_INLINE uint32_t F(const uint32_t* s, uint32_t x) {
  // One byte of x, highest first, picks a word from each box: x = 0x01020304 reads s[1], s[258],
  // s[515] and s[772]. The additions wrap modulo 2^32, as the cipher requires, so the words must
  // stay unsigned 32-bit.
  return ((s[x >> 24] + s[256 + ((x >> 16) & 0xFF)]) ^ s[512 + ((x >> 8) & 0xFF)]) +
         s[768 + (x & 0xFF)];
}

ZEB_ALWAYS_INLINE void Encipher(const uint32_t* p, const uint32_t* s, uint32_t& left,
                                uint32_t& right) {
  // The halves are never swapped between rounds; the lines alternate their roles instead. Each
  // line also mixes in the P word of the following round, so p[0] goes in ahead of the first.
  uint32_t l = left ^ p[0];
  uint32_t r = right;
  r ^= F(s, l) ^ p[1];
  l ^= F(s, r) ^ p[2];
  r ^= F(s, l) ^ p[3];
  l ^= F(s, r) ^ p[4];
  r ^= F(s, l) ^ p[5];
  l ^= F(s, r) ^ p[6];
  r ^= F(s, l) ^ p[7];
  l ^= F(s, r) ^ p[8];
  r ^= F(s, l) ^ p[9];
  l ^= F(s, r) ^ p[10];
  r ^= F(s, l) ^ p[11];
  l ^= F(s, r) ^ p[12];
  r ^= F(s, l) ^ p[13];
  l ^= F(s, r) ^ p[14];
  r ^= F(s, l) ^ p[15];
  l ^= F(s, r) ^ p[16];
  // The halves change places on the way out, which lets Decipher run the same steps with P
  // reversed.
  left = r ^ p[17];
  right = l;
}

ZEB_ALWAYS_INLINE void Decipher(const uint32_t* p, const uint32_t* s, uint32_t& left,
                                uint32_t& right) {
  // Undoes Encipher by taking the P words from 17 down to 0; F itself needs no inverse.
  uint32_t l = left ^ p[17];
  uint32_t r = right;
  r ^= F(s, l) ^ p[16];
  l ^= F(s, r) ^ p[15];
  r ^= F(s, l) ^ p[14];
  l ^= F(s, r) ^ p[13];
  r ^= F(s, l) ^ p[12];
  l ^= F(s, r) ^ p[11];
  r ^= F(s, l) ^ p[10];
  l ^= F(s, r) ^ p[9];
  r ^= F(s, l) ^ p[8];
  l ^= F(s, r) ^ p[7];
  r ^= F(s, l) ^ p[6];
  l ^= F(s, r) ^ p[5];
  r ^= F(s, l) ^ p[4];
  l ^= F(s, r) ^ p[3];
  r ^= F(s, l) ^ p[2];
  l ^= F(s, r) ^ p[1];
  left = r ^ p[0];
  right = l;
}

// The table files store each half least significant byte first.
ZEB_ALWAYS_INLINE uint32_t LoadLittleEndian(const uint8_t* bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t value;
  // Copying through memcpy allows a block at any address, aligned or not.
  std::memcpy(&value, bytes, sizeof value);
  return value;
#else
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
#endif
}

ZEB_ALWAYS_INLINE void StoreLittleEndian(uint8_t* bytes, uint32_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(bytes, &value, sizeof value);
#else
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
#endif
}

}  // namespace

void Blowfish::KeySchedule(const uint8_t* key, size_t keyLength) {
  // Starting from the initial tables drops whatever an earlier key left here.
  std::memcpy(p_, kInitialP, sizeof p_);
  std::memcpy(s_, kInitialS, sizeof s_);

  size_t k = 0;
  for (uint32_t& word : p_) {
    uint32_t keyWord = 0;
    for (int i = 0; i < 4; ++i) {
      // Key bytes enter most significant first and wrap at the end of the key: a 3-byte key gives
      // words of bytes 0,1,2,0 and then 1,2,0,1. The 18 words take 72 bytes, so later key bytes
      // have no effect.
      keyWord = (keyWord << 8) | key[k];
      k = k + 1 == keyLength ? 0 : k + 1;
    }
    word ^= keyWord;
  }

  // Each encipherment starts from the previous result and replaces the next
  // two words: all of P, then S1 to S4 (9 + 512 = 521 encipherments).
  uint32_t left = 0;
  uint32_t right = 0;
  const uint32_t* s = &s_[0][0];
  for (int i = 0; i < 18; i += 2) {
    // Reads the live p_ and s_, so each step depends on the words already replaced; the order of
    // these loops cannot change.
    Encipher(p_, s, left, right);
    p_[i] = left;
    p_[i + 1] = right;
  }
  for (auto& box : s_) {
    for (int i = 0; i < 256; i += 2) {
      Encipher(p_, s, left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

void Blowfish::EncryptBlock(uint32_t& left, uint32_t& right) const {
  Encipher(p_, &s_[0][0], left, right);
}

void Blowfish::DecryptBlock(uint32_t& left, uint32_t& right) const {
  Decipher(p_, &s_[0][0], left, right);
}

void Blowfish::DecryptBlocks(uint8_t* data, size_t length) const {
  const uint32_t* p = p_;
  const uint32_t* s = &s_[0][0];
  uint8_t* block = data;
  // Counts whole blocks: a length of 0 does nothing.
  for (size_t blocks = length / 8; blocks != 0; --blocks, block += 8) {
    uint32_t left = LoadLittleEndian(block);
    uint32_t right = LoadLittleEndian(block + 4);
    Decipher(p, s, left, right);
    StoreLittleEndian(block, left);
    StoreLittleEndian(block + 4, right);
  }
}

void Blowfish::EncryptBlocks(uint8_t* data, size_t length) const {
  const uint32_t* p = p_;
  const uint32_t* s = &s_[0][0];
  uint8_t* block = data;
  for (size_t blocks = length / 8; blocks != 0; --blocks, block += 8) {
    uint32_t left = LoadLittleEndian(block);
    uint32_t right = LoadLittleEndian(block + 4);
    Encipher(p, s, left, right);
    StoreLittleEndian(block, left);
    StoreLittleEndian(block + 4, right);
  }
}

}  // namespace zeb
