// zeb group: groups a file of spells through the plug-in.
#include "batch/group_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "batch/group_run.h"
#include "batch/pending_file.h"
#include "batch/run_report.h"
#include "batch/run_summary.h"
#include "client/cli.h"
#include "client/interruption.h"
#include "client/program_files.h"
#include "client/table_setup.h"
#include "rows/csv.h"
#include "rows/run_warnings.h"

namespace zeb {
namespace {

constexpr const char kName[] = "group";

const char kHelp[] =
    "Usage: zeb group [INPUT|-] [-o OUTPUT] [OPTIONS]\n"
    "\n"
    "Groups every spell of INPUT (standard input when INPUT is - or missing)\n"
    "and writes the output records, in input order, to OUTPUT (standard output\n"
    "when missing).\n"
    "\n"
    "Input formats (--format, else the file extension: .jsonl, .json, .ndjson\n"
    "are JSON Lines, .csv is CSV; standard input is looked at: a first\n"
    "character '{' or '[' means JSON Lines, anything else CSV):\n"
    "  jsonl  One grouping request per line, in the plug-in's own request format,\n"
    "         sent byte for byte. Blank lines are skipped. A line that is not\n"
    "         JSON is answered in place with\n"
    "           {\"Success\":false,\"Errors\":[{\"Field\":\"INPUT\",\"Message\":\n"
    "            \"line 17: not valid JSON (...)\",\"Value\":\"\",\"Index\":\"\"}],\"Episodes\":[]}\n"
    "  csv    One row per episode under a header row naming the fields. The\n"
    "         separator is found from the header line (comma, semicolon, tab or\n"
    "         vertical bar; --delimiter sets it):\n"
    "           SpellId    consecutive rows with the same SpellId are one spell,\n"
    "                      whose \"Id\" it is; each episode carries it as \"SpellId\"\n"
    "                      (an empty SpellId makes a spell of one row without an\n"
    "                      \"Id\"; without a SpellId column every row is a spell of\n"
    "                      its own, whose \"Id\" is the episode's Id). The rows of a\n"
    "                      spell must be consecutive: a SpellId that comes back\n"
    "                      after other spells makes a second spell (reported)\n"
    "           Id         the episode's id\n"
    "           Diagnosis_1, Diagnosis_2, ...   list fields, one column per\n"
    "                      position (also Procedure and every list field of the\n"
    "                      schema); positions up to the last non-empty cell are\n"
    "                      sent, so an empty one in the middle is an empty code.\n"
    "                      Or one column Diagnosis with the codes separated by ';'.\n"
    "           any other  a single-valued episode field (PROCODET, Age, SEX, ...);\n"
    "                      an empty cell leaves the field out. Columns with an\n"
    "                      empty name are ignored.\n"
    "         Every column the mode does not read is reported at the start, with\n"
    "         the name it was likely meant to be (AGE: Age, Diag1: Diagnosis_1).\n"
    "         Spaces around every cell are dropped and the fields the schema\n"
    "         marks \"uppercase\" (Diagnosis, Procedure) are upper-cased; the\n"
    "         summary counts the values changed (--as-written sends them as\n"
    "         they stand). Nothing else is changed. Quoting as RFC 4180; CRLF\n"
    "         or LF line ends; a UTF-8 byte order mark is skipped; blank lines\n"
    "         are skipped.\n"
    "\n"
    "Output formats (--output-format, else OUTPUT's extension as above, else\n"
    "the input's format):\n"
    "  jsonl  The plug-in's response for each spell, one per line (CSV input: a\n"
    "         row that cannot be read gets an INPUT error line of its own after\n"
    "         its spell's response).\n"
    "  csv    One row per episode, LF line ends, with the columns\n"
    "           SpellId, Id, Spell.Success, Spell.<each spell output of the mode>,\n"
    "           Success, <each episode output of the mode>, Errors\n"
    "         (APC: Spell.DominantNpoc, Spell.DominantServiceLine, DominantNpoc,\n"
    "         DominantServiceLine, ServiceLine; NAC: DominantNpoc,\n"
    "         DominantServiceLine; from JSON Lines the columns of every mode),\n"
    "         taken from the plug-in's schema, then the columns of --keep.\n"
    "         Lists are joined with ';'. Errors holds the spell's errors, then\n"
    "         the episode's, each as \"Field: Message [Value] (Index)\" (the\n"
    "         bracketed parts when not empty), joined with \" | \". A CSV row that\n"
    "         cannot be read (wrong number of cells, a stray or unclosed quote)\n"
    "         is not grouped: its output row has Success false and\n"
    "         \"INPUT: line N: what was wrong\" in Errors, and the other rows of\n"
    "         its spell say that the spell was grouped without it.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE    where the output goes (default: standard output)\n"
    "  --format FORMAT      the input's format: jsonl or csv\n"
    "  --output-format FMT  the output's format: jsonl or csv\n"
    "  --mode MODE          CSV only: the grouping mode, APC (default) or NAC, in\n"
    "                       any case\n"
    "  --delimiter C        CSV only: the separator, one of , ; | or tab\n"
    "  --strict-columns     CSV only: a column the mode does not read (and that is\n"
    "                       not kept) is an error instead of a warning\n"
    "  --keep COL,...       CSV in and out: carry these input columns, unchanged,\n"
    "                       into the output after its own columns (a name the\n"
    "                       output has already is shown as Input.NAME)\n"
    "  --keep-all           the same for every input column\n"
    "  --as-written         CSV only: send every cell exactly as it stands\n"
    "  -j, --threads N      worker threads (default: every core)\n"
    "  -q, --quiet          no progress line and no summary on standard error\n"
    "  --progress           a progress line even when standard error is not a\n"
    "                       terminal (by default only on a terminal)\n"
    "  --summary FILE       also write the summary as JSON to FILE\n"
    "  --report FILE.html   also write a report of the run: one HTML file that\n"
    "                       opens anywhere (nothing in it comes from the network),\n"
    "                       with charts of the programmes of care, service lines\n"
    "                       and errors, their numbers in sortable tables, and the\n"
    "                       first records of the most frequent errors\n"
    "  --compare FILE       with --report: an earlier run's --summary FILE; the\n"
    "                       report shows the change in each count and share\n"
    ZEB_TABLE_OPTIONS_HELP
    "\n"
    "At the end a summary goes to standard error: spells and episodes read,\n"
    "grouped (Success true) and failed, grouped episodes without a service\n"
    "line, values trimmed or upper-cased, spells whose rows were not\n"
    "consecutive, the most frequent errors, and the counts of DominantNpoc (of\n"
    "the spell for APC, of the episode for NAC).\n"
    "\n"
    "OUTPUT, the --summary FILE and the --report FILE are written under a\n"
    "temporary name beside them and put in place when the run completes, so an\n"
    "earlier file of that name is kept until then; all must be writable before\n"
    "the run starts. The report is drawn from the summary's numbers.\n"
    "Ctrl-C or SIGTERM stops reading, finishes the batches being grouped and\n"
    "keeps what was written as OUTPUT.partial (and FILE.partial), names the last\n"
    "input line written, and prints the summary marked INTERRUPTED; a second\n"
    "Ctrl-C ends zeb at once.\n"
    "\n"
    "Exit status: 0 the run completed (whatever the records held); 1 the\n"
    "plug-in or the tables could not be loaded; 2 usage error, an input or\n"
    "output that cannot be opened, or a CSV header that cannot be read (a\n"
    "column named twice, a list given both ways, one column where the line\n"
    "plainly holds others, a column not read with --strict-columns); 3\n"
    "reading the input or writing the output failed part way through (what was\n"
    "written is kept as OUTPUT.partial); 130 (Ctrl-C) or 143 (SIGTERM): stopped\n"
    "by that signal, as above.\n"
    "\n"
    "Examples:\n"
    "  zeb group data/sample/spells.jsonl -o out.jsonl\n"
    "  zeb group episodes.csv --mode APC -o grouped.csv --tables /data/tables \\\n"
    "      --key-file ~/.zeb/key --summary summary.json --keep PatientNo,Ward\n"
    "  psql -c \"COPY (SELECT ...) TO STDOUT WITH CSV HEADER\" | zeb group -o grouped.csv\n";

std::string FormatOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "jsonl" || extension == "json" || extension == "ndjson") return "jsonl";
  if (extension == "csv") return "csv";
  return "";
}

bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a file path leads: the path with its links and its folder's links
// resolved, so that "out.csv" and "./out.csv" are one file before either
// exists. Empty for what is not a plain file to be put in place (a device,
// a pipe), which may well be named twice.
std::string PlacedAt(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return "";
  std::error_code error;
  const std::filesystem::path placed = std::filesystem::weakly_canonical(path, error);
  return error ? path : placed.string();
}

// The first of the files zeb writes (OUTPUT, --summary, --report) that is
// the input or another of them, as "--summary FILE is the output": each is
// put in place at the end, and one would replace the other.
std::string OutputNamedTwice(int inputFd, bool fromFile,
                             const std::vector<std::pair<std::string, std::string>>& outputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    const auto& [what, path] = outputs[i];
    if (fromFile && SameFile(inputFd, path)) return what + " " + path + " is the input";
    const std::string placed = PlacedAt(path);
    if (placed.empty()) continue;
    for (size_t j = 0; j < i; ++j) {
      if (PlacedAt(outputs[j].second) == placed) return what + " " + path + " is " + outputs[j].first + " too";
    }
  }
  return "";
}

std::string NpocLabel(const SchemaInfo& schema, const std::string& csvMode) {
  std::string label;
  for (const SchemaMode& mode : schema.modes) {
    if (!csvMode.empty() && mode.name != csvMode) continue;
    const NpocLevel level = NpocLevelOf(mode);
    if (level == NpocLevel::None) continue;
    if (!label.empty()) label += ", ";
    label += level == NpocLevel::Spell ? "of the spells" : "of the episodes";
    if (csvMode.empty()) label += " (" + mode.name + ")";
  }
  return label;
}

