// An output file written beside its target under a temporary name and put
// in place only when the run completes, so that an earlier file of that
// name survives a failed or interrupted run and a file of that name is
// always a finished one. A target that is not a regular file (a terminal,
// a pipe, /dev/null) is written directly.
#ifndef ZEB_BATCH_PENDING_FILE_H_
#define ZEB_BATCH_PENDING_FILE_H_

#include <sys/types.h>

#include <string>

#include "base/status.h"
#include "platform/platform.h"

namespace zeb {

class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();  // removes the temporary file unless it was put in place
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary file (TARGET.tmp-XXXXXX, beside the file a
  // symbolic link leads to), readable by its owner only while it is
  // written; an error (unopenable) when the target's directory cannot be
  // written. When put in place (or kept) it takes the permissions and the
  // owner of the file it replaces, or 0666 less the umask for a new one.
  Status Create(const std::string& target);

  int fd() const { return fd_; }
  // The file being written: the temporary one, or the target when direct.
  const std::string& path() const { return direct_ ? target_ : temporary_; }
  // The target itself is written (a device or a pipe): nothing is kept apart.
  bool direct() const { return direct_; }
  const std::string& target() const { return target_; }

  // Closes the file and puts it in place of the target; an I/O error when
  // it cannot (as for KeepPartial). A TARGET.partial that an earlier run
  // left is removed then, and named by removedPartial().
  Status Commit();
  const std::string& removedPartial() const { return removedPartial_; }
  // Closes the file and keeps it as TARGET.partial; *kept names it.
  Status KeepPartial(std::string* kept);
  // Closes and removes it.
  void Discard();

 private:
  Status Finish(const std::string& name);

  int fd_ = -1;
  bool direct_ = false;  // the target itself is open
  std::string target_;   // as given
  std::string placed_;   // the path the file is renamed to (links resolved)
  std::string temporary_;
  platform::FilePermissions permissions_;  // given to it when finished
  std::string removedPartial_;             // a stale TARGET.partial that Commit removed
};

}  // namespace zeb

#endif  // ZEB_BATCH_PENDING_FILE_H_
