#include "python/module/frame_grouping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "host/csv.h"
#include "host/group_run.h"
#include "host/input_source.h"
#include "host/output_sink.h"
#include "host/progress_line.h"
#include "host/run_summary.h"

namespace zeb::python {
namespace {

// The cells as the text of a CSV file, so that the host's CSV path reads
// exactly the cells given.
std::string CsvText(const FrameCells& input) {
  std::string text;
  auto appendRow = [&](auto cellAt) {
    for (size_t c = 0; c < input.header.size(); ++c) {
      if (c > 0) text.push_back(',');
      AppendCsvCell(&text, cellAt(c));
    }
    // A lone empty cell would be a blank line, which CSV skips.
    if (input.header.size() == 1 && cellAt(0).empty()) text.append("\"\"");
    text.push_back('\n');
  };
  appendRow([&](size_t c) { return std::string_view(input.header[c]); });
  for (size_t r = 0; r < input.rows; ++r) appendRow([&](size_t c) { return input.columns[c][r]; });
  return text;
}

// An anonymous file in memory that the host's output sink writes to.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("zeb-frame-output", MFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot make a file in memory for the output");
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  std::string Contents() const {
    std::string text;
    char chunk[1 << 16];
    off_t at = 0;
    for (;;) {
      const ssize_t n = pread(fd_, chunk, sizeof chunk, at);
      if (n <= 0) break;
      text.append(chunk, static_cast<size_t>(n));
      at += n;
    }
    return text;
  }

 private:
  int fd_;
};

std::string WithoutHeaderPrefix(const std::string& message) {
  constexpr std::string_view kPrefix = "line 1 (the header): ";
  if (message.compare(0, kPrefix.size(), kPrefix) == 0) return message.substr(kPrefix.size());
  return message;
}

}  // namespace

void GroupFrame(const PluginSession& session, const FrameCells& input, const FrameOptions& options,
                FrameOutput* output) {
  if (input.header.empty()) throw std::invalid_argument("the frame has no columns");
  const SchemaInfo& schema = session.schema();
  if (schema.Find(options.mode) == nullptr) {
    throw std::invalid_argument("the plug-in has no mode " + options.mode + " (its modes: " +
                                schema.ModeNames() + ")");
  }
  GroupRun run;
  run.plugin = &session.plugin();
  run.schema = &schema;
  run.threads = options.threads > 0 ? options.threads
                                    : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  run.mode = options.mode;

  StringSource source(CsvText(input));
  MemoryFile file;
  OutputSink sink;
  std::string error;
  if (!sink.OpenFile(file.path(), &error)) throw std::runtime_error(error);
  ProgressLine progress(false, 0, "spells");
  RunStats stats;
  std::string usageError;
  const bool ok = RunCsv(run, source, sink, progress, &stats, &usageError, &error);
  const bool written = sink.Close();
  if (!usageError.empty()) throw std::invalid_argument(WithoutHeaderPrefix(usageError));
  if (!ok) throw std::runtime_error("grouping the frame failed: " + error);
  if (!written) throw std::runtime_error("grouping the frame failed: " + sink.failure());

  StringSource result(file.Contents());
  CsvReader reader(result);
  CsvRecord record;
  if (!reader.Next(&record)) throw std::runtime_error("the grouping gave no output");
  for (size_t c = 0; c < record.size(); ++c) output->header.push_back(record[c]);
  output->columns.assign(output->header.size(), std::vector<std::string_view>());
  for (auto& column : output->columns) column.reserve(input.rows);
  while (reader.Next(&record)) {
    for (size_t c = 0; c < output->columns.size(); ++c) {
      output->columns[c].push_back(c < record.size() ? output->arena.Store(record[c]) : std::string_view());
    }
  }
  if (output->columns.empty() || output->columns.front().size() != input.rows) {
    throw std::runtime_error("the grouping gave " +
                             std::to_string(output->columns.empty() ? 0 : output->columns.front().size()) +
                             " rows for " + std::to_string(input.rows));
  }
}

}  // namespace zeb::python
