// Arbitrary deciphered table texts through the table reader and the six
// loaders, then the modes prepared on whatever was loaded and a few fixed
// requests grouped with them.
//
// Input: the six table texts in loading order, each ended by '~' (see
// SplitTables).
//
// Promises checked: the reader, under the loaders' two formats and a few
// others, returns the size of the record it leaves, never stores more bytes
// than the text holds, and keeps returning 0 once it has; the loaders either
// load or fail on a row of RuleDefs or TriggerAndRulesToHrg (which ends the
// load, as it ends Load); and grouping on any tables that loaded answers
// every request with a whole JSON object, the same with every walk in full.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_data.h"

namespace {

// The loaders' two formats, and formats whose special bytes coincide with
// each other or with the line feed.
const zeb::TableFormat kFormats[] = {
    {false, ',', '"'}, {true, ',', '"'}, {false, '\n', ','}, {true, '"', '"'}, {false, ';', '\n'},
};

void CheckReader(std::string_view text, const zeb::TableFormat& format) {
  zeb::EncryptedTableReader reader;
  ZEB_FUZZ_CHECK(reader.OpenPlainText(text, format));
  size_t records = 0;
  size_t storedBytes = 0;
  for (;;) {
    const int fields = reader.ReadRecord();
    ZEB_FUZZ_CHECK(fields >= 0);
    ZEB_FUZZ_CHECK(static_cast<size_t>(fields) == reader.recordFields().size());
    if (fields == 0) break;
    for (const std::string& field : reader.recordFields()) storedBytes += field.size();
    ++records;
    // Every record but a last one without a line feed consumes one.
    ZEB_FUZZ_CHECK(records <= text.size());
    ZEB_FUZZ_CHECK(storedBytes <= text.size());
  }
  ZEB_FUZZ_CHECK(reader.ReadRecord() == 0);
  ZEB_FUZZ_CHECK(reader.ReadRecord() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = zeb::fuzz::SplitTables(input);
  for (std::string_view part : parts) {
    for (const zeb::TableFormat& format : kFormats) CheckReader(part, format);
  }

  zeb::ReferenceData referenceData;
  for (size_t i = 0; i < zeb::kTableCount; ++i) {
    const zeb::TableLayout& table = zeb::kTableLayouts[i];
    zeb::EncryptedTableReader reader;
    ZEB_FUZZ_CHECK(reader.OpenPlainText(parts[i], table.format));
    const zeb::Status read = referenceData.Read(table.id, reader);
    if (!read.ok()) {
      // Only rows that name a list or rule that does not exist end a load,
      // and the processor never prepares on a load that ended so.
      ZEB_FUZZ_CHECK(read.file() == table.fileName && read.line() > 0);
      ZEB_FUZZ_CHECK(table.id == zeb::TableId::RuleDefs ||
                     table.id == zeb::TableId::TriggerAndRulesToHrg);
      return 0;
    }
  }
  zeb::fuzz::PrepareAndGroup(referenceData);
  return 0;
}
