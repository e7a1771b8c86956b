// fuzz/: the fuzz targets and their replay main. Use the engine and the
// headers of testing/; used by nothing.
//
// What the fuzz targets share: the check that turns a broken promise into a
// crash, the split of one input into the six table texts, the sample tables
// enciphered for a processor to prepare on, and a few fixed requests grouped
// on whatever tables were loaded. Used by one fuzzing thread.
#ifndef ZEB_FUZZ_FUZZ_SUPPORT_H_
#define ZEB_FUZZ_FUZZ_SUPPORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plugin/processor.h"
#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_data.h"

// A finding: prints the broken condition and aborts, so that libFuzzer (or
// the replay main) stops at the input that caused it.
#define ZEB_FUZZ_CHECK(condition)                                               \
  do {                                                                          \
    if (!(condition)) ::zeb::fuzz::CheckFailed(#condition, __FILE__, __LINE__); \
  } while (false)

namespace zeb::fuzz {

[[noreturn]] void CheckFailed(const char* condition, const char* file, int line);

// Inputs that carry tables hold their six texts in loading order, each
// ended by this byte; a missing part is an empty table, and whatever follows
// the sixth separator is ignored. It is a byte the tables never need.
inline constexpr char kPartSeparator = '~';
std::array<std::string_view, kTableCount> SplitTables(std::string_view input);

// The key the sample tables are enciphered with (data/sample/sample.key).
std::string SampleKey();

// A fresh directory holding the sample tables enciphered with SampleKey(),
// with a trailing '/'. The caller removes it with RemoveDirectory.
std::string WriteSampleTables();

// Prepares the process-wide processor on the sample tables, its key in the
// table key setting as under a host; checks that it succeeded.
void PrepareSampleProcessor();

// A fresh, empty directory with a trailing '/'.
std::string MakeTempDirectory();
void RemoveDirectory(const std::string& path);

// True when text[0, length) is one JSON document whose root is an object.
bool IsJsonObject(const char* text, size_t length);

// One request (zero-terminated) grouped twice on the same modes into a
// buffer of the given capacity: as grouping does, each identification
// following the walk its identifier planned, and as an explanation observes
// it, every walk in full. The two must agree byte for byte: the plan only
// passes over what cannot change the outcome.
struct BothWalks {
  int32_t plannedResult = 0;
  int32_t fullResult = 0;
  std::string planned;  // the buffer up to the result (or its capacity)
  std::string full;
  bool Agree() const { return plannedResult == fullResult && planned == full; }
};
BothWalks GroupBothWays(const ModeRegistry& modes, const char* request, uint64_t capacity);

// Groups each fixed request (both modes, valid and failing episodes) on the
// given modes and checks that every response is a whole JSON object, the
// same with every walk in full.
void GroupFixedRequests(const ModeRegistry& modes);

// Prepares fresh modes on the store and groups the fixed requests with them,
// whatever the modes' Prepare returned.
void PrepareAndGroup(const ReferenceData& referenceData);

}  // namespace zeb::fuzz

#endif  // ZEB_FUZZ_FUZZ_SUPPORT_H_
