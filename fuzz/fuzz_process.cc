// Grouping arbitrary request bytes with an arbitrary buffer capacity, on the
// process-wide processor prepared once on the sample tables.
//
// Input: optional leading decimal digits (at most 6) give the capacity,
// followed by one optional line feed; without digits the capacity is 65536.
// The rest is the request, handed over zero-terminated (so it ends at its
// first zero byte, as a host's text would).
//
// Promises checked: nothing is written outside the buffer (it is a heap block
// of exactly the capacity, so the address sanitizer sees every overrun);
// below 256 bytes nothing is written and the result is 0; otherwise the
// buffer is zero-terminated, and either the response fit (result ==
// strlen + 1, and it is a JSON object) or it did not (result >= capacity and
// the buffer holds capacity - 1 bytes). Reading the request the fastest way
// leaves the same spell as reading it with RapidJSON alone. Only memory
// exhaustion may throw.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "fuzz/fuzz_support.h"
#include "plugin/request_handler.h"
#include "testing/request_dump.h"

namespace {

constexpr uint64_t kDefaultCapacity = 1 << 16;
constexpr size_t kMaxCapacityDigits = 6;
constexpr char kUntouched = '\x5A';

void CheckOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  size_t digits = 0;
  uint64_t capacity = 0;
  while (digits < size && digits < kMaxCapacityDigits && bytes[digits] >= '0' &&
         bytes[digits] <= '9') {
    capacity = capacity * 10 + static_cast<uint64_t>(bytes[digits] - '0');
    ++digits;
  }
  if (digits == 0) capacity = kDefaultCapacity;
  size_t start = digits;
  if (digits > 0 && start < size && bytes[start] == '\n') ++start;
  const std::string request(bytes + start, size - start);

  ZEB_FUZZ_CHECK(zeb::testing::DumpParse(request, zeb::RequestReader::Fastest) ==
                 zeb::testing::DumpParse(request, zeb::RequestReader::Reader));

  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::memset(buffer.get(), kUntouched, capacity);

  const int32_t result =
      zeb::ProcessRequest(zeb::GetProcessor().modes(), request.c_str(), buffer.get(), capacity);

  if (capacity < 256) {
    ZEB_FUZZ_CHECK(result == 0);
    for (uint64_t i = 0; i < capacity; ++i) ZEB_FUZZ_CHECK(buffer[i] == kUntouched);
    return;
  }
  // Every answer, even to a request that is not JSON at all, is at least "{}".
  ZEB_FUZZ_CHECK(result >= 3);
  const void* zero = std::memchr(buffer.get(), '\0', capacity);
  ZEB_FUZZ_CHECK(zero != nullptr);
  const size_t length = static_cast<size_t>(static_cast<const char*>(zero) - buffer.get());
  if (static_cast<uint64_t>(result) < capacity) {
    ZEB_FUZZ_CHECK(static_cast<size_t>(result) == length + 1);
    ZEB_FUZZ_CHECK(zeb::fuzz::IsJsonObject(buffer.get(), length));
  } else {
    ZEB_FUZZ_CHECK(length == capacity - 1);
    // The buffer holds the first bytes of the response that a buffer large
    // enough for it receives (the count is the response's length, or its
    // length plus one when it fit exactly).
    const uint64_t wholeCapacity = static_cast<uint64_t>(result) + 1;
    std::unique_ptr<char[]> whole(new char[wholeCapacity]);
    const int32_t wholeResult = zeb::ProcessRequest(zeb::GetProcessor().modes(), request.c_str(),
                                                    whole.get(), wholeCapacity);
    ZEB_FUZZ_CHECK(static_cast<uint64_t>(wholeResult) == wholeCapacity ||
                   static_cast<uint64_t>(wholeResult) == capacity);
    ZEB_FUZZ_CHECK(std::memcmp(whole.get(), buffer.get(), length) == 0);
    ZEB_FUZZ_CHECK(zeb::fuzz::IsJsonObject(whole.get(), std::strlen(whole.get())));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  zeb::fuzz::PrepareSampleProcessor();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    CheckOneInput(data, size);
  } catch (const std::bad_alloc&) {
    // Memory exhaustion is the one failure allowed to reach the boundary
    // (which answers 0); any other exception is a finding.
  }
  return 0;
}
