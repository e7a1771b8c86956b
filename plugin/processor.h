// plugin/: the engine behind the exported C functions: the processor, the
// request reader, the response and schema writers, and the exports
// themselves (include/zeb_plugin.h is all a host may see). Uses every room
// of the engine below it. Used by the plug-in, the tools, tests and fuzzers.
//
// The one processor behind the exported functions. It owns the reference
// data and both modes. Prepare runs alone (the host lets it finish before any
// other call); Process and GetSchema may then run on many threads at once,
// since they only read the processor.
#ifndef ZEB_PLUGIN_PROCESSOR_H_
#define ZEB_PLUGIN_PROCESSOR_H_

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "modes/apc_processor.h"
#include "modes/nac_processor.h"
#include "refdata/reference_data.h"
#include "zeb_plugin.h"

namespace zeb {

using ModeRegistry = std::map<std::string, IModeProcessor*, std::less<>>;

class Processor final : public IProcessor {
 public:
  Processor();
  ~Processor() override;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  int32_t Process(int32_t ignored, const char* request, char* buffer,
                  uint64_t capacity) override;
  int32_t GetSchema(char* buffer, uint64_t capacity) override;
  bool Prepare(const char* directory) override;

  const ModeRegistry& modes() const { return modes_; }
  const ReferenceData& referenceData() const { return *referenceData_; }

  // How many processors this process has constructed (for tests of the
  // one-time construction).
  static int ConstructionCount();

 private:
  bool PrepareFrom(const char* directory);

  // Replaced only by a load that succeeded, so the modes' references never
  // point into tables that a failed load emptied.
  std::unique_ptr<ReferenceData> referenceData_;
  ModeRegistry modes_;
  NacProcessor nacMode_;
  ApcProcessor apcMode_;
};

// The process-wide processor, constructed on first use (thread-safe) and
// destroyed when the library is unloaded or the process ends.
Processor& GetProcessor();

}  // namespace zeb

#endif  // ZEB_PLUGIN_PROCESSOR_H_
