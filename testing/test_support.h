// testing/: what the tests share, and the only place for test-only tables
// and helpers. May use every room of the engine and client/; used by the
// tests, by bench/ for the zeb serve child (serve_child.h) and, through its
// headers alone, by fuzz/; never by the programs.
//
// Helpers shared by the tests: fixture paths, temporary directories,
// enciphered table sets built at test time from plain CSV fixtures, and
// scoped environment settings.
#ifndef ZEB_TESTING_TEST_SUPPORT_H_
#define ZEB_TESTING_TEST_SUPPORT_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "client/loaded_plugin.h"

namespace zeb::testing {

// The source tree, the build tree and the built plug-in.
std::string SourceDir();
std::string BuildDir();
std::string PluginPath();

// The built plug-in, loaded once per test process with the hosts' own
// loader (client/loaded_plugin.h); throws when it cannot be loaded.
const LoadedPlugin& BuiltPlugin();

// tests/fixtures/<relative>.
std::string FixturePath(std::string_view relative);

// The key that the tests encipher their fixtures with (tests/fixtures/test.key).
std::string TestKey();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view contents);

// A fresh directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // With a trailing '/', ready to be followed by a file name.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Enciphers plain CSV text into dir + fileName.
void WriteEncryptedTable(const std::string& dir, const std::string& fileName,
                         std::string_view plainCsv, std::string_view key);

// Enciphers every "<name>.csv" of tests/fixtures/<fixtureSet>/ into
// dir + "<name>.csv.enc" with the test key.
void BuildTableSet(std::string_view fixtureSet, const std::string& dir);

// Enciphers the given tables (file name without ".enc" -> plain CSV text).
void BuildTableSet(const std::map<std::string, std::string>& tables, const std::string& dir);

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Sets ZEB_TABLE_KEY to the test key (and clears ZEB_TABLE_KEY_FILE).
class ScopedTestKey {
 public:
  ScopedTestKey() : key_("ZEB_TABLE_KEY", TestKey()), file_("ZEB_TABLE_KEY_FILE", std::nullopt) {}

 private:
  ScopedEnv key_;
  ScopedEnv file_;
};

}  // namespace zeb::testing

#endif  // ZEB_TESTING_TEST_SUPPORT_H_
