// What every command-line program of the project shares: the option parser
// (one for zeb, zeb-tables, the benchmarks and the workload generator; the
// fuzz targets take libFuzzer's own flags) and where the running executable
// lives. The parser follows GNU conventions: --name value, --name=value,
// -x value, -xvalue; "--" ends the options and "-" is a positional
// argument. Built on CLI11, which only command_line.cc includes: the header
// is slow to compile, so each program reaches it through this one file.
#ifndef ZEB_CLIENT_COMMAND_LINE_H_
#define ZEB_CLIENT_COMMAND_LINE_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace zeb {

struct OptionSpec {
  const char* longName;  // without the leading "--"
  char shortName;        // 0 when there is none
  bool takesValue;
  bool repeatable = false;  // each value kept (ParsedArgs::All), not only the last
};

class ParsedArgs {
 public:
  bool Has(const std::string& longName) const { return values_.count(longName) != 0; }
  // The last value given for the option.
  std::optional<std::string> Value(const std::string& longName) const;
  // Every value of a repeatable option, in the order given.
  std::vector<std::string> All(const std::string& longName) const;
  const std::vector<std::string>& positionals() const { return positionals_; }
  // As if --longName value had been given last (for an argument that stands
  // for an option, such as a directory given either way).
  void Set(const std::string& longName, std::string value) { values_[longName] = std::move(value); }

 private:
  friend Status ParseArgs(const std::vector<std::string>&, const std::vector<OptionSpec>&,
                          ParsedArgs*);
  std::map<std::string, std::string> values_;  // flags hold ""
  std::map<std::string, std::vector<std::string>> repeated_;
  std::vector<std::string> positionals_;
};

// Parses args (without the program name) against forms; the error, a usage
// error, says what was refused ("unknown option --x", "option --x needs a
// value", "option --x takes no value"). An option given twice keeps its
// last value.
Status ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& forms,
                 ParsedArgs* parsed);

// True when args ask for help (--help or -h before any "--").
bool WantsHelp(const std::vector<std::string>& args);

// The directory of the running executable (platform::ExecutableDir), without a
// trailing '/'; "." when it cannot be found.
std::string ExecutableDir();

}  // namespace zeb

#endif  // ZEB_CLIENT_COMMAND_LINE_H_
