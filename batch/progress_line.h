// The progress line on standard error: records done, rate, and, when the
// input's size is known, percent done and time left. Redrawn at most a few
// times a second. Updated by one thread only (the pipeline's writer).
#ifndef ZEB_BATCH_PROGRESS_LINE_H_
#define ZEB_BATCH_PROGRESS_LINE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zeb {

class ProgressLine {
 public:
  // totalBytes 0: the input's size is not known.
  ProgressLine(bool enabled, uint64_t totalBytes, std::string unit);

  // input: which of the run's inputs is being written (named on the line
  // when there are several; see SetInputs).
  void Update(uint64_t records, uint64_t bytesDone, uint32_t input = 0);
  // A run of several inputs: their names, shown as "NAME (2 of 12)".
  void SetInputs(std::vector<std::string> names) { inputs_ = std::move(names); }
  // Clears the line.
  void Finish();

  // The text of one redraw (for tests).
  static std::string Format(uint64_t records, double seconds, uint64_t bytesDone,
                            uint64_t totalBytes, const std::string& unit);
  // The same, naming input (of count) when a run reads several.
  static std::string Format(uint64_t records, double seconds, uint64_t bytesDone,
                            uint64_t totalBytes, const std::string& unit, const std::string& input,
                            size_t index, size_t count);

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  uint64_t totalBytes_;
  std::string unit_;
  std::vector<std::string> inputs_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  size_t drawnWidth_ = 0;
};

}  // namespace zeb

#endif  // ZEB_BATCH_PROGRESS_LINE_H_
