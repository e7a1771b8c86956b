#include "batch/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/interruption.h"

namespace zeb {

PendingFile::~PendingFile() { Discard(); }

Status PendingFile::Create(const std::string& target) {
  target_ = target;
  placed_ = target;
  struct stat info;
  if (stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      // A device or a pipe: written as it is, nothing to put in place.
      fd_ = open(target.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) {
        return Status::Unopenable("cannot write " + target + ": " + std::strerror(errno));
      }
      direct_ = true;
      return Status();
    }
    if (access(target.c_str(), W_OK) != 0) {
      return Status::Unopenable("cannot write " + target + ": " + std::strerror(errno));
    }
    // Replace the file a link leads to, not the link.
    char resolved[PATH_MAX];
    if (realpath(target.c_str(), resolved) != nullptr) placed_ = resolved;
    // The file that replaces it keeps its permissions and its owner.
    mode_ = info.st_mode & 07777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
    keepsOwner_ = true;
  } else {
    // As a file created in place would be: 0666 less the umask.
    const mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
  }
  std::string pattern = placed_ + ".tmp-XXXXXX";
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) {
    return Status::Unopenable("cannot write " + target + ": " + std::strerror(errno));
  }
  temporary_ = pattern;
  RemoveOnForcedStop(temporary_);
  // mkstemp made it 0600, which it stays while it is written: no one but
  // its owner reads a result before it has its final permissions.
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
  return Status();
}

Status PendingFile::Finish(const std::string& name) {
  if (fd_ < 0) return Status::Io("cannot write " + target_ + ": it is not open");
  if (!direct_) {
    // The owner first (which may clear set-id bits), then the mode. Only a
    // privileged user can give a file away; anyone else keeps the file
    // theirs (and its group where they belong to it), which is no wider.
    if (keepsOwner_ && fchown(fd_, owner_, group_) != 0) {
      if (fchown(fd_, static_cast<uid_t>(-1), group_) != 0) {
        // Not the target's group: its permissions for the group would go to
        // a group that was not given them.
        mode_ &= ~static_cast<mode_t>(070);
      }
    }
    fchmod(fd_, mode_);
  }
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!closed) {
    return Status::Io("cannot write " + target_ + ": " + std::strerror(errno));
  }
  if (direct_) return Status();
  if (std::rename(temporary_.c_str(), name.c_str()) != 0) {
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
    struct stat info;
    if (lstat(partial.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        unlink(partial.c_str()) == 0) {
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
    unlink(temporary_.c_str());
    KeepOnForcedStop(temporary_);
  }
  temporary_.clear();
}

}  // namespace zeb
