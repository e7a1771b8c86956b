// The zeb-tables tool, run as a table maintainer runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "client/table_tool.h"
#include "refdata/table_codec.h"
#include "testing/test_support.h"

namespace zeb {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestKey;
using testing::WriteFile;

// What one run left behind: its exit status, or -1 when it did not exit normally, and the full
// text of both output streams.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the built program through the shell, so the tests see exit statuses and messages as a user
// does. Environment variables set in the test process are inherited by the program, which is how
// the ScopedEnv objects reach it.
class TableToolTest : public ::testing::Test {
 protected:
  // Runs zeb-tables with the arguments (already quoted for the shell).
  ToolRun Tool(const std::string& args) {
    // Both streams go to files in the temporary directory, overwritten by each run; standard input
    // is empty, so the program cannot wait for the terminal.
    const std::string command = "'" + testing::BuildDir() + "/zeb-tables' " + args + " >'" +
                                dir_.path() + "out.txt' 2>'" + dir_.path() + "err.txt' </dev/null";
    const int raw = std::system(command.c_str());
    // A program ended by a signal has no exit status; -1 differs from every status the tests
    // expect, so a crash cannot pass for an expected failure.
    return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir_.path() + "out.txt"),
                   ReadFile(dir_.path() + "err.txt")};
  }
  // Quoted for the shell, so it fits only the arguments of Tool; ReadFile and WriteFile take
  // dir_.path() + name without quotes.
  std::string Path(const std::string& name) { return "'" + dir_.path() + name + "'"; }

  TempDir dir_;
  // No key setting unless a test gives one.
  ScopedEnv key_{"ZEB_TABLE_KEY", std::nullopt};
  ScopedEnv keyFile_{"ZEB_TABLE_KEY_FILE", std::nullopt};
};

