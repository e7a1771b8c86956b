// The option parser every program shares: GNU forms, the end of options,
// repeats, and the messages for what it refuses.
#include "client/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

// One form of each sort: a value with both names, a flag, and a value with no short name (0). None
// is repeatable.
const std::vector<OptionSpec> kSpecs = {
    {"output", 'o', true}, {"quiet", 'q', false}, {"mode", 0, true}};

struct Case {
  // Needs at least one element, since the failure messages read args.front().
  std::vector<std::string> args;
  std::string output;  // "(none)" when not given
  bool quiet;
  std::vector<std::string> positionals;
};

TEST(ParseArgs, TakesTheGnuForms) {
  const Case cases[] = {
      {{"in.csv", "-o", "out.csv"}, "out.csv", false, {"in.csv"}},
      {{"--output=out.csv", "-"}, "out.csv", false, {"-"}},
      {{"-oout.csv", "-q", "a", "b"}, "out.csv", true, {"a", "b"}},
      {{"--output", "first", "-o", "last"}, "last", false, {}},
      {{"-q", "--", "-o", "--quiet"}, "(none)", true, {"-o", "--quiet"}},
      {{"--quiet", "--quiet"}, "(none)", true, {}},
  };
  for (const Case& c : cases) {
    ParsedArgs parsed;
    const Status read = ParseArgs(c.args, kSpecs, &parsed);
    // ASSERT ends the whole test at the first refused case, because the checks after it read what
    // a successful parse stored.
    ASSERT_TRUE(read.ok()) << c.args.front() << ": " << read.message();
    // value_or keeps an option that was not given apart from one given an empty value.
    EXPECT_EQ(parsed.Value("output").value_or("(none)"), c.output) << c.args.front();
    EXPECT_EQ(parsed.Has("quiet"), c.quiet) << c.args.front();
    EXPECT_EQ(parsed.positionals(), c.positionals) << c.args.front();
  }
}

TEST(ParseArgs, SaysWhatIsWrong) {
  // A known short option is reported by its long name, as -o by --output, because Shown prefers
  // that; an unknown one has no form to look up and is named as typed, less any =value.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"in", "--bogus=1"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"-o"}, "option --output needs a value"},
      {{"--mode"}, "option --mode needs a value"},
      {{"--output="}, "option --output needs a value"},
      {{"--quiet=yes"}, "option --quiet takes no value"},
  };
  for (const auto& [args, message] : cases) {
    ParsedArgs parsed;
    const Status read = ParseArgs(args, kSpecs, &parsed);
    EXPECT_FALSE(read.ok()) << args.front();
    EXPECT_EQ(read.message(), message) << args.front();
  }
}

}  // namespace
}  // namespace zeb
