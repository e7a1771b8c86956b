#include "batch/output_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/interruption.h"

namespace zeb {

OutputSink::~OutputSink() {
  if (owned_) close(fd_);
}

Status OutputSink::OpenFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return Status::Unopenable("cannot create " + path + ": " + std::strerror(errno));
  }
  fd_ = fd;
  owned_ = true;
  trims_ = true;
  name_ = path;
  return Status();
}

void OutputSink::UseFd(int fd, std::string name, bool ownsContent) {
  fd_ = fd;
  owned_ = false;
  trims_ = ownsContent;
  name_ = std::move(name);
}

bool OutputSink::Write(std::string_view data) {
  if (failed_) return false;
  off_t done = 0;  // of this piece
  while (!data.empty()) {
    const ssize_t n = write(fd_, data.data(), data.size());
    if (n < 0) {
      // A stop signal ends a write that waits (on a pipe nobody reads).
      if (errno == EINTR && StopSignal() == 0) continue;
      failed_ = true;
      failure_ = std::strerror(errno);
      // A full disk takes part of a piece: what it took is taken back, and
      // the file ends where the last whole piece did.
      struct stat info;
      if (trims_ && done > 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t end = lseek(fd_, 0, SEEK_CUR);
        if (end >= done && ftruncate(fd_, end - done) == 0) lseek(fd_, end - done, SEEK_SET);
      }
      return false;
    }
    done += n;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool OutputSink::Close() {
  if (!owned_) return !failed_;
  owned_ = false;
  if (close(fd_) != 0 && !failed_) {
    failed_ = true;
    failure_ = std::strerror(errno);
  }
  return !failed_;
}

}  // namespace zeb