// The input's first bytes tell JSON Lines from CSV: a request starts with
// '{' (or '[' for a text the plug-in then refuses), a header with a name.
std::string SniffFormat(const std::string& start) {
  size_t i = start.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < start.size() && std::isspace(static_cast<unsigned char>(start[i]))) ++i;
  if (i < start.size() && (start[i] == '{' || start[i] == '[')) return "jsonl";
  return "csv";
}

bool ParseDelimiter(const std::string& text, char* delimiter) {
  if (text == "tab" || text == "\\t" || text == "\t") {
    *delimiter = '\t';
    return true;
  }
  if (text.size() == 1 && std::string(",;|").find(text[0]) != std::string::npos) {
    *delimiter = text[0];
    return true;
  }
  return false;
}


std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// The checks and warnings once the CSV header is read.
Status CheckHeader(const RowMapping& mapping, bool strict, const WarningAudience& to, RunInfo* info) {
  for (const ColumnNote& note : mapping.unread()) info->unreadColumns.push_back(ShownColumn(note));
  if (const std::string refused = StrictColumnsError(mapping); strict && !refused.empty()) {
    return Status::Error(refused);
  }
  if (const std::string unread = UnreadColumnsWarning(mapping, to); !unread.empty()) PrintError(kName, unread);
  if (const std::string better = BetterModeWarning(mapping, to); !better.empty()) {
    PrintError(kName, "warning: " + better);
  }
  return Status();
}

