// A grouped output opened from its path for zeb diff: the file, its format
// (by its name, else by its first bytes: '{' is JSON Lines, anything else
// CSV) and its records. One thread.
#ifndef ZEB_COMPARE_OUTPUT_FILE_H_
#define ZEB_COMPARE_OUTPUT_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/status.h"
#include "compare/grouped_records.h"
#include "rows/input_source.h"

namespace zeb {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // label names the file in messages ("OLD"); path "-" is standard input
  // (named "standard input"). Unopenable when it cannot be
  // opened; a usage error for a format zeb diff does not read (an Excel
  // workbook, say), or for a file that is not an output of zeb group (its
  // header, or its first lines, say so).
  Status Open(const std::string& path, const std::string& label);

  GroupedRecordSource& records() { return *records_; }
  uint64_t size() const { return size_; }  // 0 when not a plain file
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::unique_ptr<FdSource> bytes_;
  std::unique_ptr<ReplaySource> start_;
  std::unique_ptr<GroupedRecordSource> records_;
};

}  // namespace zeb

#endif  // ZEB_COMPARE_OUTPUT_FILE_H_
