// The inputs of one zeb group run, in the order given, each a file or
// standard input: opened before the tables load (a typing error should not
// wait for them), then told its format and CSV separator, and, once the
// plug-in's schema is known, its CSV header read and checked before any
// input is grouped. A plain file whose header was checked early is read
// again from its start when its turn comes, so that only the input being
// read holds a reader's buffer; an input that cannot be read twice
// (standard input, a pipe) keeps the reader that read its header. Used by
// the feeding thread only.
#ifndef ZEB_BATCH_INPUT_FILES_H_
#define ZEB_BATCH_INPUT_FILES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "batch/group_run.h"
#include "batch/run_summary.h"
#include "rows/input_source.h"

namespace zeb {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens path ("-": standard input, which is not closed). A file that
  // cannot be opened, or a folder, is refused naming it.
  Status Open(const std::string& path);
  // A plain file: its sources built again over its start, for reading it
  // again. An I/O error when it cannot be (its message is of "it").
  Status Rewind();

  // The input's bytes (UTF-16 read as UTF-8), whose start can be peeked at
  // before the first read.
  ReplaySource& source() { return *source_; }
  bool utf16() const { return utf16_ != nullptr; }  // UTF-16 text, read as UTF-8

  std::string path;   // as given; "-" for standard input
  std::string shown;  // as messages name it: the path, or "standard input"
  int fd = 0;         // 0 for standard input
  bool plainFile = false;
  uint64_t size = 0;   // of a plain file (halved for UTF-16, as read); 0 when not known
  std::string format;  // "csv" or "jsonl"
  char delimiter = 0;  // CSV: the separator
  CsvInput csv;        // CSV: its header read, and its mapping

 private:
  void BuildSources();

  std::unique_ptr<FdSource> fdSource_;
  std::unique_ptr<ReplaySource> undecoded_;  // a UTF-16 input's bytes, read by utf16_
  std::unique_ptr<Utf16Source> utf16_;
  std::unique_ptr<ReplaySource> source_;
};

using InputFiles = std::vector<std::unique_ptr<InputFile>>;

// Every CSV input's header read, its mapping built and checked, and what
// zeb says of it said, before any input is grouped; what the headers show
// goes to *info. A header that cannot be read (or, with strictColumns,
// names a column inexactly or not at all), or in a run of several a file
// whose columns are another mode's, refuses the run, naming the file. In a
// run of several, a --keep column one file lacks is empty in its rows
// (said here; one that no file has is refused), and --keep-all keeps the
// first file's columns.
Status ReadHeaders(const GroupRun& run, bool strictColumns, InputFiles& inputs, RunInfo* info);

// Input i of a CSV run when its turn comes (RunCsv's opener): a plain file
// whose header was read early is read again from its start, and its header
// must be as it was; the reader of the input before it is let go.
Status OpenCsvInput(InputFiles& inputs, size_t i, CsvInput** opened);

}  // namespace zeb

#endif  // ZEB_BATCH_INPUT_FILES_H_
