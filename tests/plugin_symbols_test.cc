// The built plug-in's binary surface: exactly the C functions of the host
// protocol and the class IProcessor are exported, and it links nothing but
// the system's C and C++ runtimes.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "testing/test_support.h"

namespace zeb::testing {
namespace {

// Returns what the command writes to its standard output, or an empty string when popen fails. The
// exit status is dropped, so callers add 2>&1 to have error text show in a failed expectation.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  pclose(pipe);
  return output;
}

TEST(PluginSymbols, ExportsExactlyTheHostProtocol) {
  // The posix format puts the name first and the type second, as in "Info T 1a2b 10"; the loop
  // below reads these two and discards the rest of the line.
  const std::string listing =
      RunCommand("nm -D --defined-only --format=posix '" + PluginPath() + "' 2>&1");
  std::set<std::string> cNames;
  std::set<std::string> cppNames;
  std::istringstream lines(listing);
  std::string name, type;
  while (lines >> name >> type) {
    std::string rest;
    std::getline(lines, rest);
    // Mangled C++ names start with _Z; C names are exported as written.
    if (name.rfind("_Z", 0) == 0) {
      cppNames.insert(name);
    } else {
      cNames.insert(name);
    }
  }
  const std::set<std::string> expected = {"GetVersion",        "GetPlugin",      "Info",
                                          "CS_PluginName",     "CS_VersionMjr",  "CS_VersionMnr",
                                          "CS_ProtocolFormat", "CS_Description", "CS_GetSchema",
                                          "CS_Prepare",        "CS_Process"};
  EXPECT_EQ(cNames, expected) << listing;
  // Without a C++ name the loop below would pass having checked nothing.
  ASSERT_FALSE(cppNames.empty());
  for (const std::string& symbol : cppNames) {
    // Mangling puts the length before a name: IProcessor has 10 letters.
    EXPECT_NE(symbol.find("10IProcessor"), std::string::npos) << symbol;
  }
  // In order: vtable, type information, type name, default and copy constructors, deleting
  // destructor, copy assignment.
  for (const char* required :
       {"_ZTV10IProcessor", "_ZTI10IProcessor", "_ZTS10IProcessor", "_ZN10IProcessorC1Ev",
        "_ZN10IProcessorC1ERKS_", "_ZN10IProcessorD0Ev", "_ZN10IProcessoraSERKS_"}) {
    EXPECT_EQ(cppNames.count(required), 1u) << required;
  }
}

TEST(PluginSymbols, NeedsNoCryptoLibrary) {
  const std::string dynamic = RunCommand("readelf -d '" + PluginPath() + "' 2>&1");
  // Shows that readelf listed the dependencies; an error message alone would also lack the two
  // names below.
  EXPECT_NE(dynamic.find("NEEDED"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("libcrypto"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("libboost"), std::string::npos) << dynamic;
}

}  // namespace
}  // namespace zeb::testing
