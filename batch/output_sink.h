// Where a run's output goes: a file descriptor written in large pieces,
// each piece written whole (short writes and interruptions are resumed).
// A file of the run's own is cut back after a failed write to the end of
// the last piece written whole, so that it never ends part way through one.
#ifndef ZEB_BATCH_OUTPUT_SINK_H_
#define ZEB_BATCH_OUTPUT_SINK_H_

#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"

namespace zeb {

class OutputSink {
 public:
  // Standard output.
  OutputSink() = default;
  virtual ~OutputSink();
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // Creates or truncates the file; an error (unopenable) on failure.
  Status OpenFile(const std::string& path);
  // Writes to a descriptor someone else owns (and closes). `ownsContent`:
  // the file holds nothing but this output, and may be cut back after a
  // failed write.
  void UseFd(int fd, std::string name, bool ownsContent = false);

  // False (and failed()) once a write has failed; later writes do nothing.
  // A sink of another kind of file (xlsx_output.h) takes the text as CSV.
  virtual bool Write(std::string_view data);
  // Closes a file; false with a message when the data did not all reach it.
  bool Close();

  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }
  const std::string& name() const { return name_; }

 protected:
  void Fail(std::string why) {
    failed_ = true;
    failure_ = std::move(why);
  }
  void SetName(std::string name) { name_ = std::move(name); }

 private:
  int fd_ = 1;
  bool owned_ = false;
  bool trims_ = false;  // cut back to a piece's start when it fails
  bool failed_ = false;
  std::string failure_;
  std::string name_ = "standard output";
};

}  // namespace zeb

#endif  // ZEB_BATCH_OUTPUT_SINK_H_
