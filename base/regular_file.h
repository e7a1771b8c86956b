// Files that are read to their end (tables, keys, summaries) must be
// regular files: a FIFO would block the reader until someone writes to it,
// and a device such as /dev/zero never ends. The check is a stat, so it
// never blocks, and it is made before the file is opened.
#ifndef ZEB_BASE_REGULAR_FILE_H_
#define ZEB_BASE_REGULAR_FILE_H_

#include <sys/stat.h>

#include <string>

namespace zeb {

// True when path (links followed) names a regular file.
inline bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// What a path that is there but no regular file is, for a message ("a
// directory", "a FIFO", "a device", "a socket"); empty when it is a
// regular file or is not there.
inline std::string NonRegularKind(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::string();
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "not a regular file";
}

}  // namespace zeb

#endif  // ZEB_BASE_REGULAR_FILE_H_
