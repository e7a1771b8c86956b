// zeb group: groups a file of spells through the plug-in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "host/cli.h"
#include "host/command.h"
#include "host/group_run.h"
#include "host/table_setup.h"

namespace zeb {
namespace {

// Carries out one grouping run from the command line: it checks the options, opens the input,
// loads the plug-in and its tables, opens the output, and hands both ends to RunCsv or
// RunJsonLines. RunGroup holds this sequence, and the small functions before it answer single
// questions for it: the format a name implies, whether two files are one, and how the summary
// words its counts. Checks are ordered by cost, so a wrong option ends the run before the tables
// are loaded, and an unknown mode before the output is opened. Once records have been processed,
// failures are gathered into one exit status instead of returning at once.
constexpr const char kName[] = "group";

// Repeats rules that the code below keeps, such as the extensions in FormatOf, the default mode
// and the exit statuses, so a change to one needs a change to the other. ZEB_TABLE_OPTIONS_HELP
// stands between string literals with no comma, so it must itself expand to a string literal.
const char kHelp[] =
             "Usage: zeb group [INPUT|-] [-o OUTPUT] [OPTIONS]\n"
             "\n"
             "Groups every spell of INPUT (standard input when INPUT is - or missing)\n"
             "and writes one output record per input record, in input order, to OUTPUT\n"
             "(standard output when missing).\n"
             "\n"
             "Input formats (--format, else the file extension: .jsonl, .json, .ndjson\n"
             "are JSON Lines, .csv is CSV; standard input is JSON Lines):\n"
             "  jsonl  One grouping request per line, in the plug-in's own request format;\n"
             "         each output line is the plug-in's response, byte for byte. Blank\n"
             "         lines are skipped and give no output line. A line that is not JSON\n"
             "         gives the line\n"
             "           {\"Success\":false,\"Errors\":[{\"Field\":\"INPUT\",\"Message\":\n"
             "            \"line 17: not valid JSON (...)\",\"Value\":\"\",\"Index\":\"\"}],\"Episodes\":[]}\n"
             "  csv    One row per episode under a header row naming the fields:\n"
             "           SpellId    consecutive rows with the same SpellId are one spell,\n"
             "                      whose \"Id\" it is; each episode carries it as \"SpellId\"\n"
             "                      (an empty SpellId makes a spell of one row without an\n"
             "                      \"Id\"; without a SpellId column every row is a spell of\n"
             "                      its own, whose \"Id\" is the episode's Id)\n"
             "           Id         the episode's id\n"
             "           Diagnosis_1, Diagnosis_2, ...   list fields, one column per\n"
             "                      position (also Procedure and every list field of the\n"
             "                      schema); positions up to the last non-empty cell are\n"
             "                      sent, so an empty one in the middle is an empty code.\n"
             "                      Or one column Diagnosis with the codes separated by ';'.\n"
             "           any other  a single-valued episode field (PROCODET, Age, SEX, ...);\n"
             "                      an empty cell leaves the field out. Columns with an\n"
             "                      empty name are ignored.\n"
             "         Quoting as RFC 4180; CRLF or LF line ends; a UTF-8 byte order mark\n"
             "         is skipped; blank lines are skipped. The output is CSV (LF line\n"
             "         ends), one row per input row, with the columns\n"
             "           SpellId, Id, Spell.Success, Spell.<each spell output of the mode>,\n"
             "           Success, <each episode output of the mode>, Errors\n"
             "         (APC: Spell.DominantNpoc, Spell.DominantServiceLine, DominantNpoc,\n"
             "         DominantServiceLine, ServiceLine; NAC: DominantNpoc,\n"
             "         DominantServiceLine), taken from the plug-in's schema. Lists are\n"
             "         joined with ';'. Errors holds the spell's errors, then the\n"
             "         episode's, each as \"Field: Message [Value] (Index)\" (the bracketed\n"
             "         parts when not empty), joined with \" | \". A row that cannot be\n"
             "         read (wrong number of cells, a stray or unclosed quote) is not\n"
             "         grouped: its output row has Success false and\n"
             "         \"INPUT: line N: what was wrong\" in Errors, and the other rows of\n"
             "         its spell say that the spell was grouped without it.\n"
             "\n"
             "Options:\n"
             "  -o, --output FILE  where the output goes (default: standard output)\n"
             "  --format FORMAT    jsonl or csv\n"
             "  --mode MODE        CSV only: the grouping mode, APC (default) or NAC\n"
             "  -j, --threads N    worker threads (default: every core)\n"
             "  -q, --quiet        no progress line and no summary on standard error\n"
             "  --progress         a progress line even when standard error is not a\n"
             "                     terminal (by default only on a terminal)\n"
             "  --summary FILE     also write the summary as JSON to FILE\n"
         ZEB_TABLE_OPTIONS_HELP
         "\n"
         "At the end a summary goes to standard error: spells and episodes read,\n"
         "grouped (Success true) and failed, the most frequent errors, and the\n"
         "counts of DominantNpoc (of the spell for APC, of the episode for NAC).\n"
         "\n"
         "Exit status: 0 the run completed (whatever the records held); 1 the\n"
         "plug-in or the tables could not be loaded; 2 usage error, an input or\n"
         "output that cannot be opened, or a CSV header that cannot be read (a\n"
         "column named twice, a list given both ways); 3 reading the input or\n"
         "writing the output failed part way through.\n"
         "\n"
         "Examples:\n"
         "  zeb group data/sample/spells.jsonl -o out.jsonl\n"
         "  zeb group episodes.csv --mode APC -o grouped.csv --tables /data/tables \\\n"
         "      --key-file ~/.zeb/key --summary summary.json\n";

// Looks only at the text after the last dot, in any case: DATA.CSV gives "csv". An empty result
// means the name does not tell, and the caller then asks for --format.
std::string FormatOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: in runs.csv/data the dot is at 4 and the
  // slash at 8, so the file has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be;
  // hence the cast to unsigned char.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "jsonl" || extension == "json" || extension == "ndjson") return "jsonl";
  if (extension == "csv") return "csv";
  return "";
}

// Compares device and inode, so another spelling of the path or a link to the file is recognised
// too. A path that does not exist fails in stat and counts as different.
bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Says what the DominantNpoc counts are of. With a CSV mode the answer is that mode's alone, such
// as "of the spells"; an empty csvMode stands for JSON Lines, where requests may mix modes, so
// each is listed with its name, as in "of the spells (APC), of the episodes (NAC)".
std::string NpocLabel(const SchemaInfo& schema, const std::string& csvMode) {
  std::string label;
  for (const SchemaMode& mode : schema.modes) {
    if (!csvMode.empty() && mode.name != csvMode) continue;
    const NpocLevel level = NpocLevelOf(mode);
    // A mode that does not output DominantNpoc adds nothing, so the label can end up empty.
    if (level == NpocLevel::None) continue;
    if (!label.empty()) label += ", ";
    label += level == NpocLevel::Spell ? "of the spells" : "of the episodes";
    if (csvMode.empty()) label += " (" + mode.name + ")";
  }
  return label;
}

// Returns the exit status of the command. Mistakes found before grouping starts return directly;
// from then on only an unreadable CSV header does.
int RunGroup(const std::vector<std::string>& args) {
  // Each entry is the long name, the short letter (0 for none) and whether a value follows.
  std::vector<OptionSpec> specs = {
      {"output", 'o', true}, {"format", 0, true},  {"mode", 0, true},     {"threads", 'j', true},
      {"quiet", 'q', false}, {"progress", 0, false}, {"summary", 0, true},
  };
  // The table options go into the same list so that one ParseArgs call accepts them;
  // LoadAndPrepare later takes them from parsed.
  for (const OptionSpec& option : TableOptionSpecs()) specs.push_back(option);
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, specs, &parsed, &error)) return UsageError(kName, error);
  if (parsed.positionals().size() > 1) return UsageError(kName, "give one input at most");

  // A missing input and "-" are the same from here on, except in the terminal check below, which
  // looks at the positionals again.
  const std::string input = parsed.positionals().empty() ? "-" : parsed.positionals().front();
  std::string format = parsed.Value("format").value_or("");
  if (!format.empty() && format != "jsonl" && format != "csv") {
    return UsageError(kName, "--format must be jsonl or csv");
  }
  // Standard input has no name to go by, so it is taken as JSON Lines unless --format says
  // otherwise.
  if (format.empty()) format = input == "-" ? "jsonl" : FormatOf(input);
  if (format.empty()) {
    return UsageError(kName, "cannot tell the format of " + input + " from its name: give --format jsonl or csv");
  }
  std::string mode = parsed.Value("mode").value_or("");
  if (!mode.empty() && format != "csv") {
    return UsageError(kName, "--mode is for CSV input; each JSON Lines request names its mode in \"Group\"");
  }
  // For JSON Lines the mode stays empty, since every request names its own.
  if (format == "csv" && mode.empty()) mode = "APC";

  // hardware_concurrency may return 0 when the number of cores is not known; the run then uses one
  // thread.
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (std::optional<std::string> value = parsed.Value("threads")) {
    char* end = nullptr;
    const long n = std::strtol(value->c_str(), &end, 10);
    // For "8x" strtol stops at the x, so *end is not the terminator and the value is refused. A
    // number too large for long comes back as the largest long and fails the upper limit.
    if (value->empty() || *end != '\0' || n < 1 || n > 1024) {
      return UsageError(kName, "-j needs a number of threads from 1 to 1024");
    }
    threads = static_cast<int>(n);
  }
  const bool quiet = parsed.Has("quiet");

  // The input first: a typing error should not wait for the tables.
  int inputFd = 0;
  if (input == "-") {
    // Only a missing input is refused on a terminal, where the command would seem to hang; an
    // explicit "-" allows typing the records in.
    if (parsed.positionals().empty() && isatty(0)) {
      return UsageError(kName, "no input: give a file, or - to read standard input");
    }
  } else {
    // O_CLOEXEC keeps the descriptor from being passed on to a program started with exec.
    inputFd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0) {
      PrintError(kName, "cannot open " + input + ": " + std::strerror(errno));
      return kExitUsage;
    }
  }
  uint64_t inputSize = 0;
  struct stat info;
  // Only a regular file has a size that tells how much there is to read. For a pipe or terminal
  // inputSize stays 0. Standard input redirected from a file does get its size.
  if (fstat(inputFd, &info) == 0 && S_ISREG(info.st_mode)) inputSize = static_cast<uint64_t>(info.st_size);

  const std::optional<std::string> outputPath = parsed.Value("output");
  // Has to come before the output is opened, since writing to the file still being read would
  // destroy records not yet grouped. An output of "-" is standard output, not a path.
  if (outputPath && *outputPath != "-" && input != "-" && SameFile(inputFd, *outputPath)) {
    return UsageError(kName, "the output " + *outputPath + " is the input");
  }

  std::unique_ptr<LoadedPlugin> plugin;
  TableChoice tables;
  // The status returned on failure is passed on unchanged; LoadAndPrepare gets kName and parsed
  // for that purpose.
  if (int status = LoadAndPrepare(kName, parsed, &plugin, &tables); status != kExitOk) return status;
  SchemaInfo schema;
  if (!ParseSchema(plugin->Schema(), &schema, &error)) {
    PrintError(kName, error);
    return kExitTables;
  }
  // The mode can be checked only now, because the valid names come from the schema of the loaded
  // plug-in.
  if (format == "csv" && schema.Find(mode) == nullptr) {
    return UsageError(kName, "--mode " + mode + " is not a mode of the plug-in (its modes: " + schema.ModeNames() + ")");
  }

  OutputSink sink;
  // Without a file name, or with "-", OpenFile is not called and the sink keeps its default,
  // standard output.
  if (outputPath && *outputPath != "-" && !sink.OpenFile(*outputPath, &error)) {
    PrintError(kName, error);
    return kExitUsage;
  }

  // --progress wins over --quiet: with both, the line is shown and only the summary is left out.
  const bool showProgress = parsed.Has("progress") || (!quiet && isatty(2));
  ProgressLine progress(showProgress, inputSize, "spells");
  FdSource source(inputFd);
  GroupRun run;
  // GroupRun holds plain pointers and owns nothing; plugin and schema are locals here and so
  // outlive the run.
  run.plugin = plugin.get();
  run.schema = &schema;
  run.threads = threads;
  run.mode = mode;
  RunStats stats;
  std::string usageError;
  std::string readError;
  // The clock starts after the plug-in and tables are loaded, so the reported seconds leave the
  // loading out.
  const auto start = std::chrono::steady_clock::now();
  bool readOk = true;
  if (format == "csv") {
    readOk = RunCsv(run, source, sink, progress, &stats, &usageError, &readError);
    // RunCsv returns false for two reasons. A set usageError means the header could not be read
    // and ends the command here; otherwise the input broke off part way, and the summary is still
    // made for what was read.
    if (!readOk && !usageError.empty()) {
      progress.Finish();
      return UsageError(kName, input + ": " + usageError);
    }
  } else {
    readOk = RunJsonLines(run, source, sink, progress, &stats, &readError);
  }
  // Ends the progress line before anything else is written to standard error.
  progress.Finish();
  // The sink is closed before the summary, so that a failure of the last writes is known when the
  // status is decided and their time is in the seconds below.
  const bool writeOk = sink.Close();
  // Descriptor 0 was not opened here, so it is left alone.
  if (inputFd != 0) close(inputFd);

  RunInfo runInfo;
  runInfo.input = input;
  runInfo.format = format;
  runInfo.mode = format == "csv" ? mode : "";
  // Uses the mode just set, which is empty for JSON Lines, so that NpocLabel names every mode that
  // has a count.
  runInfo.npocLabel = NpocLabel(schema, runInfo.mode);
  runInfo.threads = threads;
  runInfo.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!quiet) std::fputs(FormatSummaryText(stats, runInfo).c_str(), stderr);

  int status = kExitOk;
  // Written even with --quiet and even when reading or writing failed, so the counts of a run cut
  // short are not lost.
  if (std::optional<std::string> summaryPath = parsed.Value("summary")) {
    std::ofstream out(*summaryPath, std::ios::binary | std::ios::trunc);
    out << FormatSummaryJson(stats, runInfo);
    out.close();
    // One test covers opening, writing and the final flush, because a failure in any of them,
    // close included, leaves the stream in a failed state.
    if (!out) {
      PrintError(kName, "cannot write the summary " + *summaryPath);
      status = kExitIo;
    }
  }
  // This check and the next are independent: if both reading and writing failed, both messages
  // appear and the status is the same.
  if (!readOk) {
    PrintError(kName, "reading " + input + " failed: " + readError + " (the records before it were grouped)");
    status = kExitIo;
  }
  if (!writeOk) {
    PrintError(kName, "writing " + sink.name() + " failed: " + sink.failure());
    status = kExitIo;
  }
  return status;
}

}  // namespace

// Ties the name, the one-line description, the help text and RunGroup together; it is the one
// object here outside the unnamed namespace.
const Command kGroupCommand = {kName, "Groups a file of spells (JSON Lines or CSV)", kHelp, RunGroup};

}  // namespace zeb
