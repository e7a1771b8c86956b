// The files that come with the zeb programs, found from where the running
// executable lies, so that the build tree, an installed prefix (wherever it
// has been moved to) and the Python package each work as they stand:
//
//   build tree, Python package   DIR/zeb, DIR/ProcessorZEB_2425_x64.so,
//                                DIR/sample-tables/, DIR/package
//   installed prefix             PREFIX/bin/zeb,
//                                PREFIX/lib/zeb/ProcessorZEB_2425_x64.so,
//                                PREFIX/share/zeb/sample-tables/,
//                                PREFIX/share/zeb/package
//
// Each is looked for beside the executable first, then in the prefix; when
// neither holds it, the place beside the executable is given, which the
// error that follows then names. The file "package", one line naming the
// package zeb came in ("zeb 1.0-1 (Debian)"), is written by the packaging
// only.
#ifndef ZEB_CLIENT_PROGRAM_FILES_H_
#define ZEB_CLIENT_PROGRAM_FILES_H_

#include <string>

namespace zeb {

struct ProgramFiles {
  std::string plugin;        // the plug-in's path
  std::string sampleTables;  // the bundled sample tables' directory, ending with '/'
  std::string packageNote;   // the first line of the file "package" found, or empty
};

// The files for an executable in executableDir (without a trailing '/').
ProgramFiles FindProgramFiles(const std::string& executableDir);

// The same for the running executable (ExecutableDir()).
const ProgramFiles& RunningProgramFiles();

// zeb's own version, the project's version.
const char* HostVersion();

// The package zeb came in, as its file "package" names it ("zeb 1.0-1
// (Debian)"), or "none (built from source)".
std::string PackageDescription();

}  // namespace zeb

#endif  // ZEB_CLIENT_PROGRAM_FILES_H_
