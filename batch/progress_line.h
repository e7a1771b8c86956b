// The progress line on standard error: records done, rate, and, when the
// input's size is known, percent done and time left. Redrawn at most a few
// times a second. Updated by one thread only (the pipeline's writer).
#ifndef ZEB_BATCH_PROGRESS_LINE_H_
#define ZEB_BATCH_PROGRESS_LINE_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace zeb {

class ProgressLine {
 public:
  // totalBytes 0: the input's size is not known.
  ProgressLine(bool enabled, uint64_t totalBytes, std::string unit);

  void Update(uint64_t records, uint64_t bytesDone);
  // Clears the line.
  void Finish();

  // The text of one redraw (for tests).
  static std::string Format(uint64_t records, double seconds, uint64_t bytesDone,
                            uint64_t totalBytes, const std::string& unit);

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  uint64_t totalBytes_;
  std::string unit_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  size_t drawnWidth_ = 0;
};

}  // namespace zeb

#endif  // ZEB_BATCH_PROGRESS_LINE_H_
