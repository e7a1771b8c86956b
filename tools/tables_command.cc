// zeb tables: enciphering, deciphering and checking reference tables.
#include <cstdio>
#include <iostream>

#include "client/cli.h"
#include "client/table_setup.h"
#include "client/table_tool.h"
#include "refdata/table_key.h"
#include "tools/commands.h"
#include "tools/table_check.h"

namespace zeb {
namespace {

// Dispatches on the word after "tables". Run hands encrypt and decrypt to RunTableCommand with the
// standard streams, while check is parsed and carried out here. For check, ParseCheckOptions turns
// the words into TableOptions, and RunCheck settles the directory and key, lets CheckTables build
// a report and prints it. Problem lines go to standard output, whereas the verdict travels back as
// a Status that Run passes to Show. The functions share no mutable state, only the constant names
// and help text.
constexpr const char kName[] = "tables";

// The exit statuses promised at the end rest on what RunCheck returns, where warnings alone
// already count as a problem, so text and code have to change together.
const char kHelp[] =
    "Usage: zeb tables encrypt [--key-file FILE] IN OUT\n"
    "       zeb tables decrypt [--key-file FILE] IN OUT\n"
    "       zeb tables encrypt|decrypt [--key-file FILE] INDIR OUTDIR\n"
    "       zeb tables check [DIR] [--key-file FILE]\n"
    "\n"
    "encrypt  enciphers the plain CSV table IN into OUT (e.g. Lists.csv into\n"
    "         Lists.csv.enc), padding the last block with zero bytes\n"
    "decrypt  deciphers IN into OUT, dropping that padding; a file that does\n"
    "         not decipher to text (another key) is not written\n"
    "         With directories, the six tables at once: encrypt turns each\n"
    "         <name>.csv of INDIR into OUTDIR/<name>.csv.enc, decrypt each\n"
    "         <name>.csv.enc into OUTDIR/<name>.csv (OUTDIR may be INDIR)\n"
    "check    loads the six tables of DIR (default: the bundled sample tables)\n"
    "         as the plug-in does and lists, as FILE:LINE: message, everything\n"
    "         that would make preparing fail or silently cut a table short: a\n"
    "         missing file, a row of the wrong width before the end (the table\n"
    "         ends there), an empty line, an unknown operator in RuleDefs, a\n"
    "         list (RuleDefs column 7) or rule (TriggerAndRulesToHrg columns 4\n"
    "         and 7) that does not exist, a value that is not a number (Lists\n"
    "         column 3, RuleDefs columns 4-6), and a list or identification\n"
    "         table a mode needs (Approach, Site, ProcHier, HV_dom, HV_dom_sp,\n"
    "         the validation lists, APC/Default and NAC/Default). Each problem\n"
    "         is marked \"error\" when preparing the tables fails on it, else\n"
    "         \"warning\"; the errors come first, led by the one preparing fails\n"
    "         with (the cause zeb group names). Prints a one-line \"ok\" with\n"
    "         the table sizes when there is nothing to report.\n"
    "         A file that does not decipher (another key) is reported once and\n"
    "         nothing more is inferred from it.\n"
    "\n"
    "The key: --key-file FILE, else the setting ZEB_TABLE_KEY (the 16 key\n"
    "bytes) or ZEB_TABLE_KEY_FILE (a file holding them); for check of the\n"
    "bundled tables (however DIR names them) without a key setting, their\n"
    "sample key. It is never shown.\n"
    "\n"
    "Exit status: 0 done (check: no problem), 1 a problem (check: any problem\n"
    "found, or the key cannot be read), 2 usage error.\n";

constexpr const char kCheckName[] = "tables check";

// zeb tables check's command line: the directory and the key file.
Status ParseCheckOptions(const std::vector<std::string>& args, TableOptions* options) {
  std::vector<OptionSpec> forms = {{"key-file", 0, true}, {"tables", 0, true}};
  ParsedArgs parsed;
  if (Status read = ParseArgs(args, forms, &parsed); !read.ok()) return read;
  // DIR may be given as the argument or as --tables DIR, as elsewhere.
  if (parsed.positionals().size() > 1) return Status::Usage("give one directory at most");
  // Storing the argument under the option's name lets TableOptions::From treat both spellings of
  // DIR alike.
  if (parsed.positionals().size() == 1) parsed.Set("tables", parsed.positionals().front());
  *options = TableOptions::From(parsed);
  return Status();
}

// Every problem on standard output, then the verdict as the error.
Status RunCheck(const TableOptions& options) {
  TableChoice choice;
  if (Status chosen = ChooseTables(options, &choice); !chosen.ok()) return chosen;
  // The call takes no arguments, so keep it after ChooseTables, the one step here that is handed
  // the options, the key file among them.
  const std::optional<std::string> key = ReadTableKeySetting();
  if (!key) {
    // Names the place the key was looked for, not any of its bytes, in keeping with the help's
    // promise that the key is not shown.
    return Status::Error(
        "cannot read the table key from " + choice.keySource +
        " (give it with --key-file FILE, or set ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE)");
  }
  const TableCheckReport report = CheckTables(choice.directory, *key);
  if (report.ok()) {
    std::printf("%s\n", FormatSizes(report).c_str());
    return Status();
  }
  size_t errors = 0;
  for (const TableProblem& problem : report.problems) {
    // fatal adds 1 or 0: five problems of which two are fatal give errors = 2, leaving 3 warnings
    // below.
    errors += problem.fatal;
    // Directory and file name are joined with no separator, so choice.directory has to end in '/'.
    // A problem tied to no file is printed without the directory.
    std::printf("%s%s\n", problem.file.empty() ? "" : choice.directory.c_str(),
                FormatProblem(problem, true).c_str());
  }
  // Standard output may be buffered, so this puts the problem lines out ahead of the hint and the
  // verdict.
  std::fflush(stdout);
  if (const std::string hint = PlainTablesHint(choice.directory, choice.keyOption); !hint.empty()) {
    PrintMessage(kCheckName, hint);
  }
  const size_t warnings = report.problems.size() - errors;
  // Adds the plural s except for exactly one: 0 gives "0 errors", 1 gives "1 error".
  const auto count = [](size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  // With no errors and 2 warnings the message reads "no error (the tables can be prepared) and 2
  // warnings in DIR".
  const std::string verdict = errors > 0
                                  ? count(errors, "error") + " (preparing fails on the first)"
                                  : std::string("no error (the tables can be prepared)");
  // An error Status even when there are only warnings, so a script sees a failure for any problem
  // found.
  return Status::Error(verdict + " and " + count(warnings, "warning") + " in " + choice.directory);
}

// zeb tables check and zeb tables encrypt|decrypt show their errors as
// their own: "zeb tables check: ...", and the table tool's usage line.
Status Run(const std::vector<std::string>& args) {
  // Has to come first, since front() on an empty vector is undefined.
  if (args.empty()) return Status::Usage("give encrypt, decrypt or check");
  if (args.front() == "check") {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    return Show(ProgramName(kCheckName),
                ParseThenRun<TableOptions, ParseCheckOptions, RunCheck>(rest),
                HelpHint(kCheckName));
  }
  if (args.front() == "encrypt" || args.front() == "decrypt") {
    const std::string program = ProgramName(kName);
    // Unlike check, this passes args with the subcommand still in front, which is how
    // RunTableCommand can tell encrypt from decrypt.
    return Show(program, RunTableCommand(program, args, std::cout, std::cerr),
                TableToolUsageHint(program));
  }
  return Status::Usage("no subcommand '" + args.front() + "': give encrypt, decrypt or check");
}

}  // namespace

// A const at namespace scope is local to its file unless an extern declaration comes first, so
// other files can use this object only if an included header declares it.
const Command kTablesCommand = {kName, "Enciphers, deciphers and checks reference tables", kHelp,
                                Run};

}  // namespace zeb
