/*
 * Builds one status line from running totals and redraws it in place on standard error. Update
 * decides whether a redraw is due and picks a form of Format, and a carriage return lets the new
 * text overwrite the last. The width last drawn ties Update to Finish: zero means that nothing is
 * on the screen.
 */
#include "batch/progress_line.h"

#include <cstdio>

#include "client/cli.h"

namespace zeb {
namespace {

// Rounds to the nearest second before splitting, so 59.6 gives 1:00 and not 0:60; 3725 gives
// 1:02:05.
std::string Duration(double seconds) {
  const auto total = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", total / 60, total % 60);
  }
  return text;
}

}  // namespace

ProgressLine::ProgressLine(bool enabled, uint64_t totalBytes, std::string unit)
    : enabled_(enabled), totalBytes_(totalBytes), unit_(std::move(unit)), start_(Clock::now()) {}

std::string ProgressLine::Format(uint64_t records, double seconds, uint64_t bytesDone,
                                 uint64_t totalBytes, const std::string& unit) {
  std::string text = "zeb: " + WithThousands(records) + " " + unit;
  if (seconds > 0)
    text += ", " + WithThousands(static_cast<unsigned long long>(records / seconds)) + "/s";
  // A count past the total gets no percentage, which also keeps the unsigned subtraction below
  // from wrapping. With 25 of 100 bytes done in 2 seconds, the time left is 2 * 75 / 25, shown as
  // 0:06.
  if (totalBytes > 0 && bytesDone <= totalBytes) {
    char percent[16];
    std::snprintf(percent, sizeof percent, ", %.1f%%",
                  100.0 * static_cast<double>(bytesDone) / totalBytes);
    text += percent;
    if (bytesDone > 0 && seconds > 0) {
      text += ", " + Duration(seconds * static_cast<double>(totalBytes - bytesDone) / bytesDone) +
              " left";
    }
  }
  return text;
}

std::string ProgressLine::Format(uint64_t records, double seconds, uint64_t bytesDone,
                                 uint64_t totalBytes, const std::string& unit,
                                 const std::string& input, size_t index, size_t count) {
  return Format(records, seconds, bytesDone, totalBytes, unit) + ", " + input + " (" +
         std::to_string(index + 1) + " of " + std::to_string(count) + ")";
}

void ProgressLine::Update(uint64_t records, uint64_t bytesDone, uint32_t input) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // The first draw is immediate; later calls within 250 ms of a draw are skipped.
  if (drawnWidth_ != 0 && now - lastDraw_ < std::chrono::milliseconds(250)) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string text = inputs_.size() > 1 && input < inputs_.size()
                         ? Format(records, seconds, bytesDone, totalBytes_, unit_, inputs_[input],
                                  input, inputs_.size())
                         : Format(records, seconds, bytesDone, totalBytes_, unit_);
  const size_t width = text.size();
  // Blanks cover the tail of a longer earlier line: 55 characters after 60 need 5. The width kept
  // is the unpadded one, since the rest of the line is blank by then.
  if (width < drawnWidth_) text.append(drawnWidth_ - width, ' ');
  drawnWidth_ = width;
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
}

void ProgressLine::Finish() {
  if (!enabled_ || drawnWidth_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(drawnWidth_, ' ').c_str());
  std::fflush(stderr);
  drawnWidth_ = 0;
}

}  // namespace zeb
