// One grouping run: reads the input on the calling thread, groups on a pool
// of worker threads through the plug-in, and writes the output in input
// order (see ordered_pipeline.h). The plug-in must be prepared.
#ifndef ZEB_HOST_GROUP_RUN_H_
#define ZEB_HOST_GROUP_RUN_H_

#include <cstdint>
#include <string>

#include "host/input_source.h"
#include "host/loaded_plugin.h"
#include "host/output_sink.h"
#include "host/progress_line.h"
#include "host/run_summary.h"
#include "host/schema_info.h"

namespace zeb {

struct GroupRun {
  const LoadedPlugin* plugin = nullptr;
  const SchemaInfo* schema = nullptr;
  int threads = 1;
  std::string mode;  // CSV only: the mode every spell is grouped in
};

// Where each mode counts DominantNpoc: at spell level when its spell outputs
// name it, else at episode level when its episode outputs do.
NpocLevel NpocLevelOf(const SchemaMode& mode);

// JSON Lines: each non-blank line one request; each output line the
// plug-in's response, or an "INPUT" error response for a line that is not
// valid JSON. False with a message in *error when the input could not be
// read to its end (what was read is still grouped and written).
bool RunJsonLines(const GroupRun& run, ByteSource& input, OutputSink& sink, ProgressLine& progress,
                  RunStats* stats, std::string* error);

// CSV: one row per episode, consecutive rows with the same SpellId one
// spell. *usageError is set (and false returned) when the header cannot be
// read; *error when the input could not be read to its end.
bool RunCsv(const GroupRun& run, ByteSource& input, OutputSink& sink, ProgressLine& progress,
            RunStats* stats, std::string* usageError, std::string* error);

}  // namespace zeb

#endif  // ZEB_HOST_GROUP_RUN_H_
