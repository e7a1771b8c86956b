// The one way an error travels between the internal layers: ok, or the file
// and line it concerns with a message a person can act on. A plain value,
// copied freely; no layer throws where it can return one of these.
#ifndef ZEB_BASE_STATUS_H_
#define ZEB_BASE_STATUS_H_

#include <cstdint>
#include <string>
#include <utility>

namespace zeb {

class [[nodiscard]] Status {
 public:
  // Ok.
  Status() = default;

  // file may be empty (the error concerns no file); line 0 means the file
  // as a whole.
  static Status Error(std::string file, int64_t line, std::string message) {
    Status status;
    status.ok_ = false;
    status.file_ = std::move(file);
    status.line_ = line;
    status.message_ = std::move(message);
    return status;
  }

  // An error that concerns no table file (a host's "cannot open out.csv").
  static Status Error(std::string message) { return Error(std::string(), 0, std::move(message)); }

  bool ok() const { return ok_; }
  const std::string& file() const { return file_; }
  int64_t line() const { return line_; }
  const std::string& message() const { return message_; }

  // "Lists.csv.enc:12: message", "Lists.csv.enc: message" for line 0, the
  // message alone without a file; "ok" when ok.
  std::string ToString() const {
    if (ok_) return "ok";
    if (file_.empty()) return message_;
    if (line_ == 0) return file_ + ": " + message_;
    return file_ + ":" + std::to_string(line_) + ": " + message_;
  }

  friend bool operator==(const Status& a, const Status& b) {
    return a.ok_ == b.ok_ && a.file_ == b.file_ && a.line_ == b.line_ && a.message_ == b.message_;
  }
  friend bool operator!=(const Status& a, const Status& b) { return !(a == b); }

 private:
  bool ok_ = true;
  std::string file_;
  int64_t line_ = 0;
  std::string message_;
};

// Keeps the first error: KeepFirstError(first, next) for a sequence of steps that
// all run.
inline void KeepFirstError(Status& first, Status next) {
  if (first.ok() && !next.ok()) first = std::move(next);
}

}  // namespace zeb

#endif  // ZEB_BASE_STATUS_H_
