// Where the programs find the plug-in, the sample tables and the package
// note: beside the executable (the build tree, the Python package), else in
// its prefix (an installed tree, wherever it lies), else beside it.
#include "client/program_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace zeb {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct Case {
  const char* name;
  std::vector<std::string> files;  // below the tree; a name ending in '/' is a directory
  std::string executableDir;       // below the tree, without a trailing '/'
  std::string plugin;              // below the tree
  std::string sampleTables;
  std::string packageNote;
};

TEST(FindProgramFiles, BesideTheExecutableElseInItsPrefix) {
  const Case cases[] = {
      {"build tree",
       {"build/ProcessorZEB_2425_x64.so", "build/sample-tables/"},
       "build",
       "build/ProcessorZEB_2425_x64.so",
       "build/sample-tables/",
       ""},
      {"installed prefix",
       {"usr/bin/", "usr/lib/zeb/ProcessorZEB_2425_x64.so", "usr/share/zeb/sample-tables/",
        "usr/share/zeb/package=zeb 1.0-1 (Debian)\nmore\n"},
       "usr/bin",
       "usr/lib/zeb/ProcessorZEB_2425_x64.so",
       "usr/share/zeb/sample-tables/",
       "zeb 1.0-1 (Debian)"},
      {"Python package",
       {"zeb/lib/ProcessorZEB_2425_x64.so", "zeb/lib/sample-tables/",
        "zeb/lib/package=zeb 1.0 (pip)"},
       "zeb/lib",
       "zeb/lib/ProcessorZEB_2425_x64.so",
       "zeb/lib/sample-tables/",
       "zeb 1.0 (pip)"},
      {"beside first",
       {"opt/bin/ProcessorZEB_2425_x64.so", "opt/lib/zeb/ProcessorZEB_2425_x64.so",
        "opt/share/zeb/sample-tables/"},
       "opt/bin",
       "opt/bin/ProcessorZEB_2425_x64.so",
       "opt/share/zeb/sample-tables/",
       ""},
      {"neither",
       {"empty/bin/"},
       "empty/bin",
       "empty/bin/ProcessorZEB_2425_x64.so",
       "empty/bin/sample-tables/",
       ""},
  };
  for (const Case& c : cases) {
    TempDir tree;
    for (const std::string& file : c.files) {
      const size_t equals = file.find('=');
      const std::string path = tree.path() + file.substr(0, equals);
      for (size_t slash = path.find('/', tree.path().size()); slash != std::string::npos;
           slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
      }
      if (path.back() != '/')
        WriteFile(path, equals == std::string::npos ? "" : file.substr(equals + 1));
    }
    const ProgramFiles found = FindProgramFiles(tree.path() + c.executableDir);
    EXPECT_EQ(found.plugin, tree.path() + c.plugin) << c.name;
    EXPECT_EQ(found.sampleTables, tree.path() + c.sampleTables) << c.name;
    EXPECT_EQ(found.packageNote, c.packageNote) << c.name;
  }
}

}  // namespace
}  // namespace zeb
