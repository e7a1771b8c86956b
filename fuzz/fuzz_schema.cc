// The schema document written into buffers of arbitrary capacity, and with
// no buffer at all, by processors in each state: the exported CS_GetSchema
// on the process-wide processor once CS_Prepare succeeded on the sample
// tables, a processor never prepared, one whose load failed, and one whose
// "APC" mode failed to prepare (registered with empty field lists).
//
// Input: every run of decimal digits (at most 5 at a time) is a capacity; a
// run right after '!' stands for a null buffer with that capacity. Up to 64
// capacities per input, each tried on every processor.
//
// Promises checked: nothing is written outside the buffer (a heap block of
// exactly the capacity); a null buffer or capacity 0 writes nothing and
// returns the document's length; a buffer too short holds the document's
// first capacity - 1 bytes and a zero byte, with the length returned; one
// long enough holds the document and a zero byte, with the length plus one
// returned and nothing written after it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugin/processor.h"
#include "refdata/table_codec.h"
#include "zeb_plugin.h"

namespace {

constexpr size_t kMaxDigits = 5;
constexpr int kMaxCalls = 64;
constexpr char kUntouched = '\x5A';
constexpr uint64_t kCheckedTail = 64;

using SchemaFn = int32_t (*)(char* buffer, uint64_t capacity, void* context);

// One processor state, as a writer of the schema.
struct SchemaSource {
  SchemaFn write;
  void* context;
  std::string document;  // the whole document, written once at start-up
};

int32_t ExportedSchema(char* buffer, uint64_t capacity, void* /*context*/) {
  return CS_GetSchema(buffer, capacity);
}

int32_t ProcessorSchema(char* buffer, uint64_t capacity, void* context) {
  return static_cast<zeb::Processor*>(context)->GetSchema(buffer, capacity);
}

std::vector<SchemaSource>& Sources() {
  static std::vector<SchemaSource> sources;
  return sources;
}

std::string WholeDocument(const SchemaSource& source) {
  std::vector<char> buffer(1 << 16);
  const int32_t result = source.write(buffer.data(), buffer.size(), source.context);
  ZEB_FUZZ_CHECK(result > 0 && static_cast<size_t>(result) < buffer.size());
  const std::string document(buffer.data(), static_cast<size_t>(result) - 1);
  ZEB_FUZZ_CHECK(document.size() == std::strlen(buffer.data()));
  ZEB_FUZZ_CHECK(zeb::fuzz::IsJsonObject(document.data(), document.size()));
  return document;
}

// The sample "Lists" without the spell dominance list that only "APC" needs.
void DropSpellDominance(const std::string& dir, const std::string& key) {
  const std::string path = dir + zeb::kListsFile;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream cipher;
  cipher << in.rdbuf();
  const std::string plain = zeb::DecryptTableText(cipher.str(), key, true);
  std::string kept;
  size_t start = 0;
  while (start < plain.size()) {
    size_t end = plain.find('\n', start);
    end = end == std::string::npos ? plain.size() : end + 1;
    const std::string_view line(plain.data() + start, end - start);
    if (line.rfind("HV_dom_sp,", 0) != 0) kept.append(line);
    start = end;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << zeb::EncryptTableText(kept, key);
}

void CheckCapacity(const SchemaSource& source, uint64_t capacity, bool nullBuffer) {
  const std::string& document = source.document;
  if (nullBuffer) {
    ZEB_FUZZ_CHECK(source.write(nullptr, capacity, source.context) ==
                   static_cast<int32_t>(document.size()));
    return;
  }
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::memset(buffer.get(), kUntouched, capacity);
  const int32_t result = source.write(buffer.get(), capacity, source.context);
  if (capacity > document.size()) {
    ZEB_FUZZ_CHECK(result == static_cast<int32_t>(document.size() + 1));
    ZEB_FUZZ_CHECK(std::memcmp(buffer.get(), document.data(), document.size()) == 0);
    ZEB_FUZZ_CHECK(buffer[document.size()] == '\0');
    // Past the zero byte, nothing (the sanitizer guards the block's end).
    const uint64_t after = std::min<uint64_t>(capacity, document.size() + 1 + kCheckedTail);
    for (uint64_t i = document.size() + 1; i < after; ++i) ZEB_FUZZ_CHECK(buffer[i] == kUntouched);
    ZEB_FUZZ_CHECK(capacity == document.size() + 1 || buffer[capacity - 1] == kUntouched);
  } else {
    ZEB_FUZZ_CHECK(result == static_cast<int32_t>(document.size()));
    if (capacity > 0) {
      ZEB_FUZZ_CHECK(std::memcmp(buffer.get(), document.data(), capacity - 1) == 0);
      ZEB_FUZZ_CHECK(buffer[capacity - 1] == '\0');
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const std::string key = zeb::fuzz::SampleKey();
  setenv("ZEB_TABLE_KEY", key.c_str(), 1);
  unsetenv("ZEB_TABLE_KEY_FILE");
  const std::string dir = zeb::fuzz::WriteSampleTables();
  ZEB_FUZZ_CHECK(CS_Prepare(dir.c_str()));

  static zeb::Processor neverPrepared;
  static zeb::Processor loadFailed;
  const std::string withoutSeparator = dir.substr(0, dir.size() - 1);
  ZEB_FUZZ_CHECK(!loadFailed.Prepare(withoutSeparator.c_str()));
  static zeb::Processor apcFailed;
  DropSpellDominance(dir, key);
  ZEB_FUZZ_CHECK(!apcFailed.Prepare(dir.c_str()));
  zeb::fuzz::RemoveDirectory(dir);

  std::vector<SchemaSource>& sources = Sources();
  // In this order: prepared, never prepared, load failed, "APC" failed.
  sources.push_back({&ExportedSchema, nullptr, {}});
  sources.push_back({&ProcessorSchema, &neverPrepared, {}});
  sources.push_back({&ProcessorSchema, &loadFailed, {}});
  sources.push_back({&ProcessorSchema, &apcFailed, {}});
  for (SchemaSource& source : sources) source.document = WholeDocument(source);
  // A processor that never loaded lists no mode.
  ZEB_FUZZ_CHECK(
      sources[1].document ==
      R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[]}})");
  ZEB_FUZZ_CHECK(sources[2].document == sources[1].document);
  ZEB_FUZZ_CHECK(sources[3].document.size() < sources[0].document.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  size_t i = 0;
  for (int calls = 0; i < size && calls < kMaxCalls;) {
    if (bytes[i] < '0' || bytes[i] > '9') {
      ++i;
      continue;
    }
    const bool nullBuffer = i > 0 && bytes[i - 1] == '!';
    uint64_t capacity = 0;
    for (size_t digits = 0; i < size && digits < kMaxDigits && bytes[i] >= '0' && bytes[i] <= '9';
         ++i, ++digits) {
      capacity = capacity * 10 + static_cast<uint64_t>(bytes[i] - '0');
    }
    for (const SchemaSource& source : Sources()) CheckCapacity(source, capacity, nullBuffer);
    ++calls;
  }
  return 0;
}
