// The one way an error travels between the internal layers: ok, or the kind
// of failure it is, the file and line it concerns and a message a person can
// act on. A plain value, copied freely; no layer throws where it can return
// one of these. What a kind means to a user (zeb's exit status, say) is
// decided once, by the program that shows the error.
#ifndef ZEB_BASE_STATUS_H_
#define ZEB_BASE_STATUS_H_

#include <cstdint>
#include <string>
#include <utility>

namespace zeb {

enum class StatusKind : uint8_t {
  kOk,
  // The reference tables or the plug-in cannot be used: a table file
  // missing, unreadable or refused, no key, a plug-in that does not load.
  // Every error of the engine is of this kind.
  kTables,
  // What was asked cannot be done as asked: an option or argument refused,
  // a header that cannot be read.
  kUsage,
  // A file or address named by the caller cannot be opened, created or
  // listened on.
  kUnopenable,
  // Reading or writing failed part way through.
  kIo,
  // A stop was asked for (Ctrl-C, SIGTERM) and the work ended early.
  kInterrupted,
  // The work was done, and none of it succeeded because of how the input
  // was laid out (no episode grouped, every one missing a field that no
  // column of the header is read as).
  kNothingGrouped,
  // The work was done and found what was compared to differ (zeb diff): a
  // result a script tests, as diff(1)'s status 1.
  kDifferent,
};

class [[nodiscard]] Status {
 public:
  // Ok.
  Status() = default;

  // file may be empty (the error concerns no file); line 0 means the file
  // as a whole. An error is never ok: kind kOk is taken as kTables.
  static Status Error(StatusKind kind, std::string file, int64_t line, std::string message) {
    Status status;
    status.kind_ = kind == StatusKind::kOk ? StatusKind::kTables : kind;
    status.file_ = std::move(file);
    status.line_ = line;
    status.message_ = std::move(message);
    return status;
  }
  static Status Error(StatusKind kind, std::string message) {
    return Error(kind, std::string(), 0, std::move(message));
  }
  // The engine's errors: of the tables.
  static Status Error(std::string file, int64_t line, std::string message) {
    return Error(StatusKind::kTables, std::move(file), line, std::move(message));
  }
  // An error of the tables that concerns no table file.
  static Status Error(std::string message) {
    return Error(StatusKind::kTables, std::move(message));
  }

  static Status Usage(std::string message) { return Error(StatusKind::kUsage, std::move(message)); }
  static Status Unopenable(std::string message) {
    return Error(StatusKind::kUnopenable, std::move(message));
  }
  static Status Io(std::string message) { return Error(StatusKind::kIo, std::move(message)); }
  static Status NothingGrouped(std::string message) {
    return Error(StatusKind::kNothingGrouped, std::move(message));
  }
  static Status Interrupted() { return Error(StatusKind::kInterrupted, std::string()); }

  bool ok() const { return kind_ == StatusKind::kOk; }
  StatusKind kind() const { return kind_; }
  const std::string& file() const { return file_; }
  int64_t line() const { return line_; }
  const std::string& message() const { return message_; }

  // "Lists.csv.enc:12: message", "Lists.csv.enc: message" for line 0, the
  // message alone without a file; "ok" when ok.
  std::string ToString() const {
    if (ok()) return "ok";
    if (file_.empty()) return message_;
    if (line_ == 0) return file_ + ": " + message_;
    return file_ + ":" + std::to_string(line_) + ": " + message_;
  }

  friend bool operator==(const Status& a, const Status& b) {
    return a.kind_ == b.kind_ && a.file_ == b.file_ && a.line_ == b.line_ &&
           a.message_ == b.message_;
  }
  friend bool operator!=(const Status& a, const Status& b) { return !(a == b); }

 private:
  StatusKind kind_ = StatusKind::kOk;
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
