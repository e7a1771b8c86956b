// Enciphering and deciphering whole table files, for the people who maintain
// the tables and for tests that build their fixtures from plain CSV.
#ifndef ZEB_REFDATA_TABLE_CODEC_H_
#define ZEB_REFDATA_TABLE_CODEC_H_

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

// Plain text to ciphertext. A text whose length is not a multiple of 8 is
// padded with zero bytes to the next block before enciphering.
// REQUIRES: key is not empty.
std::string EncryptTableText(std::string_view plainText, std::string_view key);

// Ciphertext to the deciphered bytes. A final partial block is zero-filled
// before deciphering. With stripPadding, zero bytes at the end of the last
// block (at most 7) are dropped, so that decrypting what EncryptTableText made
// gives back the plain text byte for byte.
std::string DecryptTableText(std::string_view cipherText, std::string_view key,
                             bool stripPadding);

// File versions; false with a message in *error when a file cannot be read
// or written.
bool EncryptTableFile(const std::string& inPath, const std::string& outPath,
                      std::string_view key, std::string* error);
// Decrypting strips the padding, as above.
bool DecryptTableFile(const std::string& inPath, const std::string& outPath,
                      std::string_view key, std::string* error);

// The table tool's command line, without the program name: "encrypt" or
// "decrypt", then [--key-file FILE] IN OUT, or "--help". Without --key-file
// the key comes from the table key setting; a key that is not 16 bytes long
// is refused. Messages go to err (help to out) and start with `program`.
// Returns the exit status: 0 done, 1 failure, 2 usage error.
int RunTableCommand(std::string_view program, const std::vector<std::string>& args,
                    std::ostream& out, std::ostream& err);

}  // namespace zeb

#endif  // ZEB_REFDATA_TABLE_CODEC_H_
