/*
 * Converts whole tables between plain text and Blowfish ciphertext, in memory or from one file to
 * another. The string functions round the length up to 8-byte blocks and run the cipher in place
 * on their own copy. The file functions hold the whole input in memory before they open the
 * output, so a failed read leaves the output untouched. An empty key throws from the string
 * functions but comes back as an error Status from the file functions.
 */
#include "refdata/table_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "base/blowfish.h"
#include "base/regular_file.h"
#include "platform/platform.h"

namespace zeb {
namespace {

Blowfish ScheduledCipher(std::string_view key) {
  if (key.empty()) throw std::invalid_argument("empty table key");
  Blowfish cipher;
  cipher.KeySchedule(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  return cipher;
}

uint8_t* Bytes(std::string& text) { return reinterpret_cast<uint8_t*>(text.data()); }

Status ReadWholeFile(const std::string& path, std::string* contents) {
  if (const std::string kind = NonRegularKind(path); !kind.empty()) {
    return Status::Error("cannot read " + path + ": it is " + kind + ", not a file");
  }
  // Cleared so that a leftover code from an earlier call is not reported; if the failed open sets
  // none, ENOENT stands in.
  errno = 0;
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) {
    return Status::Error("cannot open " + path + ": " + std::strerror(errno ? errno : ENOENT));
  }
  contents->clear();
  // The last, short read fails with gcount still positive, and the loop's second test keeps that
  // tail: 5000 bytes arrive as 4096 and 904.
  char chunk[4096];
  // istream::read turns a failing read (a directory, say) into badbit.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    contents->append(chunk, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    return Status::Error("cannot read " + path);
  }
  return Status();
}

Status WriteWholeFile(const std::string& path, const std::string& contents) {
  errno = 0;
  std::ofstream out(platform::NativePath(path), std::ios::binary | std::ios::trunc);
  if (!out) {
    return Status::Error("cannot create " + path + ": " + std::strerror(errno ? errno : EACCES));
  }
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffered bytes, so the test below also catches a write that fails only at
  // that point.
  out.close();
  if (!out) {
    return Status::Error("cannot write " + path);
  }
  return Status();
}

}  // namespace

std::string EncryptTableText(std::string_view plainText, std::string_view key) {
  const Blowfish cipher = ScheduledCipher(key);
  std::string data(plainText);
  data.resize((data.size() + 7) / 8 * 8, '\0');
  cipher.EncryptBlocks(Bytes(data), data.size());
  return data;
}

std::string DecryptTableText(std::string_view cipherText, std::string_view key, bool stripPadding) {
  const Blowfish cipher = ScheduledCipher(key);
  std::string data(cipherText);
  const size_t length = data.size();
  // As the table reader does: a final partial block is zero-filled, and only
  // the bytes that were in the file are kept.
  data.resize((length + 7) / 8 * 8, '\0');
  cipher.DecryptBlocks(Bytes(data), data.size());
  data.resize(length);
  if (stripPadding && length > 0) {
    // Encrypting pads with at most 7 zero bytes, all in the last block.
    const size_t lastBlockStart = (length - 1) / 8 * 8;
    // The cap of seven matters when the last block is all zeros: with length 16 the loop stops at
    // 9, not at lastBlockStart, 8.
    size_t end = length;
    while (end > lastBlockStart && length - end < 7 && data[end - 1] == '\0') --end;
    data.resize(end);
  }
  return data;
}

Status EncryptTableFile(const std::string& inPath, const std::string& outPath,
                        std::string_view key) {
  if (key.empty()) return Status::Error("empty table key");
  std::string plain;
  if (Status read = ReadWholeFile(inPath, &plain); !read.ok()) return read;
  return WriteWholeFile(outPath, EncryptTableText(plain, key));
}

Status DecryptTableFile(const std::string& inPath, const std::string& outPath,
                        std::string_view key) {
  if (key.empty()) return Status::Error("empty table key");
  std::string cipherText;
  if (Status read = ReadWholeFile(inPath, &cipherText); !read.ok()) return read;
  return WriteWholeFile(outPath, DecryptTableText(cipherText, key, /*stripPadding=*/true));
}

bool StartsAsTableText(const std::string& path, std::string_view key) {
  if (!IsRegularFile(path)) return false;
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  char head[64];
  in.read(head, sizeof head);
  // Only whole blocks are judged, so 20 bytes read give 16. Under 8 bytes, or after a failed open,
  // n is 0.
  const size_t n = static_cast<size_t>(in.gcount()) / 8 * 8;
  if (n == 0) return true;
  const std::string plain = DecryptTableText(std::string_view(head, n), key, /*stripPadding=*/true);
  // Bytes from 0x80 up pass, so accented text is accepted. In all 227 of 256 values pass: noise
  // gets through about 38% of the time with one block, but roughly once in 2000 with 64 bytes.
  return std::all_of(plain.begin(), plain.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte != 0x7F) || c == '\t' || c == '\r' || c == '\n' || c == '\0';
  });
}

}  // namespace zeb
