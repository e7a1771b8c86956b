/*
 * Opens one input of the comparison and picks the reader for its records. Workbook and parquet
 * names are refused before anything is opened. Bytes then flow from the descriptor through
 * FdSource and ReplaySource into a CSV or JSON Lines record source, whose status is the result of
 * Open. records() needs an Open that got that far.
 */
#include "compare/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "batch/group_options.h"
#include "platform/platform.h"

namespace zeb {

OutputFile::~OutputFile() {
  // Descriptor 0 is standard input, not opened here, and -1 means nothing was opened, so neither
  // is closed.
  if (fd_ > 0) close(fd_);
}

Status OutputFile::Open(const std::string& path, const std::string& label) {
  const bool standardInput = path == "-";
  const std::string shown = standardInput ? "standard input" : path;
  const std::string name = label + " " + shown;
  const std::string extension = standardInput ? "" : ExtensionOf(path);
  if (extension == "xlsx" || extension == "xls" || extension == "parquet") {
    return Status::Usage(name + ": zeb diff reads outputs written as CSV or JSON Lines, not ." +
                         extension + " (group again with -o FILE.csv)");
  }
  fd_ = standardInput ? 0 : platform::OpenForReading(path);
  if (fd_ < 0 && platform::IsDirectory(path))
    return Status::Unopenable("cannot open " + name + ": it is a directory");
  if (fd_ < 0) return Status::Unopenable("cannot open " + name + ": " + std::strerror(errno));
  struct stat info;
  if (fstat(fd_, &info) == 0) {
    // On POSIX systems opening a directory for reading can succeed, so the type is checked again
    // on the descriptor.
    if (S_ISDIR(info.st_mode))
      return Status::Unopenable("cannot open " + name + ": it is a directory");
    if (S_ISREG(info.st_mode)) size_ = static_cast<uint64_t>(info.st_size);
  }
  bytes_ = std::make_unique<FdSource>(fd_);
  start_ = std::make_unique<ReplaySource>(*bytes_);
  bool jsonLines = extension == "jsonl" || extension == "json" || extension == "ndjson";
  if (extension != "csv" && !jsonLines) {
    const std::string& first = start_->Peek(1 << 16);
    // Skips a byte order mark, then whitespace: a mark, a newline and '{' leave i at 4 and mean
    // JSON Lines. Empty input falls to CSV.
    size_t i = first.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < first.size() && std::isspace(static_cast<unsigned char>(first[i]))) ++i;
    jsonLines = i < first.size() && first[i] == '{';
  }
  if (jsonLines) {
    records_ = std::make_unique<JsonLinesRecordSource>(*start_, label, shown);
  } else {
    records_ = std::make_unique<CsvRecordSource>(*start_, label, shown);
  }
  return records_->status();
}

}  // namespace zeb
