/*
 * Checks the platform layer's promises against the real system: per-thread objects, files and
 * folders, program arguments and environment settings. The per-thread tests count constructions
 * and destructions in two shared counters and read them only after joining their threads. The file
 * tests run in a scratch folder that the fixture makes before each test and deletes after it, so
 * every path they use comes from the fixture.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zeb::platform {
namespace {

// Shared by the tests of this process, so a test sets each counter it checks to zero before
// starting threads. Atomic, because several threads construct and destroy at once.
std::atomic<int> gLive{0};
std::atomic<int> gMade{0};

struct Counted {
  Counted() {
    ++gLive;
    ++gMade;
  }
  ~Counted() { --gLive; }
  int uses = 0;
};

// A per-thread object whose destructor uses another per-thread object,
// as the walk's scratch uses the arena's spare chunks.
struct UsesAnother {
  ~UsesAnother() { ++PerThread<Counted>().uses; }
};

TEST(PerThreadTest, EachThreadHasItsOwnObjectDestroyedWhenItEnds) {
  gLive = 0;
  gMade = 0;
  std::vector<std::thread> threads;
  // Sized before the threads start: each writes only its own element, so no lock is needed and the
  // storage never moves.
  std::vector<Counted*> seen(4, nullptr);
  std::atomic<int> holding{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i, &seen, &holding] {
      Counted& first = PerThread<Counted>();
      ++first.uses;
      EXPECT_EQ(&first, &PerThread<Counted>());
      seen[i] = &first;
      // All four alive at once, so that no object's memory is reused.
      ++holding;
      while (holding.load() < 4) std::this_thread::yield();
    });
  }
  for (std::thread& t : threads) t.join();
  // Four made for eight calls: the second call in a thread returned the object of the first.
  EXPECT_EQ(gMade.load(), 4);
  EXPECT_EQ(gLive.load(), 0);
  // The objects are gone by now; only their addresses are compared, never read through.
  for (int i = 1; i < 4; ++i) EXPECT_NE(seen[0], seen[i]);
}

TEST(PerThreadTest, AnObjectMadeAgainByACleanupIsDestroyedToo) {
  gLive = 0;
  std::thread([] {
    PerThread<Counted>();
    // Counted is made first. Should it also be destroyed first, the destructor of UsesAnother
    // makes a second one, and that must be destroyed as well for the live count to return to zero.
    PerThread<UsesAnother>();
  }).join();
  EXPECT_EQ(gLive.load(), 0);
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs at the same time apart. Tests within one process share the name,
    // so each must remove the folder before the next begins.
    dir_ = std::filesystem::temp_directory_path() /
           ("zeb-platform-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    // Binary, so that a CR LF pair is compared as stored.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path dir_;
};

TEST_F(FilesTest, ATemporaryFileIsNewAndReplacesTheTargetInOneStep) {
  const std::string target = Path("out.csv");
  std::ofstream(target) << "earlier\n";
  std::string first = target + ".tmp-XXXXXX";
  // Both calls start from the same pattern, so different names show that the second did not reuse
  // the first's file.
  std::string second = first;
  const int a = CreateTemporary(&first);
  const int b = CreateTemporary(&second);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.find("XXXXXX"), std::string::npos);
  EXPECT_EQ(first.rfind(target + ".tmp-", 0), 0u);
  ASSERT_EQ(::write(a, "new\r\n", 5), 5);
  ::close(a);
  ::close(b);
  ASSERT_TRUE(PutInPlace(first, target));
  EXPECT_EQ(Read(target), "new\r\n");
  EXPECT_FALSE(std::filesystem::exists(first));
  // A failed replacement must leave the target's earlier content whole.
  EXPECT_FALSE(PutInPlace(Path("missing"), target));
  EXPECT_EQ(Read(target), "new\r\n");
}

TEST_F(FilesTest, SameFileTellsAFileFromAnother) {
  std::ofstream(Path("a")) << "a";
  std::ofstream(Path("b")) << "b";
  const int fd = OpenForReading(Path("a"));
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SameFile(fd, Path("a")));
  // Another spelling of the same path: the files are compared, not the texts of their names.
  EXPECT_TRUE(SameFile(fd, (dir_ / "." / "a").string()));
  EXPECT_FALSE(SameFile(fd, Path("b")));
  EXPECT_FALSE(SameFile(fd, Path("missing")));
  ::close(fd);
  EXPECT_LT(OpenForReading(Path("missing")), 0);
}

TEST_F(FilesTest, PathsAndFolders) {
  EXPECT_TRUE(IsPathSeparator('/'));
  EXPECT_TRUE(IsPathSeparator(kPathSeparator));
  EXPECT_FALSE(IsPathSeparator('a'));
  EXPECT_TRUE(MakeDirectory(Path("sub")));
  EXPECT_TRUE(IsDirectory(Path("sub")));
  // Making a folder that already exists counts as failure.
  EXPECT_FALSE(MakeDirectory(Path("sub")));
  EXPECT_FALSE(IsDirectory(Path("missing")));
  EXPECT_EQ(RealPath(Path("sub") + "/../sub"), RealPath(Path("sub")));
  EXPECT_FALSE(RealPath(Path("missing")).has_value());
  EXPECT_TRUE(IsDirectory(ExecutableDir()));
}

TEST_F(FilesTest, StatAccessOpenAndRemoveByNamesInUtf8) {
  const std::string path = Path("Ελληνικά 表.csv");
  std::FILE* file = OpenFile(path, "w");
  ASSERT_NE(file, nullptr);
  std::fputs("a\nb", file);
  std::fclose(file);
  FileStatus status;
  ASSERT_TRUE(Stat(path, &status));
  EXPECT_EQ(status.kind, FileKind::kRegular);
  // Three bytes, "a", a line feed and "b": the "w" mode must not turn the line feed into CR LF,
  // which would give four.
  EXPECT_EQ(status.size, 3u);
  ASSERT_TRUE(Stat(dir_.string(), &status));
  EXPECT_EQ(status.kind, FileKind::kDirectory);
  for (Access access : {Access::kExists, Access::kRead, Access::kWrite}) {
    EXPECT_TRUE(Accessible(path, access));
    EXPECT_FALSE(Accessible(Path("missing"), access));
  }
  // Cleared first, so that ENOENT can only come from the call that follows.
  errno = 0;
  EXPECT_FALSE(Stat(Path("missing"), &status));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(PathText(NativePath(path)), path);
  std::ifstream in(NativePath(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "a\nb");
  EXPECT_EQ(OpenFile(Path("missing"), "r"), nullptr);
  EXPECT_TRUE(RemoveFile(path));
  errno = 0;
  EXPECT_FALSE(RemoveFile(path));
  EXPECT_EQ(errno, ENOENT);
}

TEST(ArgumentsTest, ArgvAsItIs) {
  char program[] = "zeb";
  char argument[] = "Είσοδος 入力.csv";
  char* argv[] = {program, argument, nullptr};
  EXPECT_EQ(ProgramArguments(2, argv), (std::vector<std::string>{"zeb", "Είσοδος 入力.csv"}));
}

TEST(SettingsTest, AbsentEmptyAndSet) {
  const char* name = "ZEB_PLATFORM_TEST_SETTING";
  ClearSetting(name);
  EXPECT_FALSE(GetSetting(name).has_value());
  // An empty value still counts as set, unlike an absent one.
  SetSetting(name, "");
  ASSERT_TRUE(GetSetting(name).has_value());
  EXPECT_EQ(*GetSetting(name), "");
  // Longer than the 256 units the Windows version first offers: there the first call asks for 1001
  // with the ending null, the buffer grows to 1002, and the second call succeeds.
  const std::string longValue(1000, 'k');
  SetSetting(name, longValue);
  EXPECT_EQ(GetSetting(name), longValue);
  ClearSetting(name);
  EXPECT_FALSE(GetSetting(name).has_value());
}

}  // namespace
}  // namespace zeb::platform
