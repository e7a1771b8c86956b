// The workbench's batch runs without a server: a run nobody asks about again
// is still removed, with its files, once its time is up, and one in use
// is not.
#include "tools/serve/batch_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testing/test_support.h"

namespace zeb::testing {
namespace {

// The folder of run id under the runs' private folder in dir; empty when
// there is none.
std::string RunFolder(const std::string& dir, const std::string& id) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::filesystem::path run = entry.path() / id;
    if (std::filesystem::exists(run)) return run.string();
  }
  return std::string();
}

TEST(BatchRunsTest, AnExpiredRunGoesWithoutAnotherCall) {
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path());
  BatchSettings settings;
  settings.zeb = "zeb-is-never-started";
  settings.keepFor = std::chrono::seconds(1);
  BatchRuns runs(settings);
  std::string id, error;
  int fd = -1, status = 0;
  ASSERT_TRUE(runs.Begin(BatchUpload{"csv", "APC", "", ""}, "127.0.0.1", &id, &fd, &status, &error)) << error;
  ASSERT_EQ(write(fd, "SpellId,Id\n", 11), 11);
  close(fd);  // an upload that never completes
  ASSERT_NE(RunFolder(tmp.path(), id), "");
  // Its expiry counts from its last use: a run still in use stays.
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    runs.Touch(id);
  }
  ASSERT_NE(RunFolder(tmp.path(), id), "") << "a run in use expired";
  // Nothing is asked of the runs any more; within a bounded wait the
  // folder is gone.
  for (int i = 0; i < 200 && !RunFolder(tmp.path(), id).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(RunFolder(tmp.path(), id), "") << "the expired run's files are still there";
  std::string json;
  EXPECT_FALSE(runs.StateJson(id, &json));
}

}  // namespace
}  // namespace zeb::testing
