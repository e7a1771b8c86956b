// How an error ends a command: the line it is shown as (the pointer to the
// help after a usage error only) and the exit status of its kind.
#include "client/cli.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

TEST(Show, EachKindItsLineAndExitStatus) {
  struct Case {
    Status status;
    std::string shown;  // on standard error
    int exitStatus;
  };
  const Case cases[] = {
      {Status(), "", 0},
      {Status::Error("Lists.csv.enc", 12, "bad row"), "zeb group: Lists.csv.enc:12: bad row\n", 1},
      {Status::Usage("-j needs a number"),
       "zeb group: -j needs a number (see 'zeb group --help')\n", 2},
      {Status::Unopenable("cannot open in.csv: it is a directory"),
       "zeb group: cannot open in.csv: it is a directory\n", 2},
      {Status::Io("writing out.csv failed"), "zeb group: writing out.csv failed\n", 3},
      {Status::NothingGrouped("no episode of in.csv was grouped"),
       "zeb group: no episode of in.csv was grouped\n", 4},
      // Shown already: only the exit status is left.
      {Shown(StatusKind::kTables), "", 1},
      {Shown(StatusKind::kUsage), "", 2},
      {Shown(StatusKind::kIo), "", 3},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const Status shown = Show(ProgramName("group"), c.status, HelpHint("group"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown) << c.status.ToString();
    EXPECT_EQ(shown.kind(), c.status.kind());
    EXPECT_EQ(ExitStatusOf(shown), c.exitStatus) << c.status.ToString();
    // Shown once: showing it again adds nothing.
    testing::internal::CaptureStderr();
    static_cast<void>(Show(ProgramName("group"), shown, HelpHint("group")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(Show, TheProgramItselfAndAnotherProgramsHint) {
  testing::internal::CaptureStderr();
  static_cast<void>(Show(ProgramName(""), Status::Usage("no command named 'x'"), HelpHint("")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zeb: no command named 'x' (see 'zeb --help')\n");
  testing::internal::CaptureStderr();
  static_cast<void>(
      Show("zeb-tables", Status::Usage("missing command"), "\nusage: zeb-tables ..."));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zeb-tables: missing command\nusage: zeb-tables ...\n");
}

}  // namespace
}  // namespace zeb
