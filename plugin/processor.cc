#include "plugin/processor.h"

#include <algorithm>
#include <atomic>

#include "plugin/request_handler.h"
#include "plugin/schema_writer.h"

namespace zeb {
namespace {
std::atomic<int> constructionCount{0};
}  // namespace

Processor::Processor()
    : referenceData_(std::make_unique<ReferenceData>()),
      nacMode_(std::make_unique<NacProcessor>()),
      apcMode_(std::make_unique<ApcProcessor>()) {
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
    return PrepareFrom(directory).ok();
  } catch (...) {
    return false;
  }
}

std::vector<const ModeDeclaration*> Processor::ModeDeclarations() {
  std::vector<const ModeDeclaration*> declarations = {&NacProcessor::Declared(),
                                                      &ApcProcessor::Declared()};
  std::sort(declarations.begin(), declarations.end(),
            [](const ModeDeclaration* a, const ModeDeclaration* b) { return a->name < b->name; });
  return declarations;
}

namespace {

// Every mode, in registry order, also after one has failed; the first
// failure.
Status PrepareEach(const ModeRegistry& modes, const ReferenceData& referenceData) {
  Status first;
  for (const auto& [name, mode] : modes) KeepFirstError(first, mode->Prepare(referenceData));
  return first;
}

}  // namespace

Status Processor::PrepareFrom(const char* directory) {
  // A null directory names no folder at all; nothing is loaded.
  if (directory == nullptr) return Status::Error("", 0, "no table directory given");
  auto fresh = std::make_unique<ReferenceData>();
  Status loaded = fresh->Load(directory);
  if (!loaded.ok()) return loaded;
  return PutInPlace(std::move(fresh));
}

Status Processor::PrepareFrom(const std::string& directory, std::string_view key) {
  auto fresh = std::make_unique<ReferenceData>();
  Status loaded = fresh->Load(directory, key);
  if (!loaded.ok()) return loaded;
  return PutInPlace(std::move(fresh));
}

Status Processor::PutInPlace(std::unique_ptr<ReferenceData> fresh) {
  // The old store outlives every mode bound to it (declared first, it is
  // destroyed last).
  std::unique_ptr<ReferenceData> previous;
  if (prepared_) {
    auto nac = std::make_unique<NacProcessor>();
    auto apc = std::make_unique<ApcProcessor>();
    const ModeRegistry candidates = {{std::string(nac->Name()), nac.get()},
                                     {std::string(apc->Name()), apc.get()}};
    Status prepared = PrepareEach(candidates, *fresh);
    if (!prepared.ok()) return prepared;
    previous = std::move(referenceData_);
    referenceData_ = std::move(fresh);
    nac.swap(nacMode_);
    apc.swap(apcMode_);
    modes_ = candidates;
    return prepared;
  }
  previous = std::move(referenceData_);
  referenceData_ = std::move(fresh);
  modes_.emplace(std::string(nacMode_->Name()), nacMode_.get());
  modes_.emplace(std::string(apcMode_->Name()), apcMode_.get());
  Status prepared = PrepareEach(modes_, *referenceData_);
  prepared_ = prepared.ok();
  return prepared;
}

Processor& GetProcessor() {
  static Processor processor;
  return processor;
}

}  // namespace zeb
