// Arbitrary table files in a directory, loaded the way the processor loads
// them: ReferenceData::Load(directory, key), then the modes prepared on the
// result when it succeeded and a few fixed requests grouped with them.
//
// Input: two header bytes, then the six table texts in loading order, each
// ended by '~' (see SplitTables). Bit i (0 to 5) of the first header byte
// set: table i is written as it stands instead of enciphered, so the reader
// deciphers arbitrary bytes of any length. Bit i of the second set: table i
// is not written at all. "@@" enciphers all six.
//
// Promises checked: reading a file gives the records that reading its
// deciphered text in memory gives (a final partial block deciphered as if
// zero-filled), whatever its length; Load fails exactly when a file is
// missing or a row names a list or rule that does not exist, and its error
// is the first of these in loading order; grouping on what it loaded
// answers every request with a whole JSON object, the same with every walk
// in full.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_data.h"
#include "refdata/table_codec.h"

namespace {

// Any 16 bytes will do: the tables are enciphered here with the same key.
constexpr std::string_view kKey = "fuzz-table-key16";

void RemoveDirectoryAtExit();

// Made once and emptied of the last input's files before each input;
// removed at exit.
const std::string& Directory() {
  static const std::string dir = zeb::fuzz::MakeTempDirectory();
  static const bool registered = std::atexit(&RemoveDirectoryAtExit) == 0;
  static_cast<void>(registered);
  return dir;
}

void RemoveDirectoryAtExit() { zeb::fuzz::RemoveDirectory(Directory()); }

std::vector<std::vector<std::string>> AllRecords(zeb::EncryptedTableReader& reader) {
  std::vector<std::vector<std::string>> records;
  while (reader.ReadRecord() > 0) records.push_back(reader.recordFields());
  return records;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ZEB_FUZZ_CHECK(out.good());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned rawMask = data[0];
  const unsigned missingMask = data[1];
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto parts = zeb::fuzz::SplitTables(input);
  const std::string& dir = Directory();

  bool anyMissing = false;
  for (size_t i = 0; i < zeb::kTableCount; ++i) {
    const zeb::TableLayout& table = zeb::kTableLayouts[i];
    const std::string path = dir + table.fileName;
    std::remove(path.c_str());
    if (missingMask & (1u << i)) {
      anyMissing = true;
      continue;
    }
    const bool raw = (rawMask & (1u << i)) != 0;
    const std::string fileBytes =
        raw ? std::string(parts[i]) : zeb::EncryptTableText(parts[i], kKey);
    WriteBytes(path, fileBytes);

    // The file, read in chunks and deciphered, against its deciphered text
    // read from memory.
    zeb::EncryptedTableReader fromFile;
    ZEB_FUZZ_CHECK(fromFile.Open(path, kKey, table.format));
    const std::string deciphered = zeb::DecryptTableText(fileBytes, kKey, false);
    zeb::EncryptedTableReader fromText;
    ZEB_FUZZ_CHECK(fromText.OpenPlainText(deciphered, table.format));
    ZEB_FUZZ_CHECK(AllRecords(fromFile) == AllRecords(fromText));
  }

  zeb::ReferenceData referenceData;
  const zeb::Status loaded = referenceData.Load(dir, kKey);
  if (loaded.ok()) {
    ZEB_FUZZ_CHECK(!anyMissing);
    zeb::fuzz::PrepareAndGroup(referenceData);
    return 0;
  }
  // The first failure in loading order: a missing file (line 0), or a row of
  // RuleDefs or TriggerAndRulesToHrg naming what does not exist, with no
  // file missing before it. The processor discards such a load.
  size_t failed = zeb::kTableCount;
  for (size_t i = 0; i < zeb::kTableCount; ++i) {
    if (loaded.file() == zeb::kTableLayouts[i].fileName) failed = i;
  }
  ZEB_FUZZ_CHECK(failed < zeb::kTableCount);
  ZEB_FUZZ_CHECK((missingMask & ((1u << failed) - 1)) == 0);
  if (loaded.line() == 0) {
    ZEB_FUZZ_CHECK((missingMask & (1u << failed)) != 0);
    ZEB_FUZZ_CHECK(loaded.message() == "missing file");
  } else {
    ZEB_FUZZ_CHECK(zeb::kTableLayouts[failed].id == zeb::TableId::RuleDefs ||
                   zeb::kTableLayouts[failed].id == zeb::TableId::TriggerAndRulesToHrg);
  }
  return 0;
}
