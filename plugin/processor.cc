#include "plugin/processor.h"

#include <atomic>

#include "plugin/request_handler.h"
#include "plugin/schema_writer.h"

namespace zeb {
namespace {
std::atomic<int> constructionCount{0};
}  // namespace

Processor::Processor() : referenceData_(std::make_unique<ReferenceData>()) {
  constructionCount.fetch_add(1, std::memory_order_relaxed);
}

Processor::~Processor() = default;

int Processor::ConstructionCount() { return constructionCount.load(std::memory_order_relaxed); }

// The three operations are reached by hosts directly through IProcessor as
// well as through the exports, so neither path lets an exception out. After
// an internal failure (memory exhaustion) the buffer holds an empty text,
// never part of a document.
int32_t Processor::Process(int32_t /*ignored*/, const char* request, char* buffer,
                           uint64_t capacity) {
  try {
    return ProcessRequest(modes_, request, buffer, capacity);
  } catch (...) {
    if (buffer != nullptr && capacity >= 256) buffer[0] = '\0';
    return 0;
  }
}

int32_t Processor::GetSchema(char* buffer, uint64_t capacity) {
  try {
    return WriteSchema(modes_, buffer, capacity);
  } catch (...) {
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
  }
}

bool Processor::Prepare(const char* directory) {
  try {
    return PrepareFrom(directory);
  } catch (...) {
    return false;
  }
}

bool Processor::PrepareFrom(const char* directory) {
  // A null directory names no folder at all; nothing is loaded.
  if (directory == nullptr) return false;
  const std::string path(directory);

  // Load into a fresh store and put it in place only when every file could be
  // read: after a failed reload the modes keep grouping with the tables and
  // bindings of the last load that succeeded.
  auto fresh = std::make_unique<ReferenceData>();
  bool loaded = false;
  try {
    loaded = fresh->Load(path);
  } catch (const TableLoadError&) {
    loaded = false;
  }
  if (!loaded) return false;

  // The old store stays alive until every mode has dropped its references.
  std::unique_ptr<ReferenceData> previous = std::move(referenceData_);
  referenceData_ = std::move(fresh);

  modes_.emplace(std::string(nacMode_.Name()), &nacMode_);
  modes_.emplace(std::string(apcMode_.Name()), &apcMode_);

  bool prepared = true;
  for (auto& [name, mode] : modes_) {
    prepared = mode->Prepare(*referenceData_) && prepared;
  }
  return prepared;
}

Processor& GetProcessor() {
  static Processor processor;
  return processor;
}

}  // namespace zeb
