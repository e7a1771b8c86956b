#include "batch/input_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace zeb {

InputFile::~InputFile() {
  // The sources go first: they read fd.
  source_.reset();
  utf16_.reset();
  undecoded_.reset();
  fdSource_.reset();
  if (fd != 0) close(fd);
}

Status InputFile::Open(const std::string& inputPath) {
  path = inputPath;
  shown = path == "-" ? "standard input" : path;
  if (path != "-") {
    fd = platform::OpenForReading(path);
    // Windows opens no folder as a file: the same message as where one opens.
    if (fd < 0 && platform::IsDirectory(path)) {
      fd = 0;
      return Status::Unopenable("cannot open " + path + ": it is a directory");
    }
    if (fd < 0) {
      fd = 0;
      return Status::Unopenable("cannot open " + path + ": " + std::strerror(errno));
    }
  }
  struct stat info;
  const bool statted = fstat(fd, &info) == 0;
  plainFile = statted && S_ISREG(info.st_mode);
  if (plainFile) size = static_cast<uint64_t>(info.st_size);
  if (statted && path != "-" && S_ISDIR(info.st_mode)) {
    return Status::Unopenable("cannot open " + path + ": it is a directory");
  }
  BuildSources();
  // UTF-16 is about twice the size of the UTF-8 it is read as.
  if (utf16_ != nullptr) size /= 2;
  return Status();
}

void InputFile::BuildSources() {
  source_.reset();
  utf16_.reset();
  undecoded_.reset();
  fdSource_ = std::make_unique<FdSource>(fd);
  source_ = std::make_unique<ReplaySource>(*fdSource_);
  // UTF-16 with a byte order mark ("Unicode text" as Windows saves it) is
  // read as UTF-8.
  if (Utf16Source::Starts(source_->Peek(2))) {
    undecoded_ = std::move(source_);
    utf16_ = std::make_unique<Utf16Source>(*undecoded_);
    source_ = std::make_unique<ReplaySource>(*utf16_);
  }
}

Status InputFile::Rewind() {
  csv.reader.reset();
  if (!plainFile || lseek(fd, 0, SEEK_SET) != 0) {
    return Status::Io("cannot read " + shown + " again from its start: " + std::strerror(errno));
  }
  BuildSources();
  return Status();
}

}  // namespace zeb
