#include "batch/output_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace zeb {

OutputSink::~OutputSink() {
  if (owned_) close(fd_);
}

Status OutputSink::OpenFile(const std::string& path) {
  const int fd = platform::CreateForWriting(path);
  if (fd < 0) {
    return Status::Unopenable("cannot create " + path + ": " + std::strerror(errno));
  }
  fd_ = fd;
  owned_ = true;
  name_ = path;
  return Status();
}

void OutputSink::UseFd(int fd, std::string name) {
  fd_ = fd;
  owned_ = false;
  name_ = std::move(name);
}

bool OutputSink::Write(std::string_view data) {
  if (failed_) return false;
  while (!data.empty()) {
    const ssize_t n = write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      failure_ = std::strerror(errno);
      return false;
    }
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
