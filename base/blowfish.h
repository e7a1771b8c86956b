// The Blowfish block cipher (16 rounds, 18-word P-array, four 256-word
// S-boxes). One object holds one key schedule; it is not shared between
// threads while in use.
#ifndef ZEB_BASE_BLOWFISH_H_
#define ZEB_BASE_BLOWFISH_H_

#include <cstddef>
#include <cstdint>

namespace zeb {

class Blowfish {
 public:
  // REQUIRES: keyLength >= 1 (the key is used cyclically).
  void KeySchedule(const uint8_t* key, size_t keyLength);

  void EncryptBlock(uint32_t& left, uint32_t& right) const;
  void DecryptBlock(uint32_t& left, uint32_t& right) const;

  // Whole 8-byte blocks in place, in the table files' byte order: bytes 0-3
  // are the left half and 4-7 the right, each least significant byte first.
  // REQUIRES: length is a multiple of 8.
  void DecryptBlocks(uint8_t* data, size_t length) const;
  void EncryptBlocks(uint8_t* data, size_t length) const;

 private:
  uint32_t p_[18];
  uint32_t s_[4][256];
};

}  // namespace zeb

#endif  // ZEB_BASE_BLOWFISH_H_