int RunGroup(const std::vector<std::string>& args) {
  std::vector<OptionSpec> forms = {
      {"output", 'o', true},  {"format", 0, true},     {"output-format", 0, true}, {"mode", 0, true},
      {"threads", 'j', true}, {"quiet", 'q', false},   {"progress", 0, false},     {"summary", 0, true},
      {"delimiter", 0, true}, {"strict-columns", 0, false}, {"keep", 0, true},     {"keep-all", 0, false},
      {"as-written", 0, false}, {"report", 0, true},  {"compare", 0, true},
  };
  for (const OptionSpec& option : TableOptionSpecs()) forms.push_back(option);
  ParsedArgs parsed;
  if (const Status read = ParseArgs(args, forms, &parsed); !read.ok()) {
    return UsageError(kName, read.message());
  }
  if (parsed.positionals().size() > 1) return UsageError(kName, "give one input at most");

  const std::string input = parsed.positionals().empty() ? "-" : parsed.positionals().front();
  std::string format = parsed.Value("format").value_or("");
  if (!format.empty() && format != "jsonl" && format != "csv") {
    return UsageError(kName, "--format must be jsonl or csv");
  }
  if (format.empty() && input != "-") {
    format = FormatOf(input);
    if (format.empty()) {
      return UsageError(kName, "cannot tell the format of " + input + " from its name: give --format jsonl or csv");
    }
  }
  const std::optional<std::string> outputPath = parsed.Value("output");
  const bool toFile = outputPath && *outputPath != "-";
  std::string outputFormat = parsed.Value("output-format").value_or("");
  if (!outputFormat.empty() && outputFormat != "jsonl" && outputFormat != "csv") {
    return UsageError(kName, "--output-format must be jsonl or csv");
  }
  if (outputFormat.empty() && toFile) outputFormat = FormatOf(*outputPath);

  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (std::optional<std::string> value = parsed.Value("threads")) {
    char* end = nullptr;
    const long n = std::strtol(value->c_str(), &end, 10);
    if (value->empty() || *end != '\0' || n < 1 || n > 1024) {
      return UsageError(kName, "-j needs a number of threads from 1 to 1024");
    }
    threads = static_cast<int>(n);
  }
  const bool quiet = parsed.Has("quiet");
  char delimiter = 0;
  if (std::optional<std::string> value = parsed.Value("delimiter")) {
    if (!ParseDelimiter(*value, &delimiter)) return UsageError(kName, "--delimiter must be , ; | or tab");
  }

  // The input first: a typing error should not wait for the tables.
  int inputFd = 0;
  if (input == "-") {
    if (parsed.positionals().empty() && isatty(0)) {
      return UsageError(kName, "no input: give a file, or - to read standard input");
    }
  } else {
    inputFd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0) {
      PrintError(kName, "cannot open " + input + ": " + std::strerror(errno));
      return kExitUsage;
    }
  }
  uint64_t inputSize = 0;
  struct stat info;
  const bool statted = fstat(inputFd, &info) == 0;
  if (statted && S_ISREG(info.st_mode)) inputSize = static_cast<uint64_t>(info.st_size);
  if (statted && input != "-" && S_ISDIR(info.st_mode)) {
    PrintError(kName, "cannot open " + input + ": it is a directory");
    return kExitUsage;
  }
  std::vector<std::pair<std::string, std::string>> outputs;
  if (toFile) outputs.emplace_back("the output", *outputPath);
  for (const char* option : {"summary", "report"}) {
    if (std::optional<std::string> path = parsed.Value(option)) outputs.emplace_back(std::string("--") + option, *path);
  }
  if (const std::string twice = OutputNamedTwice(inputFd, input != "-", outputs); !twice.empty()) {
    return UsageError(kName, twice);
  }
  FdSource fdSource(inputFd);
  ReplaySource source(fdSource);
  if (format.empty()) format = SniffFormat(source.Peek(1 << 16));
  if (outputFormat.empty()) outputFormat = format;

  const bool csv = format == "csv";
  std::optional<std::string> mode = parsed.Value("mode");
  const char* csvOnly[] = {"mode", "delimiter", "strict-columns", "keep", "keep-all", "as-written"};
  for (const char* option : csvOnly) {
    if (parsed.Has(option) && !csv) {
      return UsageError(kName, std::string("--") + option +
                                   " is for CSV input; each JSON Lines request names its mode in \"Group\" and is "
                                   "sent as it stands");
    }
  }
  if ((parsed.Has("keep") || parsed.Has("keep-all")) && outputFormat != "csv") {
    return UsageError(kName, "--keep and --keep-all need CSV output (-o FILE.csv or --output-format csv)");
  }
  if (csv && delimiter == 0) delimiter = DetectCsvDelimiter(source.Peek(1 << 16));

  // Every output is created (under a temporary name) before the tables load,
  // so that a path that cannot be written is found at once; the first stop
  // signal from here on ends the run cleanly.
  InstallStopHandlers();
  PendingFile outputFile;
  if (const Status created = toFile ? outputFile.Create(*outputPath) : Status(); !created.ok()) {
    PrintError(kName, created.message());
    return kExitUsage;
  }
  const std::optional<std::string> summaryPath = parsed.Value("summary");
  PendingFile summaryFile;
  if (const Status created = summaryPath ? summaryFile.Create(*summaryPath) : Status(); !created.ok()) {
    PrintError(kName, created.message());
    return kExitUsage;
  }

  const std::optional<std::string> reportPath = parsed.Value("report");
  std::optional<std::string> previousSummary;
  if (std::optional<std::string> comparePath = parsed.Value("compare")) {
    if (!reportPath) return UsageError(kName, "--compare needs --report FILE.html to show the change in");
    std::string text;
    if (!ReadWholeFile(*comparePath, &text)) return UsageError(kName, "cannot read the earlier summary " + *comparePath);
    if (const Status read = LooksLikeSummary(text); !read.ok()) {
      return UsageError(kName, *comparePath + ": " + read.message());
    }
    previousSummary = std::move(text);
  }
  PendingFile reportFile;
  if (const Status created = reportPath ? reportFile.Create(*reportPath) : Status(); !created.ok()) {
    PrintError(kName, created.message());
    return kExitUsage;
  }

  std::unique_ptr<LoadedPlugin> plugin;
  TableChoice tables;
  if (int status = LoadAndPrepare(kName, parsed, &plugin, &tables); status != kExitOk) return status;
  SchemaInfo schema;
  if (const Status read = ParseSchema(plugin->Schema(), &schema); !read.ok()) {
    PrintError(kName, read.message());
    return kExitTables;
  }
  if (StopSignal() != 0) {
    outputFile.Discard();
    summaryFile.Discard();
    reportFile.Discard();
    ExitForStopSignal();
  }
  std::string modeName;
  if (csv) {
    const SchemaMode* found = schema.Find(mode.value_or("APC"));
    if (found == nullptr) {
      return UsageError(kName, "--mode " + *mode + " is not a mode of the plug-in (its modes: " + schema.ModeNames() + ")");
    }
    modeName = found->name;
  }

  OutputSink sink;
  if (toFile) sink.UseFd(outputFile.fd(), *outputPath);

  RunInfo runInfo;
  runInfo.input = input;
  runInfo.format = format;
  runInfo.outputFormat = outputFormat;
  runInfo.mode = modeName;
  runInfo.npocLabel = NpocLabel(schema, runInfo.mode);
  runInfo.threads = threads;
  runInfo.hostVersion = HostVersion();
  runInfo.hostPackage = PackageDescription();
  runInfo.pluginName = plugin->CS_PluginName();
  runInfo.pluginVersion = std::to_string(plugin->CS_VersionMjr()) + "." + std::to_string(plugin->CS_VersionMnr());
  runInfo.tablesDirectory = tables.directory;
  runInfo.tablesBundled = tables.bundled;
  runInfo.tablesFingerprint = TablesFingerprint(tables.directory);

  const bool showProgress = parsed.Has("progress") || (!quiet && isatty(2));
  ProgressLine progress(showProgress, inputSize, "spells");
  GroupRun run;
  run.plugin = plugin.get();
  run.schema = &schema;
  run.threads = threads;
  run.csvOutput = outputFormat == "csv";
  run.delimiter = delimiter;
  run.rows.mode = modeName;
  run.rows.asWritten = parsed.Has("as-written");
  run.rows.keepAll = parsed.Has("keep-all");
  if (std::optional<std::string> keep = parsed.Value("keep")) run.rows.keep = SplitList(*keep);
  const bool strict = parsed.Has("strict-columns");
  run.onHeader = [&](const RowMapping& mapping) {
    return CheckHeader(mapping, strict, WarningAudience::Group(input), &runInfo);
  };
  RunStats stats;
  RunOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  const bool completed = csv ? RunCsv(run, source, sink, progress, &stats, &outcome)
                             : RunJsonLines(run, source, sink, progress, &stats, &outcome);
  progress.Finish();
  if (!outcome.usageError.empty()) {
    return UsageError(kName, WarningAudience::Group(input).input + ": " + outcome.usageError);
  }
  if (inputFd != 0) close(inputFd);
  const bool writeOk = !sink.failed();

  runInfo.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  runInfo.interrupted = outcome.interrupted;
  runInfo.lastLine = outcome.lastLine;
  if (!quiet) std::fputs(FormatSummaryText(stats, runInfo).c_str(), stderr);
  if (const std::string order = SpellOrderWarning(stats, WarningAudience::Group(input)); !order.empty()) {
    PrintError(kName, "warning: " + order);
  }

  int status = kExitOk;
  const bool whole = completed && writeOk;
  std::string kept;
  if (toFile) {
    if (whole) {
      if (const Status committed = outputFile.Commit(); !committed.ok()) {
        PrintError(kName, committed.message());
        status = kExitIo;
      }
    } else if (const Status partial = outputFile.KeepPartial(&kept); !partial.ok()) {
      PrintError(kName, partial.message());
    } else if (outputFile.direct()) {
      // A device or a pipe holds what it was given; there is no file to keep.
      PrintError(kName, std::string(outcome.interrupted ? "interrupted" : "stopped") + ": the output " +
                            (outcome.lastLine > 0 ? "stops after input line " + std::to_string(outcome.lastLine)
                                                  : "holds no record"));
    } else {
      PrintError(kName, std::string(outcome.interrupted ? "interrupted" : "stopped") + ": the output written so far" +
                            (outcome.lastLine > 0 ? ", through input line " + std::to_string(outcome.lastLine) + "," : "") +
                            " is kept as " + kept);
    }
  } else if (outcome.interrupted) {
    PrintError(kName, "interrupted: the output stops after input line " + std::to_string(outcome.lastLine));
  }
  const std::string json = summaryPath || reportPath ? FormatSummaryJson(stats, runInfo) : std::string();
  // The report and the summary: written, then put in place, or kept as
  // FILE.partial after a run that did not complete.
  auto place = [&](const char* what, PendingFile& file, const std::string& path, const Status& drawn,
                   const std::string& text) {
    OutputSink out;
    out.UseFd(file.fd(), path);
    const bool written = drawn.ok() && out.Write(text);
    const Status placed = !drawn.ok() ? drawn
                          : !written  ? Status::Error("not written")
                          : whole     ? file.Commit()
                                      : file.KeepPartial(&kept);
    if (placed.ok()) {
      if (!whole) PrintError(kName, std::string("the ") + what + " of the run so far is kept as " + kept);
      return;
    }
    PrintError(kName, std::string("cannot write the ") + what + " " + path +
                          (!drawn.ok() || written ? ": " + placed.message() : ""));
    status = kExitIo;
  };
  if (reportPath) {
    std::string html;
    const Status drawn = FormatReportHtml(json, previousSummary ? &*previousSummary : nullptr, &html);
    place("report", reportFile, *reportPath, drawn, html);
  }
  if (summaryPath) place("summary", summaryFile, *summaryPath, Status(), json);
  if (outcome.interrupted) ExitForStopSignal();
  if (!outcome.readError.empty()) {
    PrintError(kName, "reading " + input + " failed: " + outcome.readError + " (the records before it were grouped)");
    status = kExitIo;
  }
  if (!writeOk) {
    PrintError(kName, "writing " + sink.name() + " failed: " + sink.failure());
    status = kExitIo;
  }
  return status;
}

}  // namespace

const Command kGroupCommand = {kName, "Groups a file of spells (JSON Lines or CSV)", kHelp, RunGroup};

}  // namespace zeb
