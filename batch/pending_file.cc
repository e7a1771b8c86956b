#include "batch/pending_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/interruption.h"
#include "platform/platform.h"

namespace zeb {

PendingFile::~PendingFile() { Discard(); }

Status PendingFile::Create(const std::string& target) {
  target_ = target;
  placed_ = target;
  platform::FileStatus info;
  if (platform::Stat(target, &info)) {
    if (info.kind != platform::FileKind::kRegular) {
      // A device or a pipe: written as it is, nothing to put in place.
      fd_ = platform::OpenForWriting(target);
      if (fd_ < 0) {
        return Status::Unopenable("cannot write " + target + ": " + std::strerror(errno));
      }
      direct_ = true;
      return Status();
    }
    if (!platform::Accessible(target, platform::Access::kWrite)) {
      return Status::Unopenable("cannot write " + target + ": " + std::strerror(errno));
    }
    // Replace the file a link leads to, not the link.
    if (const std::optional<std::string> resolved = platform::RealPath(target)) placed_ = *resolved;
  }
  // The file that replaces it keeps its permissions and its owner; a new one
  // gets those of a file created in place.
  permissions_ = platform::PermissionsFor(placed_);
  std::string pattern = placed_ + ".tmp-XXXXXX";
  fd_ = platform::CreateTemporary(&pattern);
  if (fd_ < 0) {
    return Status::Unopenable("cannot write " + target + ": " + std::strerror(errno));
  }
  temporary_ = pattern;
  RemoveOnForcedStop(temporary_);
  // It is 0600 while it is written: no one but its owner reads a result
  // before it has its final permissions.
  return Status();
}

Status PendingFile::Finish(const std::string& name) {
  if (fd_ < 0) return Status::Io("cannot write " + target_ + ": it is not open");
  if (!direct_) platform::GivePermissions(fd_, permissions_);
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!closed) {
    return Status::Io("cannot write " + target_ + ": " + std::strerror(errno));
  }
  if (direct_) return Status();
  if (!platform::PutInPlace(temporary_, name)) {
    return Status::Io("cannot put " + name + " in place: " + std::strerror(errno));
  }
  KeepOnForcedStop(temporary_);
  temporary_.clear();
  return Status();
}

Status PendingFile::Commit() {
  const bool direct = direct_;
  Status placed = Finish(placed_);
  if (placed.ok() && !direct) {
    // What an earlier run that did not complete kept is stale now.
    const std::string partial = placed_ + ".partial";
    if (platform::IsPlainFile(partial) && platform::RemoveFile(partial)) {
      removedPartial_ = target_ + ".partial";
    }
  }
  return placed;
}

Status PendingFile::KeepPartial(std::string* kept) {
  *kept = direct_ ? target_ : placed_ + ".partial";
  return Finish(*kept);
}

void PendingFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    platform::RemoveFile(temporary_);
    KeepOnForcedStop(temporary_);
  }
  temporary_.clear();
}

}  // namespace zeb
