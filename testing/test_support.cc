/*
 * Gives tests their files, keys, plug-in and environment. BuildTableSet encrypts CSV text, from a
 * fixture directory or a map, with the key of the fixtures into a directory that is usually a
 * TempDir. TempDir and ScopedEnv undo their effect when they go out of scope, and file helpers
 * throw when a file cannot be opened.
 */
#include "testing/test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "refdata/table_codec.h"

namespace zeb::testing {

std::string SourceDir() { return ZEB_TEST_SOURCE_DIR; }
std::string BuildDir() { return ZEB_TEST_BUILD_DIR; }
std::string PluginPath() { return BuildDir() + "/" + kPluginBaseName + ".so"; }

const LoadedPlugin& BuiltPlugin() {
  // Loaded on the first call and shared afterwards; if loading throws, the next call tries again.
  static const std::unique_ptr<LoadedPlugin> plugin = [] {
    std::unique_ptr<LoadedPlugin> loaded;
    const Status status = LoadedPlugin::Load(PluginPath(), &loaded);
    if (!status.ok()) throw std::runtime_error(status.ToString());
    return loaded;
  }();
  return *plugin;
}

std::string FixturePath(std::string_view relative) {
  return SourceDir() + "/tests/fixtures/" + std::string(relative);
}

std::string TestKey() {
  std::string key = ReadFile(FixturePath("test.key"));
  // Drops a single final newline, which would otherwise become part of the key.
  if (!key.empty() && key.back() == '\n') key.pop_back();
  return key;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zeb-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // The final slash matters: file names are appended to this path directly.
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken away rights on the directory; without them its contents could not be
  // removed. Errors are ignored, as a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteEncryptedTable(const std::string& dir, const std::string& fileName,
                         std::string_view plainCsv, std::string_view key) {
  WriteFile(dir + fileName, EncryptTableText(plainCsv, key));
}

void BuildTableSet(std::string_view fixtureSet, const std::string& dir) {
  const std::string source = FixturePath(fixtureSet);
  for (const auto& entry : std::filesystem::directory_iterator(source)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".csv") continue;
    // The suffix is added to the whole name: "a.csv" becomes "a.csv.enc".
    WriteEncryptedTable(dir, name + ".enc", ReadFile(entry.path().string()), TestKey());
  }
}

void BuildTableSet(const std::map<std::string, std::string>& tables, const std::string& dir) {
  for (const auto& [name, csv] : tables) WriteEncryptedTable(dir, name + ".enc", csv, TestKey());
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change, since setenv may invalidate the pointer. An empty previous_ means
  // the name was unset, which differs from set to "".
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace zeb::testing
