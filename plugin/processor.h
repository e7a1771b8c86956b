// plugin/: the engine behind the exported C functions: the processor, the
// request reader, the response and schema writers, and the exports
// themselves (include/zeb_plugin.h is all a host may see). Uses every room
// of the engine below it. Used by the plug-in, the tools, the Python
// module's session, the tests, benchmarks and fuzzers.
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
#include <string_view>
#include <vector>

#include "base/status.h"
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

  int32_t Process(int32_t ignored, const char* request, char* buffer, uint64_t capacity) override;
  int32_t GetSchema(char* buffer, uint64_t capacity) override;
  // PrepareFrom(directory).ok().
  bool Prepare(const char* directory) override;

  // Loads the tables (the key from the table key setting) and prepares
  // every mode on them; the first failure, with its file and line.
  //
  // Until a preparation has succeeded in full, the tables of a load that
  // succeeded are put in place and the modes registered, whatever their
  // preparation gives; a failed load changes nothing. After one that
  // succeeded, a reload is all or nothing: the new tables and bindings are
  // put in place only when the load and every mode's preparation succeed,
  // and otherwise the processor keeps grouping as before.
  Status PrepareFrom(const char* directory);
  // The same with the key given (for checking tables).
  Status PrepareFrom(const std::string& directory, std::string_view key);

  const ModeRegistry& modes() const { return modes_; }
  const ReferenceData& referenceData() const { return *referenceData_; }

  // What each mode a successful load registers needs, in registry order.
  static std::vector<const ModeDeclaration*> ModeDeclarations();

  // How many processors this process has constructed (for tests of the
  // one-time construction).
  static int ConstructionCount();

 private:
  Status PutInPlace(std::unique_ptr<ReferenceData> fresh);

  // Replaced only by a load that succeeded, so the modes' references never
  // point into tables that a failed load emptied.
  std::unique_ptr<ReferenceData> referenceData_;
  ModeRegistry modes_;  // into nacMode_ and apcMode_
  std::unique_ptr<NacProcessor> nacMode_;
  std::unique_ptr<ApcProcessor> apcMode_;
  bool prepared_ = false;  // the tables and modes in place prepared in full
};

// The process-wide processor, constructed on first use (thread-safe) and
// destroyed when the library is unloaded or the process ends.
Processor& GetProcessor();

}  // namespace zeb

#endif  // ZEB_PLUGIN_PROCESSOR_H_
