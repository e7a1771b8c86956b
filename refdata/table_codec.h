// Enciphering and deciphering whole table files, for the people who maintain
// the tables and for tests that build their fixtures from plain CSV.
#ifndef ZEB_REFDATA_TABLE_CODEC_H_
#define ZEB_REFDATA_TABLE_CODEC_H_

#include <string>
#include <string_view>

#include "base/status.h"

namespace zeb {

// Plain text to ciphertext. A text whose length is not a multiple of 8 is
// padded with zero bytes to the next block before enciphering.
// REQUIRES: key is not empty.
std::string EncryptTableText(std::string_view plainText, std::string_view key);

// Ciphertext to the deciphered bytes. A final partial block is zero-filled
// before deciphering. With stripPadding, zero bytes at the end of the last
// block (at most 7) are dropped, so that decrypting what EncryptTableText made
// gives back the plain text byte for byte.
std::string DecryptTableText(std::string_view cipherText, std::string_view key, bool stripPadding);

// File versions; an error when a file cannot be read or written, or the key
// is empty.
Status EncryptTableFile(const std::string& inPath, const std::string& outPath,
                        std::string_view key);
// Decrypting strips the padding, as above.
Status DecryptTableFile(const std::string& inPath, const std::string& outPath,
                        std::string_view key);

// Whether the file's first bytes decipher with key to text (a wrong key
// gives noise from the first block on, which by chance may still split into
// rows). True for a file too short to tell, or one that cannot be read.
bool StartsAsTableText(const std::string& path, std::string_view key);

}  // namespace zeb

#endif  // ZEB_REFDATA_TABLE_CODEC_H_
