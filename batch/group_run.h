// One grouping run: reads the input on the calling thread, groups on a pool
// of worker threads through the plug-in, and writes the output in input
// order (see ordered_pipeline.h). The plug-in must be prepared.
#ifndef ZEB_BATCH_GROUP_RUN_H_
#define ZEB_BATCH_GROUP_RUN_H_

#include <cstdint>
#include <functional>
#include <string>

#include "base/status.h"
#include "batch/output_sink.h"
#include "batch/progress_line.h"
#include "client/loaded_plugin.h"
#include "client/schema_info.h"
#include "rows/episode_rows.h"
#include "rows/input_source.h"
#include "rows/run_stats.h"

namespace zeb {

struct GroupRun {
  const LoadedPlugin* plugin = nullptr;
  const SchemaInfo* schema = nullptr;
  int threads = 1;
  bool csvOutput = false;  // else JSON Lines
  CsvStyle csvStyle;       // of CSV output
  // CSV input: the separator, and how rows become requests.
  char delimiter = ',';
  RowOptions rows;
  // CSV input: called once the header is read, before any output. An error
  // ends the run as a usage error.
  std::function<Status(const RowMapping&)> onHeader;
};

struct RunOutcome {
  // A usage error when the CSV header cannot be read or onHeader refused it
  // (nothing was grouped); an I/O error when the input could not be read to
  // its end (what was read before is grouped and written).
  Status error;
  bool interrupted = false;  // a stop was asked for (see interruption.h)
  int64_t lastLine = 0;      // the input line of the last record written

  // The input was read to its end.
  bool completed() const { return error.ok() && !interrupted; }
};

// JSON Lines: each non-blank line one request; each output line the
// plug-in's response (CSV output: one row per episode), or an "INPUT" error
// for a line that is not valid JSON. When the run did not read its input
// to the end (a read error or a stop), what was read is still grouped and
// written up to where it stopped.
RunOutcome RunJsonLines(const GroupRun& run, ByteSource& input, OutputSink& sink,
                        ProgressLine& progress, RunStats* stats);

// CSV: one row per episode, consecutive rows with the same SpellId one
// spell (see episode_rows.h); JSON Lines output: one response line per
// spell and an "INPUT" error line per row that could not be read. Ends as
// above, or with a usage error for a header that cannot be read.
RunOutcome RunCsv(const GroupRun& run, ByteSource& input, OutputSink& sink, ProgressLine& progress,
                  RunStats* stats);

}  // namespace zeb

#endif  // ZEB_BATCH_GROUP_RUN_H_
