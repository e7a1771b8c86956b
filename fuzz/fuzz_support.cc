/*
 * Supplies the fuzz targets with enciphered sample tables, a prepared processor, input splitting
 * and the grouping checks. Table set-up goes from the key file, through enciphering each sample
 * text into a temporary directory, to preparing the process-wide processor from that directory.
 * Grouping runs a request twice through one buffer, planned and then observed, and compares the
 * counts and bytes. A set-up step that fails aborts the process, just as a broken check does, so
 * no target goes on with half-made tables.
 */
#include "fuzz/fuzz_support.h"

#include <rapidjson/document.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <algorithm>

#include "modes/apc_processor.h"
#include "modes/grouping_observer.h"
#include "modes/nac_processor.h"
#include "plugin/request_handler.h"
#include "refdata/table_codec.h"
#include "refdata/table_key.h"

namespace zeb::fuzz {
namespace {

// Fixed when compiling. Callers append "/data/sample/...", so it needs no trailing slash.
std::string SourceDir() { return ZEB_FUZZ_SOURCE_DIR; }

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fuzz: cannot read %s\n", path.c_str());
    std::abort();
  }
  std::ostringstream out;
  // For an empty file this sets the fail bit on out, which does no harm: str() still returns the
  // empty text.
  out << in.rdbuf();
  return out.str();
}

// Requests on the codes of the small test tables (tests/fixtures/grouping)
// and of the sample tables: valid and failing episodes in both modes, list
// fields for every operator to scan, the anchor fields of the anchored
// operators, and extra items.
const char* const kFixedRequests[] = {
    R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[)"
    R"({"Id":"E1","SpellId":"S1","PROCODET":"RXX","Age":"54","SEX":"1","CLASSPAT":"1","ADMIMETH":"11","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["I210","J189"],"Procedure":["K402","K401","Y751"]},)"
    R"({"Id":"E2","SpellId":"S1","PROCODET":"RXX","Age":"54","SEX":"3","CLASSPAT":"1","ADMIMETH":"11","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["J189"]}]}})",
    R"({"Group":"NAC","Spell":{"Id":"C1","Episodes":[)"
    R"({"Id":"E1","PROCODET":"RXX","Age":"25","SEX":"2","ATTENDED":"5","REFSOURC":"05","MAINSPEF":"300","TRETSPEF":"300","Diagnosis":["I210","J189"]},{"Id":"E2"}]}})",
    R"({"Group":"APC","ExtraSpellItems":["Id","DGVP"],"ExtraEpisodeItems":["DGVP","GateTriggerPos"],"Spell":{"Id":"S2","Episodes":[)"
    R"({"Id":"E1","PROCODET":"RXX","Age":"70","SEX":"2","CLASSPAT":"1","ADMIMETH":"21","MAINSPEF":"300","TRETSPEF":"300",)"
    R"("GateTriggerField":"Procedure","GateTriggerPos":"0","Diagnosis":["E119","I210","J189","I210"],"Procedure":["K401","Y751","Z942","K402","Y751","Z942"]},)"
    R"({"Id":"E2","PROCODET":"RXX","Age":"25","SEX":"1","CLASSPAT":"1","ADMIMETH":"11","MAINSPEF":"100","TRETSPEF":"100",)"
    R"("GateTriggerField":"Diagnosis","GateTriggerPos":"-7","Diagnosis":["J189","I210"],"Procedure":["Z942","K402"]},)"
    R"({"Id":"E3","PROCODET":"","Diagnosis":[""],"Procedure":[""]}]}})",
    R"({"Group":"NAC","Spell":{"Id":"C2","Episodes":[)"
    R"({"Id":"E1","PROCODET":"RXX","Age":"54","SEX":"1","ATTENDED":"5","REFSOURC":"05","MAINSPEF":"100","TRETSPEF":"100",)"
    R"("GateTriggerField":"Procedure","GateTriggerPos":"1","Diagnosis":["J189"],"Procedure":["K402","Z942","Y751"]}]}})",
};

}  // namespace

void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz: check failed at %s:%d: %s\n", file, line, condition);
  std::abort();
}

// The parts are views into the input, so its bytes must outlive them.
std::array<std::string_view, kTableCount> SplitTables(std::string_view input) {
  // A missing part is the empty text at the input's end, never a view
  // without storage, as a table text in memory always has some.
  std::array<std::string_view, kTableCount> parts;
  parts.fill(input.substr(input.size()));
  // "a~~b" gives "a", an empty part and "b"; the last find meets no separator, so the rest is
  // taken whole, the input becomes empty and the remaining parts keep their empty fill.
  for (size_t i = 0; i < kTableCount && !input.empty(); ++i) {
    const size_t end = input.find(kPartSeparator);
    parts[i] = input.substr(0, end);
    input = input.substr(end == std::string_view::npos ? input.size() : end + 1);
  }
  return parts;
}

