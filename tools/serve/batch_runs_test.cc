// The workbench's batch runs without a server: a run nobody asks about again
// is still removed, with its files, once its time is up, and one in use
// is not; options stored ahead of an upload; why a run is gone.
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
  ASSERT_TRUE(runs.Begin(BatchUpload{"csv", "APC", "", ""}, "127.0.0.1", &id, &fd, &status, &error))
      << error;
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
  // The page is told which way the run went.
  EXPECT_EQ(runs.MissingMessage(id),
            "the run and its files were deleted: nobody used it for 1 second, and it expired");
}

// Options are stored ahead of their upload, serve one upload only, and are
// refused for a file they do not fit; a discarded run is said to be so.
TEST(BatchRunsTest, OptionsServeOneUploadAndARunGoneSaysHow) {
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path());
  BatchSettings settings;
  settings.zeb = "zeb-is-never-started";
  BatchRuns runs(settings);
  std::string options, id, error;
  int fd = -1, status = 0;
  ASSERT_TRUE(runs.AddOptions(R"({"Keep":["PatientNo"]})", "127.0.0.1", &options, &status, &error))
      << error;
  EXPECT_EQ(options.size(), 32u);
  EXPECT_FALSE(runs.Begin(BatchUpload{"jsonl", "", "a.jsonl", options}, "127.0.0.1", &id, &fd,
                          &status, &error));
  EXPECT_EQ(status, 400);
  EXPECT_EQ(error, "columns to keep and a column map are for CSV files only");
  ASSERT_TRUE(runs.Begin(BatchUpload{"csv", "APC", "a.csv", options}, "127.0.0.1", &id, &fd,
                         &status, &error))
      << error;
  close(fd);
  std::string again;
  EXPECT_FALSE(runs.Begin(BatchUpload{"csv", "APC", "b.csv", options}, "127.0.0.1", &again, &fd,
                          &status, &error));
  EXPECT_EQ(status, 400);
  EXPECT_NE(error.find("no such options"), std::string::npos) << error;
  EXPECT_FALSE(runs.AddOptions(R"({"Keep":["a\nb"]})", "127.0.0.1", &options, &status, &error));
  EXPECT_EQ(status, 400);
  // A client's options beyond its share push out its oldest, not another's.
  std::string others;
  ASSERT_TRUE(runs.AddOptions("{}", "127.0.0.2", &others, &status, &error));
  std::vector<std::string> mine(kMaxPendingOptionsPerClient + 1);
  for (std::string& one : mine)
    ASSERT_TRUE(runs.AddOptions("{}", "127.0.0.1", &one, &status, &error)) << error;
  for (const std::string* taken : {&mine.front(), &mine.back(), &others}) {
    const bool kept = taken != &mine.front();
    std::string run;
    EXPECT_EQ(
        runs.Begin(BatchUpload{"csv", "APC", "", *taken}, "127.0.0.3", &run, &fd, &status, &error),
        kept)
        << error;
    if (kept) close(fd);
  }
  std::string json;
  ASSERT_TRUE(runs.StateJson(id, &json));
  EXPECT_NE(json.find("\"Name\":\"a.csv\""), std::string::npos) << json;
  ASSERT_TRUE(runs.Discard(id));
  EXPECT_EQ(runs.MissingMessage(id), "the run and its files were deleted: it was discarded");
  EXPECT_EQ(runs.MissingMessage("0123456789abcdef0123456789abcdef"),
            "no such batch run (it may have expired)");
}

}  // namespace
}  // namespace zeb::testing
