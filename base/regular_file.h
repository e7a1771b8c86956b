// Files that are read to their end (tables, keys, summaries) must be
// regular files: a FIFO would block the reader until someone writes to it,
// and a device such as /dev/zero never ends. The check is a stat, so it
// never blocks, and it is made before the file is opened (platform::KindOf).
#ifndef ZEB_BASE_REGULAR_FILE_H_
#define ZEB_BASE_REGULAR_FILE_H_

#include <string>

#include "platform/platform.h"

namespace zeb {

// True when path (links followed) names a regular file.
inline bool IsRegularFile(const std::string& path) {
  return platform::KindOf(path) == platform::FileKind::kRegular;
}

// What a path that is there but no regular file is, for a message ("a
// directory", "a FIFO", "a device", "a socket"); empty when it is a
// regular file or is not there.
inline std::string NonRegularKind(const std::string& path) {
  switch (platform::KindOf(path)) {
    case platform::FileKind::kMissing:
    case platform::FileKind::kRegular:
      return std::string();
    case platform::FileKind::kDirectory:
      return "a directory";
    case platform::FileKind::kFifo:
      return "a FIFO";
    case platform::FileKind::kDevice:
      return "a device";
    case platform::FileKind::kSocket:
      return "a socket";
    case platform::FileKind::kOther:
      break;
  }
  return "not a regular file";
}

}  // namespace zeb

#endif  // ZEB_BASE_REGULAR_FILE_H_
