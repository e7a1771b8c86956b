// One grouping run: reads the input on the calling thread, groups on a pool
// of worker threads through the plug-in, and writes the output in input
// order (see ordered_pipeline.h). The plug-in must be prepared.
#ifndef ZEB_BATCH_GROUP_RUN_H_
#define ZEB_BATCH_GROUP_RUN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "batch/output_sink.h"
#include "batch/progress_line.h"
#include "client/loaded_plugin.h"
#include "client/schema_info.h"
#include "rows/csv.h"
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
  // The names of the inputs of a run that reads several, as messages name
  // them ("may.csv line 7"); empty for a run of one.
  std::vector<std::string> inputNames;
};

// One input of a run: where its bytes come from, and how many bytes the
// inputs before it held (for the progress line).
struct RunInput {
  ByteSource* source = nullptr;
  uint64_t offset = 0;
};

// A CSV input whose header has been read: its reader stands on its first
// row, and its mapping is built.
struct CsvInput {
  std::unique_ptr<CsvReader> reader;
  const ByteSource* source = nullptr;  // the reader's, for a read failure
  RowMapping mapping;
  std::vector<std::string> header;  // empty: the input is empty
  uint64_t offset = 0;              // as RunInput's
};

// Reads the header of source (CSV, with run's separator and rows, which
// may differ from input to input) into *input. A usage error for a header
// that cannot be read.
Status ReadCsvHeader(const GroupRun& run, const RowOptions& rows, char delimiter,
                     ByteSource& source, CsvInput* input);

// Gives the run input i of count when its turn comes, its header read; the
// one before it is no longer used. An error ends the run as a read error.
using CsvInputOpener = std::function<Status(size_t i, CsvInput** input)>;

struct RunOutcome {
  // An I/O error when an input could not be read to its end, or opened
  // again when its turn came (what was read before is grouped and
  // written).
  Status error;
  bool interrupted = false;  // a stop was asked for (see interruption.h)
  int64_t lastLine = 0;      // the input line of the last record written
  uint32_t lastInput = 0;    // and which input it is of
  uint32_t readInput = 0;    // the input read last (the one a read error is of)

  // The input was read to its end.
  bool completed() const { return error.ok() && !interrupted; }
};

// JSON Lines: each non-blank line one request; each output line the
// plug-in's response (CSV output: one row per episode), or an "INPUT" error
// for a line that is not valid JSON. When the run did not read its input
// to the end (a read error or a stop), what was read is still grouped and
// written up to where it stopped.
RunOutcome RunJsonLines(const GroupRun& run, const std::vector<RunInput>& inputs, OutputSink& sink,
                        ProgressLine& progress, RunStats* stats);

// CSV: one row per episode, consecutive rows with the same SpellId one
// spell (see episode_rows.h), a spell never spanning two inputs; JSON
// Lines output: one response line per spell and an "INPUT" error line per
// row that could not be read. The output's columns are those of output
// (the first input's mapping). Ends as above.
RunOutcome RunCsv(const GroupRun& run, size_t count, const CsvInputOpener& open,
                  const RowMapping& output, OutputSink& sink, ProgressLine& progress,
                  RunStats* stats);

}  // namespace zeb

#endif  // ZEB_BATCH_GROUP_RUN_H_
