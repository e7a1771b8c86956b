/*
 * Turns a subcommand's argument list into option values and positional arguments, and formats
 * messages, paths and counts for output. ParseArgs matches each argument against the caller's
 * OptionSpec table and fills a ParsedArgs, which is then queried by long name. It stops at the
 * first error and returns the text through a string, leaving the printing to its caller.
 */
#include "host/cli.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

namespace zeb {

void PrintError(const std::string& command, const std::string& message) {
  const std::string prefix = command.empty() ? "zeb" : "zeb " + command;
  std::fprintf(stderr, "%s: %s\n", prefix.c_str(), message.c_str());
}

int UsageError(const std::string& command, const std::string& message) {
  const std::string help = command.empty() ? "zeb --help" : "zeb " + command + " --help";
  PrintError(command, message + " (see '" + help + "')");
  return kExitUsage;
}

std::optional<std::string> ParsedArgs::Value(const std::string& longName) const {
  auto it = values_.find(longName);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs* parsed, std::string* error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The size test comes before arg[0] is read, so an empty argument is a positional too.
    if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      parsed->positionals_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* option = nullptr;
    std::optional<std::string> inlineValue;
    std::string shown;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      const size_t eq = name.find('=');
      // Only the first '=' splits, so --name=a=b gives "a=b", and --name= gives an empty value
      // that still counts as given.
      if (eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
      shown = "--" + name;
      for (const OptionSpec& s : specs) {
        if (name == s.longName) option = &s;
      }
    } else {
      shown = arg.substr(0, 2);
      for (const OptionSpec& s : specs) {
        if (s.shortName != 0 && s.shortName == arg[1]) option = &s;
      }
      // The rest of a short option is its value, so flags cannot be bundled: -ab fails when -a
      // takes none.
      if (arg.size() > 2) inlineValue = arg.substr(2);
    }
    if (option == nullptr) {
      *error = "unknown option " + shown;
      return false;
    }
    if (!option->takesValue) {
      if (inlineValue) {
        *error = "option " + shown + " takes no value";
        return false;
      }
      parsed->values_[option->longName] = "";
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        *error = "option " + shown + " needs a value";
        return false;
      }
      // The next argument is consumed whatever it looks like, even "--" or one starting with '-'.
      inlineValue = args[++i];
    }
    parsed->values_[option->longName] = *inlineValue;
  }
  return true;
}

bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

std::string ExecutableDir() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so the length must come from n.
  std::string dir(path, static_cast<size_t>(n));
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  dir.resize(slash);
  return dir;
}

std::string WithThousands(unsigned long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits remains: 1234567 gets one at i = 1 and i = 4.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace zeb
