// What every subcommand shares: exit statuses, messages on standard error,
// and a small option parser (GNU style: --name value, --name=value, -x value,
// -xvalue, "--" ends the options, "-" is a positional argument).
#ifndef ZEB_HOST_CLI_H_
#define ZEB_HOST_CLI_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zeb {

inline constexpr int kExitOk = 0;
// The plug-in or the reference tables could not be loaded; `tables check`
// found problems.
inline constexpr int kExitTables = 1;
// Bad options or arguments, an input that cannot be opened, an output that
// cannot be created.
inline constexpr int kExitUsage = 2;
// Reading the input or writing the output failed part way through.
inline constexpr int kExitIo = 3;

// Prints "zeb: <message>" (or "zeb CMD: <message>") on standard error.
void PrintError(const std::string& command, const std::string& message);

// PrintError with a pointer to the command's help; returns kExitUsage.
int UsageError(const std::string& command, const std::string& message);

struct OptionSpec {
  const char* longName;  // without the leading "--"
  char shortName;        // 0 when there is none
  bool takesValue;
};

class ParsedArgs {
 public:
  bool Has(const std::string& longName) const { return values_.count(longName) != 0; }
  // The last value given for the option.
  std::optional<std::string> Value(const std::string& longName) const;
  const std::vector<std::string>& positionals() const { return positionals_; }

 private:
  friend bool ParseArgs(const std::vector<std::string>&, const std::vector<OptionSpec>&,
                        ParsedArgs*, std::string*);
  std::map<std::string, std::string> values_;  // flags hold ""
  std::vector<std::string> positionals_;
};

// False with a message in *error for an unknown option or a missing value.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs* parsed, std::string* error);

// True when args ask for help (--help or -h before any "--").
bool WantsHelp(const std::vector<std::string>& args);

// The directory of the running executable (from /proc/self/exe), without a
// trailing '/'; "." when it cannot be found.
std::string ExecutableDir();

// "1,234,567".
std::string WithThousands(unsigned long long n);

}  // namespace zeb

#endif  // ZEB_HOST_CLI_H_
