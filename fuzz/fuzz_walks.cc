// Grouping arbitrary request bytes twice on the process-wide processor
// prepared once on the sample tables: as grouping does, where each
// identification follows the walk its identifier planned, and as an
// explanation observes it, with every walk in full.
//
// Input: the request, handed over zero-terminated (so it ends at its first
// zero byte, as a host's text would).
//
// Promise checked: the two give the same count and the same bytes. The
// plan passes over entries whose rules cannot hold and reuses gate results
// nothing can change; this is where that is shown for any episode, not only
// for the cases the unit tests and the sample spells hold.
#include <cstdint>
#include <new>
#include <string>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  zeb::fuzz::PrepareSampleProcessor();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string request(reinterpret_cast<const char*>(data), size);
  try {
    const zeb::fuzz::BothWalks both =
        zeb::fuzz::GroupBothWays(zeb::GetProcessor().modes(), request.c_str(), 1 << 16);
    ZEB_FUZZ_CHECK(both.Agree());
  } catch (const std::bad_alloc&) {
    // Memory exhaustion is the one failure allowed to reach the boundary.
  }
  return 0;
}