TEST_F(TableToolTest, EncryptThenDecryptIsByteExact) {
  // Carriage returns, a quoted comma and a missing final line feed must all survive. The text is
  // 45 bytes long, and 45 % 8 = 5, so the last block needs padding and the warning is due; a
  // length divisible by 8 would bring none.
  const std::string plain = "Set,Variant\r\nAPC,\"a,b\"\nlast line without feed";
  WriteFile(dir_.path() + "t.csv", plain);
  // The line feed makes the file one byte longer than the key; the tool has to drop it before
  // checking the length.
  WriteFile(dir_.path() + "key", TestKey() + "\n");

  ToolRun run =
      Tool("encrypt --key-file " + Path("key") + " " + Path("t.csv") + " " + Path("t.csv.enc"));
  ASSERT_EQ(run.status, 0) << run.err;
  // The padding would join the unterminated last line: the maintainer is told.
  EXPECT_NE(run.err.find("warning: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("does not end with a line feed"), std::string::npos) << run.err;
  const std::string cipherText = ReadFile(dir_.path() + "t.csv.enc");
  // The file holds exactly what the codec makes of the text, with no header or trailer of the
  // tool's own.
  EXPECT_EQ(cipherText, EncryptTableText(plain, TestKey()));

  run =
      Tool("decrypt --key-file " + Path("key") + " " + Path("t.csv.enc") + " " + Path("back.csv"));
  ASSERT_EQ(run.status, 0) << run.err;
  // Equal to the last byte, so the padding added on the way out is gone again.
  EXPECT_EQ(ReadFile(dir_.path() + "back.csv"), plain);

  // And back again: the same ciphertext.
  run =
      Tool("encrypt --key-file=" + Path("key") + " " + Path("back.csv") + " " + Path("again.enc"));
  // This run gave the key file after an equals sign, so both spellings of the option are covered.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir_.path() + "again.enc"), cipherText);

  // Six bytes need padding too, but the line feed at the end keeps it out of the last field, so
  // err must stay empty.
  WriteFile(dir_.path() + "ok.csv", "L,A,1\n");
  run = Tool("encrypt --key-file " + Path("key") + " " + Path("ok.csv") + " " + Path("ok.enc"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// A directory of the six tables at once, both ways; a table missing from
// the directory fails the run after the others are done.
TEST_F(TableToolTest, WholeDirectories) {
  // These have to be the tables the tool itself lists: if it wanted one more, its source would be
  // missing here and the first run would fail.
  const char* const names[] = {"ValidationLists",   "Lists",
                               "RuleDefs",          "TriggerAndRulesToHrg",
                               "ServiceLineToNPoC", "ServiceLineToOutputCode"};
  const std::string plain = dir_.path() + "plain/";
  ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
  // Each table holds its own name, so two tables swapped on the way would show.
  for (const char* name : names) WriteFile(plain + name + ".csv", std::string(name) + ",A,1\n");
  WriteFile(dir_.path() + "key", TestKey() + "\n");

  // Neither "enc" nor, in the next run, "back" exists yet, so the tool has to create them; "enc/"
  // below also tries a directory given with its slash.
  ToolRun run = Tool("encrypt --key-file " + Path("key") + " " + Path("plain") + " " + Path("enc"));
  ASSERT_EQ(run.status, 0) << run.err;
  run = Tool("decrypt --key-file " + Path("key") + " " + Path("enc/") + " " + Path("back"));
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : names) {
    EXPECT_EQ(ReadFile(dir_.path() + "enc/" + name + ".csv.enc"),
              EncryptTableText(std::string(name) + ",A,1\n", TestKey()))
        << name;
    EXPECT_EQ(ReadFile(dir_.path() + "back/" + name + ".csv"), std::string(name) + ",A,1\n")
        << name;
  }
  // Only one source goes missing, and the output goes to a fresh directory, so files of the first
  // run cannot stand in for this one's.
  std::remove((plain + "Lists.csv").c_str());
  run = Tool("encrypt --key-file " + Path("key") + " " + Path("plain") + " " + Path("again"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Lists.csv"), std::string::npos) << run.err;
  // RuleDefs stands for the tables that are still present: the failed run must have written it as
  // before.
  EXPECT_EQ(ReadFile(dir_.path() + "again/RuleDefs.csv.enc"),
            ReadFile(dir_.path() + "enc/RuleDefs.csv.enc"));
}

TEST_F(TableToolTest, KeyFromSettings) {
  WriteFile(dir_.path() + "t.csv", "L,A,1\n");
  {
    // Lives only to the end of the block, so the decrypt run below has nothing but
    // ZEB_TABLE_KEY_FILE to find its key by.
    ScopedEnv key("ZEB_TABLE_KEY", TestKey());
    const ToolRun run = Tool("encrypt " + Path("t.csv") + " " + Path("env.enc"));
    ASSERT_EQ(run.status, 0) << run.err;
  }
  WriteFile(dir_.path() + "key", TestKey() + "\n");
  {
    ScopedEnv file("ZEB_TABLE_KEY_FILE", dir_.path() + "key");
    const ToolRun run = Tool("decrypt " + Path("env.enc") + " " + Path("back.csv"));
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(ReadFile(dir_.path() + "back.csv"), "L,A,1\n");
}

TEST_F(TableToolTest, Failures) {
  WriteFile(dir_.path() + "t.csv", "L,A,1\n");
  // One byte short of the 16 required, and distinctive enough to search for in the messages.
  const std::string secret = "abcdefghijklmno";  // 15 bytes
  WriteFile(dir_.path() + "short.key", secret);

  ToolRun run =
      Tool("encrypt --key-file " + Path("short.key") + " " + Path("t.csv") + " " + Path("o"));
  EXPECT_EQ(run.status, 1);
  // A single line feed means a single line: a bad key is not a usage error and brings no usage
  // hint.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("16 bytes"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(secret), std::string::npos);  // the key is never shown
  {
    // The same key through the environment has to meet the same length check and stay out of the
    // message as well.
    ScopedEnv key("ZEB_TABLE_KEY", secret);
    run = Tool("encrypt " + Path("t.csv") + " " + Path("o"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find(secret), std::string::npos);
  }

  EXPECT_EQ(Tool("encrypt " + Path("t.csv") + " " + Path("o")).status, 1);  // no key at all
  EXPECT_EQ(Tool("encrypt --key-file " + Path("absent.key") + " " + Path("t.csv") + " " + Path("o"))
                .status,
            1);
  {
    // A good key is set, so the failure can only come from the missing file, which the message has
    // to name.
    ScopedEnv key("ZEB_TABLE_KEY", TestKey());
    run = Tool("decrypt " + Path("absent.enc") + " " + Path("o"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("absent.enc"), std::string::npos) << run.err;
  }
  {
    // Another key's noise is not written out as the table.
    WriteFile(dir_.path() + "t.csv.enc",
              EncryptTableText("Set,Variant\nAPC,Default\nNAC,Default\n", TestKey()));
    // Sixteen characters, so the length check passes and the refusal has to come from the look at
    // the deciphered text.
    ScopedEnv key("ZEB_TABLE_KEY", "0123456789abcdef");
    run = Tool("decrypt " + Path("t.csv.enc") + " " + Path("back.csv"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("does not decipher to text: is it enciphered with another key?"),
              std::string::npos)
        << run.err;
    // Not even an empty file may be left under the output's name.
    EXPECT_FALSE(std::ifstream(dir_.path() + "back.csv").good());
  }

  // In order: no command, an unknown one, one path too few, one too many, an unknown option, and
  // an option without its value.
  const std::string usageErrors[] = {"",
                                     "compress a b",
                                     "encrypt " + Path("t.csv"),
                                     "encrypt a b c",
                                     "decrypt --verbose a b",
                                     "encrypt a b --key-file"};
  for (const std::string& args : usageErrors) {
    // With a good key set, a missing key cannot be what fails the run; usage errors exit with 2,
    // where the failures above exit with 1.
    ScopedEnv key("ZEB_TABLE_KEY", TestKey());
    run = Tool(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_NE(run.err.find("usage"), std::string::npos) << args;
  }

  // No key is set here, and help works all the same, on standard output with status 0.
  run = Tool("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("zeb-tables encrypt [--key-file FILE] IN OUT"), std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace zeb
