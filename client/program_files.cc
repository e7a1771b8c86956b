/*
 * Works out the plug-in path, the sample tables directory and the package note from the
 * executable's directory. FindProgramFiles tests the candidate places on disk, RunningProgramFiles
 * keeps its result for the rest of the process, and PackageDescription takes the note from there.
 */
#include "client/program_files.h"

#include "client/cli.h"
#include "client/command_line.h"
#include "client/loaded_plugin.h"
#include "platform/platform.h"

namespace zeb {
namespace {

bool IsFile(const std::string& path) {
  platform::FileStatus info;
  return platform::Stat(path, &info) && info.kind == platform::FileKind::kRegular;
}

bool IsDirectory(const std::string& path) {
  platform::FileStatus info;
  return platform::Stat(path, &info) && info.kind == platform::FileKind::kDirectory;
}

// The directory above dir, without a trailing '/' ("" for the root).
std::string Parent(const std::string& dir) {
  const size_t slash = dir.rfind('/');
  // "/usr/bin" gives "/usr" and "/bin" gives "". A text without a slash gets "/.." instead:
  // "build" gives "build/..", and the "" that stands for the root gives "/..", which is the root
  // again.
  return slash == std::string::npos ? dir + "/.." : dir.substr(0, slash);
}

}  // namespace

ProgramFiles FindProgramFiles(const std::string& executableDir) {
  // The root becomes "" so that adding the separator gives "/NAME" and not "//NAME".
  const std::string beside = executableDir == "/" ? "" : executableDir;
  const std::string prefix = Parent(beside);
  const std::string pluginFile = std::string(kPluginBaseName) + platform::kLibrarySuffix;
  const char separator = platform::kPathSeparator;
  ProgramFiles files;
  files.plugin = beside + separator + pluginFile;
  if (const std::string installed = prefix + "/lib/zeb/" + pluginFile;
      !IsFile(files.plugin) && IsFile(installed)) {
    files.plugin = installed;
  }
  files.sampleTables = beside + separator + "sample-tables" + separator;
  if (const std::string installed = prefix + "/share/zeb/sample-tables/";
      !IsDirectory(files.sampleTables) && IsDirectory(installed)) {
    files.sampleTables = installed;
  }
  for (const std::string& note : {beside + separator + "package", prefix + "/share/zeb/package"}) {
    std::string text;
    if (IsFile(note) && ReadWholeFile(note, &text)) {
      // Without a line feed find gives npos, and substr then takes the whole text.
      files.packageNote = text.substr(0, text.find('\n'));
      break;
    }
  }
  return files;
}

const ProgramFiles& RunningProgramFiles() {
  // Filled at the first call, so files put in place later go unnoticed.
  static const ProgramFiles files = FindProgramFiles(ExecutableDir());
  return files;
}

const char* HostVersion() { return ZEB_HOST_VERSION; }

std::string PackageDescription() {
  const std::string& note = RunningProgramFiles().packageNote;
  return note.empty() ? "none (built from source)" : note;
}

}  // namespace zeb