std::string SampleKey() {
  const std::string path = SourceDir() + "/data/sample/sample.key";
  const std::optional<std::string> key = ReadTableKeyFile(path);
  // A key of the wrong length stops here, before any table is enciphered with it.
  if (!key || key->size() != kTableKeyLength) {
    std::fprintf(stderr, "fuzz: %s holds no %zu-byte key\n", path.c_str(), kTableKeyLength);
    std::abort();
  }
  return *key;
}

std::string MakeTempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zeb-fuzz-XXXXXX";
  // mkdtemp overwrites the six X's in place, so the pattern must be writable and afterwards holds
  // the real name.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz: mkdtemp");
    std::abort();
  }
  return pattern + "/";
}

void RemoveDirectory(const std::string& path) {
  // The error_code overload reports file system failures here instead of throwing. That matters
  // when this runs from an exit handler, where an exception would terminate the process.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string WriteSampleTables() {
  const std::string key = SampleKey();
  const std::string dir = MakeTempDirectory();
  for (const TableLayout& table : kTableLayouts) {
    std::string plainName(table.fileName);
    // A ten-character name keeps its first six; a name shorter than four would wrap the size and
    // make resize throw.
    plainName.resize(plainName.size() - 4);  // without ".enc"
    const std::string plain = ReadWhole(SourceDir() + "/data/sample/" + plainName);
    std::ofstream out(dir + table.fileName, std::ios::binary | std::ios::trunc);
    const std::string cipher = EncryptTableText(plain, key);
    out.write(cipher.data(), static_cast<std::streamsize>(cipher.size()));
    if (!out) {
      std::fprintf(stderr, "fuzz: cannot write %s%s\n", dir.c_str(), table.fileName);
      std::abort();
    }
  }
  return dir;
}

void PrepareSampleProcessor() {
  const std::string key = SampleKey();
  // Both settings must be in place before Prepare below; clearing the second keeps an inherited
  // key file out of the run.
  setenv("ZEB_TABLE_KEY", key.c_str(), 1);
  unsetenv("ZEB_TABLE_KEY_FILE");
  const std::string dir = WriteSampleTables();
  // The outcome is checked only after the directory is removed, because a failed check aborts and
  // would leave the files behind.
  const bool prepared = GetProcessor().Prepare(dir.c_str());
  RemoveDirectory(dir);  // the tables are in memory now
  ZEB_FUZZ_CHECK(prepared);
}

bool IsJsonObject(const char* text, size_t length) {
  rapidjson::Document document;
  // The explicit length means no zero byte is needed. A second root, as in "{}{}", is a parse
  // error, while "[]" parses but is no object.
  document.Parse(text, length);
  return !document.HasParseError() && document.IsObject();
}

BothWalks GroupBothWays(const ModeRegistry& modes, const char* request, uint64_t capacity) {
  // Any observer makes every walk a full one; this one only watches.
  GroupingObserver watcher;
  BothWalks both;
  std::vector<char> buffer(capacity);
  // Clamps the count to the buffer: with capacity 65536, a result of 120 keeps 120 bytes, 70000
  // keeps 65536 and a negative one keeps none.
  const auto kept = [&buffer](int32_t result) {
    const size_t length = result < 0 ? 0 : std::min(buffer.size(), static_cast<size_t>(result));
    return std::string(buffer.data(), length);
  };
  both.plannedResult = ProcessRequest(modes, request, buffer.data(), capacity);
  both.planned = kept(both.plannedResult);
  // Both runs start from a zeroed buffer, so bytes left by the first cannot pass for output of the
  // second. The planned text must be copied out before this.
  std::fill(buffer.begin(), buffer.end(), '\0');
  both.fullResult = ProcessRequest(modes, request, buffer.data(), capacity, &watcher);
  both.full = kept(both.fullResult);
  return both;
}

void GroupFixedRequests(const ModeRegistry& modes) {
  for (const char* request : kFixedRequests) {
    const BothWalks both = GroupBothWays(modes, request, 1 << 16);
    const int32_t result = both.plannedResult;
    // The kept text stops at the capacity, so a response that did not fit has a result above its
    // size and fails here. This check comes first because the next two subtract one from the
    // result.
    ZEB_FUZZ_CHECK(result > 0 && static_cast<size_t>(result) <= both.planned.size());
    ZEB_FUZZ_CHECK(both.planned[static_cast<size_t>(result) - 1] == '\0');
    ZEB_FUZZ_CHECK(IsJsonObject(both.planned.data(), static_cast<size_t>(result) - 1));
    ZEB_FUZZ_CHECK(both.Agree());
  }
}

void PrepareAndGroup(const ReferenceData& referenceData) {
  ApcProcessor apc;
  NacProcessor nac;
  // Registered whatever Prepare said, as the processor does after a first
  // load that succeeded.
  static_cast<void>(apc.Prepare(referenceData));
  // Runs even when the first mode failed to prepare, so tables that suit only one mode still
  // exercise it.
  static_cast<void>(nac.Prepare(referenceData));
  // The registry points at the two local processors, so it must not outlive this call.
  const ModeRegistry modes = {{std::string(apc.Name()), &apc}, {std::string(nac.Name()), &nac}};
  GroupFixedRequests(modes);
}

}  // namespace zeb::fuzz
