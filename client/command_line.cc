/*
 * Parses a command line by building a fresh CLI11 app from the OptionSpec list on each call, then
 * copying what it found into ParsedArgs under the long names. CLI11 writes into local vectors
 * first, and refusals, whether thrown by the library or found among the leftover words, become
 * usage errors before anything is copied, so a failed ParseArgs leaves its output untouched. Help
 * is recognised by WantsHelp alone, since the app is given no help flag.
 */
#include "client/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "platform/platform.h"

namespace zeb {
namespace {

std::string Shown(const OptionSpec& form) {
  if (form.longName != nullptr && *form.longName != '\0') return std::string("--") + form.longName;
  return std::string("-") + form.shortName;
}

// CLI11's own texts name the option in its own way; ours say what to do.
std::string MismatchMessage(const std::vector<OptionSpec>& forms, const std::string& what) {
  // CLI11 starts its text with the name it knows the option by, so the prefix tells which form was
  // refused; the colon keeps --out from matching --output. A text that fits neither pattern is
  // passed on as it is.
  for (const OptionSpec& form : forms) {
    const std::string name = form.longName;
    if (what.rfind("--" + name + ":", 0) == 0 ||
        what.rfind("-" + std::string(1, form.shortName) + ":", 0) == 0) {
      return "option " + Shown(form) + " needs a value";
    }
    if (what.rfind(name + " was given a disallowed flag override", 0) == 0) {
      return "option " + Shown(form) + " takes no value";
    }
  }
  return what;
}

}  // namespace

std::optional<std::string> ParsedArgs::Value(const std::string& longName) const {
  auto it = values_.find(longName);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ParsedArgs::All(const std::string& longName) const {
  auto it = repeated_.find(longName);
  return it == repeated_.end() ? std::vector<std::string>() : it->second;
}

Status ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& forms,
                 ParsedArgs* parsed) {
  CLI::App app;
  app.set_help_flag();  // each program prints its own help (see WantsHelp)
  app.allow_extras();   // collected, then reported as unknown options below
  std::vector<std::pair<const OptionSpec*, CLI::Option*>> options;
  // Sized in full before the loop because add_option keeps a reference to the element it is given;
  // growing either vector later would leave CLI11 writing to freed memory.
  std::vector<std::string> values(forms.size());
  std::vector<std::vector<std::string>> repeated(forms.size());
  for (size_t i = 0; i < forms.size(); ++i) {
    const OptionSpec& form = forms[i];
    std::string names = std::string("--") + form.longName;
    if (form.shortName != 0) names = std::string("-") + form.shortName + "," + names;
    CLI::Option* option = nullptr;
    if (form.takesValue && form.repeatable) {
      option =
          app.add_option(names, repeated[i])->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    } else if (form.takesValue) {
      option =
          app.add_option(names, values[i])->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    } else {
      // Makes --quiet=yes an ArgumentMismatch instead of a value for the flag.
      option = app.add_flag(names)->disable_flag_override();
    }
    options.emplace_back(&form, option);
  }
  std::vector<std::string> positionals;
  app.add_option("arguments", positionals);

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // ArgumentMismatch derives from ParseError, so its handler has to stay first or its texts
    // would go out unreworded.
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    return Status::Usage(MismatchMessage(forms, e.what()));
  } catch (const CLI::ParseError& e) {
    return Status::Usage(e.what());
  }
  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;
    // Only the name of the option is reported: --bogus=1 becomes --bogus, and -xyz becomes -x.
    return Status::Usage("unknown option " + (extra.rfind("--", 0) == 0
                                                  ? extra.substr(0, extra.find('='))
                                                  : extra.substr(0, 2)));
  }
  for (size_t i = 0; i < options.size(); ++i) {
    // Options not given get no entry, which is what lets Has and Value tell them from a flag that
    // was given, whose entry is an empty string.
    if (options[i].second->count() == 0) continue;
    if (options[i].first->repeatable) {
      // Given last first, as parsed.
      std::vector<std::string> given(repeated[i].rbegin(), repeated[i].rend());
      values[i] = given.empty() ? std::string() : given.back();
      parsed->repeated_[options[i].first->longName] = std::move(given);
    }
    parsed->values_[options[i].first->longName] = values[i];
  }
  parsed->positionals_ = std::move(positionals);
  return Status();
}

bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

std::string ExecutableDir() { return platform::ExecutableDir(); }

}  // namespace zeb
