// zeb group: groups a file of spells through the plug-in.
#include "batch/group_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "batch/group_options.h"
#include "batch/group_run.h"
#include "batch/input_files.h"
#include "batch/pending_file.h"
#include "batch/run_report.h"
#include "batch/run_summary.h"
#include "batch/xlsx_output.h"
#include "client/cli.h"
#include "client/interruption.h"
#include "client/program_files.h"
#include "client/service_line_names.h"
#include "client/table_setup.h"
#include "platform/platform.h"
#include "rows/csv.h"
#include "rows/run_warnings.h"

namespace zeb {
namespace {

constexpr const char kName[] = "group";

const char kHelp[] =
    "Usage: zeb group [INPUT|-]... [-o OUTPUT] [OPTIONS]\n"
    "\n"
    "Groups every spell of INPUT (standard input when INPUT is - or missing)\n"
    "and writes the output records, in input order, to OUTPUT (standard output\n"
    "when missing).\n"
    "\n"
    "Several inputs (apr.csv may.csv ..., standard input once among them) are\n"
    "grouped in the order given into one output, all in one format and one\n"
    "mode. Each CSV file's header is read on its own (its column order,\n"
    "separator, names and encoding), and every header is checked before any\n"
    "file is grouped: a file whose columns are another mode's is refused. A\n"
    "spell never spans two files (a SpellId that goes on in the next file is\n"
    "reported as a spell that comes back); --keep columns a file lacks are\n"
    "empty in its rows (said at the start), a column map's columns a file\n"
    "lacks map nothing in it (one map serves files named in different ways),\n"
    "and --keep-all keeps the first file's columns. Messages name a line with\n"
    "its file (\"may.csv line 7\"), the summary adds a table by file, and a\n"
    "file of which no episode was grouped is named at the end.\n"
    "\n"
    "Input formats (--format, else the file extension: .jsonl, .json, .ndjson\n"
    "are JSON Lines, .csv and .tsv are CSV; standard input is looked at: a\n"
    "first character '{' or '[' means JSON Lines, anything else CSV; a\n"
    "workbook, .xlsx or .xls, is refused: save its sheet as CSV):\n"
    "  jsonl  One grouping request per line, in the plug-in's own request format,\n"
    "         sent byte for byte. Blank lines are skipped. A line that is not\n"
    "         JSON is answered in place with\n"
    "           {\"Success\":false,\"Errors\":[{\"Field\":\"INPUT\",\"Message\":\n"
    "            \"line 17: not valid JSON "
    "(...)\",\"Value\":\"\",\"Index\":\"\"}],\"Episodes\":[]}\n"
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
    "         A column whose name is a field's once case, spaces, underscores,\n"
    "         hyphens and a position's leading zeros are set aside (SPELLID,\n"
    "         spell_id; DIAGNOSIS_01) is read as that field when exactly one\n"
    "         matches, and said so at the start; --rename and --columns name\n"
    "         the others. Every column the mode does not read is reported at\n"
    "         the start, with the name it was likely meant to be (Diag1:\n"
    "         Diagnosis_1).\n"
    "         Spaces around every cell are dropped and the fields the schema\n"
    "         marks \"uppercase\" (Diagnosis, Procedure) are upper-cased; the\n"
    "         summary counts the values changed (--as-written sends them as\n"
    "         they stand). Nothing else is changed. Quoting as RFC 4180; CRLF\n"
    "         or LF line ends; a UTF-8 byte order mark is skipped; blank lines\n"
    "         are skipped; a first line sep=C (as Excel writes it) names the\n"
    "         separator; UTF-16 text with a byte order mark is read as UTF-8.\n"
    "\n"
    "Output formats (--output-format, else OUTPUT's extension: .csv and .tsv\n"
    "(tab-separated) are CSV, .jsonl and .ndjson JSON Lines, .xlsx a workbook;\n"
    "the extension of another format (.xls, .json, .parquet, .gz, ...) is\n"
    "refused unless --output-format names the format; other names (.txt, none)\n"
    "and standard output take the input's format):\n"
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
    "         --output-delimiter, --crlf and --bom change the separator, the\n"
    "         line ends and the start; a cell holding the separator is quoted.\n"
    "  xlsx   An Excel workbook (-o FILE.xlsx only): the CSV rows on a sheet\n"
    "         \"Grouped\", every cell text (codes and ids keep their leading\n"
    "         zeros), the header frozen and filtered; the run's summary, a fact a\n"
    "         row, on a sheet \"Summary\"; of several inputs, the table by file\n"
    "         (a row per file) on a sheet \"Files\". A sheet holds 1,048,575\n"
    "         rows: a longer CSV file is refused before the tables load, other\n"
    "         input as soon as its rows pass that, leaving no output. A cell that\n"
    "         is not UTF-8 text, or longer than 32,767 characters, stops the run\n"
    "         as a failed write (exit status 3).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE    where the output goes (default: standard output)\n"
    "  --format FORMAT      the input's format: jsonl or csv\n"
    "  --output-format FMT  the output's format: jsonl, csv or xlsx\n"
    "  --output-delimiter C CSV output: the separator, one of , ; | or tab\n"
    "                       (default: a comma; a tab for a .tsv name)\n"
    "  --crlf               CSV output: CRLF line ends\n"
    "  --bom                CSV output: a UTF-8 byte order mark first\n"
    "  --excel              CSV output as Excel opens it by a double click: --bom,\n"
    "                       --crlf, and semicolons when a CSV input had them,\n"
    "                       else commas; --output-delimiter sets another\n"
    "  --mode MODE          CSV only: the grouping mode, APC (default) or NAC, in\n"
    "                       any case\n"
    "  --delimiter C        CSV only: the separator, one of , ; | or tab\n"
    "  --strict-columns     CSV only: a column the mode does not read (and that is\n"
    "                       not kept), or reads by a name it only matches, is an\n"
    "                       error instead of a warning\n"
    "  --rename COL=FIELD   CSV only: read the column COL as FIELD (repeatable)\n"
    "  --columns FILE       CSV only: a column map, a CSV file of the input's\n"
    "                       column, then the field it holds, per row (zeb columns\n"
    "                       INPUT prints a starting one)\n"
    "  --keep COL,...       CSV in and out: carry these input columns, unchanged,\n"
    "                       into the output after its own columns (a name the\n"
    "                       output has already, in any case, is shown as\n"
    "                       Input.NAME)\n"
    "  --keep-all           the same for every input column\n"
    "  --as-written         CSV only: send every cell exactly as it stands\n"
    "  -j, --threads N      worker threads (default: every core)\n"
    "  -q, --quiet          no progress line and no summary on standard error\n"
    "  --progress           a progress line even when standard error is not a\n"
    "                       terminal (by default only on a terminal)\n"
    "  --summary FILE       also write the summary as JSON to FILE (zeb summary\n"
    "                       merge adds several up, zeb report draws the report\n"
    "                       of one)\n"
    "  --report FILE.html   also write a report of the run: one HTML file that\n"
    "                       opens anywhere (nothing in it comes from the network),\n"
    "                       with charts of the programmes of care, service lines\n"
    "                       and errors, their numbers in sortable tables, and the\n"
    "                       first records of the most frequent errors\n"
    "  --compare FILE       with --report: an earlier run's --summary FILE; the\n"
    "                       report shows the change in each share and count\n"
    "                       first, and warns when the runs differ in mode,\n"
    "                       input format or tables\n"
    "  --input-name NAME    the name the summary and the report give the input\n"
    "                       (a file saved under another name; for several\n"
    "                       inputs, in place of \"12 files\")\n" ZEB_TABLE_OPTIONS_HELP
    "\n"
    "At the end a summary goes to standard error: spells and episodes read,\n"
    "grouped (Success true) and failed, grouped episodes without a service\n"
    "line, values trimmed or upper-cased, spells whose rows were not\n"
    "consecutive, the most frequent errors, and the counts of DominantNpoc (of\n"
    "the spell for APC, of the episode for NAC); for several inputs, a table\n"
    "by file of rows, spells, episodes grouped and failed, and errors.\n"
    "\n"
    "OUTPUT, the --summary FILE and the --report FILE are written under a\n"
    "temporary name beside them and put in place when the run completes, so an\n"
    "earlier file of that name is kept until then; all must be writable before\n"
    "the run starts. The report is drawn from the summary's numbers.\n"
    "Ctrl-C or SIGTERM stops reading, finishes the batches being grouped and\n"
    "keeps what was written as OUTPUT.partial (and FILE.partial), names the last\n"
    "input line written, and prints the summary marked INTERRUPTED; a second\n"
    "Ctrl-C ends zeb at once, removing the temporary files. A run that\n"
    "completes removes a stale OUTPUT.partial of an earlier run, and says so.\n"
    "An interrupted .xlsx run keeps a whole workbook of the rows written as\n"
    "OUTPUT.xlsx.partial (its summary sheet says Interrupted: rename it to open\n"
    "it in Excel).\n"
    "\n"
    "Exit status: 0 the run completed (whatever the records held); 1 the\n"
    "plug-in or the tables could not be loaded; 2 usage error, an input or\n"
    "output that cannot be opened, or a CSV header that cannot be read (a\n"
    "column named twice, a list given both ways, one column where the line\n"
    "plainly holds others, a column not read with --strict-columns); 3\n"
    "reading the input or writing the output failed part way through (what was\n"
    "written is kept as OUTPUT.partial); 4 a CSV run completed but grouped no\n"
    "episode because of its columns (each failed on a field no column is read\n"
    "as); 130 (Ctrl-C) or 143 (SIGTERM): stopped\n"
    "by that signal, as above.\n"
    "\n"
    "Examples:\n"
    "  zeb group data/sample/spells.jsonl -o out.jsonl\n"
    "  zeb group episodes.csv -o grouped.xlsx --keep PatientNo\n"
    "  zeb group episodes.csv -o grouped.csv --excel\n"
    "  zeb group months/*.csv -o year.xlsx --input-name 2024/25\n"
    "  zeb group episodes.csv --mode APC -o grouped.csv --tables /data/tables \\\n"
    "      --key-file ~/.zeb/key --summary summary.json --keep PatientNo,Ward\n"
    "  psql -c \"COPY (SELECT ...) TO STDOUT WITH CSV HEADER\" | zeb group -o grouped.csv\n";

bool SameFile(int fd, const std::string& path) { return platform::SameFile(fd, path); }

// Where a file path leads: the path with its links and its folder's links
// resolved, so that "out.csv" and "./out.csv" are one file before either
// exists. Empty for what is not a plain file to be put in place (a device,
// a pipe), which may well be named twice.
std::string PlacedAt(const std::string& path) {
  platform::FileStatus info;
  if (platform::Stat(path, &info) && info.kind != platform::FileKind::kRegular) return "";
  std::error_code error;
  const std::filesystem::path placed =
      std::filesystem::weakly_canonical(platform::NativePath(path), error);
  return error ? path : platform::PathText(placed);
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
      if (PlacedAt(outputs[j].second) == placed)
        return what + " " + path + " is " + outputs[j].first + " too";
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

// What a run has open, from the inputs to the plug-in, stage by stage.
struct GroupSetup {
  // The inputs, in the order given: files, or standard input.
  std::vector<std::unique_ptr<InputFile>> inputs;
  uint64_t inputSize = 0;  // of them all, when every one's is known; else 0
  // The formats, told from the options or the input.
  std::string format;
  std::string outputFormat;
  CsvStyle csvStyle;  // of CSV output
  bool bom = false;   // CSV output starts with a UTF-8 byte order mark
  // The files written under temporary names (see pending_file.h).
  PendingFile outputFile;
  PendingFile summaryFile;
  PendingFile reportFile;
  std::optional<std::string> previousSummary;  // --compare's text
  // The plug-in, prepared.
  std::unique_ptr<LoadedPlugin> plugin;
  TableChoice tables;
  SchemaInfo schema;
  std::string modeName;  // CSV: the mode as the plug-in names it

  bool csv() const { return format == "csv"; }
  bool several() const { return inputs.size() > 1; }
};

// The inputs first: a typing error should not wait for the tables.
Status OpenInputs(const GroupOptions& options, GroupSetup* setup) {
  if (options.inputs.size() == 1 && options.input == "-" && !options.inputNamed &&
      platform::IsTerminal(0)) {
    return Status::Usage("no input: give a file, or - to read standard input");
  }
  bool sizesKnown = true;
  for (const std::string& path : options.inputs) {
    setup->inputs.push_back(std::make_unique<InputFile>());
    InputFile& input = *setup->inputs.back();
    if (Status opened = input.Open(path); !opened.ok()) return opened;
    sizesKnown = sizesKnown && input.size > 0;
    setup->inputSize += input.size;
  }
  if (!sizesKnown && setup->several()) setup->inputSize = 0;
  std::vector<std::pair<std::string, std::string>> outputs;
  if (options.toFile()) outputs.emplace_back("the output", *options.output);
  if (options.summary) outputs.emplace_back("--summary", *options.summary);
  if (options.report) outputs.emplace_back("--report", *options.report);
  for (const auto& input : setup->inputs) {
    if (const std::string twice = OutputNamedTwice(input->fd, input->path != "-", outputs);
        !twice.empty()) {
      return Status::Usage(twice);
    }
  }
  return Status();
}

// The formats, from the options or else the input's first bytes, and
// whether the options fit them; each CSV input's separator.
Status ChooseFormats(const GroupOptions& options, GroupSetup* setup) {
  setup->format = options.format.empty()
                      ? SniffFormat(setup->inputs.front()->source().Peek(1 << 16))
                      : options.format;
  setup->outputFormat = options.outputFormat.empty() ? setup->format : options.outputFormat;
  if (!options.csvOnlyOption.empty() && !setup->csv()) {
    return Status::Usage(
        "--" + options.csvOnlyOption +
        " is for CSV input; each JSON Lines request names its mode in \"Group\" and is "
        "sent as it stands");
  }
  if (options.keeps && setup->outputFormat != "csv" && setup->outputFormat != "xlsx") {
    return Status::Usage(
        "--keep and --keep-all need CSV output (-o FILE.csv or --output-format csv)");
  }
  if (options.csvOutputOption == "excel" && setup->outputFormat == "xlsx") {
    return Status::Usage(
        "an .xlsx workbook is already for Excel; --excel is for CSV output (-o FILE.csv or "
        "--output-format csv)");
  }
  if (!options.csvOutputOption.empty() && setup->outputFormat != "csv") {
    return Status::Usage("--" + options.csvOutputOption +
                         " is for CSV output (-o FILE.csv or --output-format csv)");
  }
  for (const auto& input : setup->inputs) {
    input->format = setup->format;
    input->delimiter = options.delimiter;
    if (setup->csv() && input->delimiter == 0)
      input->delimiter = DetectCsvDelimiter(input->source().Peek(1 << 16));
  }
  // --excel: what Excel opens as it is, without its import steps: a byte
  // order mark (so that it reads UTF-8), CRLF line ends, and the separator
  // it splits a .csv file at, which is its locale's: semicolons when the CSV
  // input had them (a file saved by Excel in a semicolon locale goes back
  // to it with semicolons; of several files, the first), else commas;
  // --output-delimiter or a .tsv name sets another.
  const bool semicolons = options.excel && setup->csv() && setup->inputs.front()->delimiter == ';';
  setup->csvStyle.delimiter = options.outputDelimiter != 0 ? options.outputDelimiter
                              : semicolons                 ? ';'
                                                           : ',';
  setup->csvStyle.crlf = options.crlf || options.excel;
  setup->bom = options.bom || options.excel;
  return Status();
}

// A CSV file grouped to a workbook is counted first: a run longer than a
// sheet is refused before the tables load. Other input (standard input, a
// pipe, UTF-16, JSON Lines, whose rows are the episodes of its lines) is
// refused when the rows pass the limit, and leaves no output then. The
// rows of several files are counted together, as the one sheet holds them.
Status CheckSheetRows(const GroupOptions& options, const GroupSetup& setup) {
  if (setup.outputFormat != "xlsx" || !setup.csv()) return Status();
  uint64_t left = kSheetRows;
  for (const auto& input : setup.inputs) {
    if (!input->plainFile || input->size == 0 || input->utf16()) continue;
    const int fd = platform::OpenForReading(input->path);
    if (fd < 0) continue;
    const uint64_t rows = CountCsvRows(fd, input->delimiter, left);
    close(fd);
    if (rows > left) {
      return Status::Unopenable(
          (setup.several() ? std::to_string(setup.inputs.size()) + " files" : options.input) +
          ": " + SheetLimitMessage(kSheetRows));
    }
    left -= rows;
  }
  return Status();
}

// Every output is created (under a temporary name) before the tables load,
// so that a path that cannot be written is found at once; and --compare's
// earlier summary is read.
Status CreateOutputs(const GroupOptions& options, GroupSetup* setup) {
  if (options.toFile()) {
    if (Status created = setup->outputFile.Create(*options.output); !created.ok()) return created;
    // A workbook is packed at the end, by seeking in its file.
    if (setup->outputFormat == "xlsx" && setup->outputFile.direct()) {
      return Status::Usage("an .xlsx workbook is written to a file, not to a device or a pipe (" +
                           *options.output + ")");
    }
  }
  if (options.summary) {
    if (Status created = setup->summaryFile.Create(*options.summary); !created.ok()) return created;
  }
  if (options.compare) {
    if (!options.report)
      return Status::Usage("--compare needs --report FILE.html to show the change in");
    std::string text;
    if (!ReadWholeFile(*options.compare, &text)) {
      return Status::Usage("cannot read the earlier summary " + *options.compare);
    }
    if (const Status read = LooksLikeSummary(text); !read.ok()) {
      return Status::Usage(*options.compare + ": " + read.message());
    }
    setup->previousSummary = std::move(text);
  }
  if (options.report) {
    if (Status created = setup->reportFile.Create(*options.report); !created.ok()) return created;
  }
  return Status();
}

// The plug-in loaded and prepared, its schema read, and the CSV mode found
// in it.
Status PreparePlugin(const GroupOptions& options, GroupSetup* setup) {
  if (Status loaded = LoadAndPrepare(options.tables, &setup->plugin, &setup->tables); !loaded.ok())
    return loaded;
  if (const Status read = ParseSchema(setup->plugin->Schema(), &setup->schema); !read.ok()) {
    return Status::Error(read.message());
  }
  // A stop while the tables loaded: nothing is written (the files go with
  // their PendingFile).
  if (StopSignal() != 0) return Status::Interrupted();
  if (setup->csv()) {
    const std::string wanted = options.mode.value_or("APC");
    const SchemaMode* found = setup->schema.Find(wanted);
    if (found == nullptr) {
      return Status::Usage("--mode " + wanted + " is not a mode of the plug-in (its modes: " +
                           setup->schema.ModeNames() + ")");
    }
    setup->modeName = found->name;
  }
  return Status();
}

RunInfo DescribeRun(const GroupOptions& options, const GroupSetup& setup) {
  RunInfo info;
  info.input = options.input;
  if (setup.several()) {
    info.input = std::to_string(setup.inputs.size()) + " files";
    for (const auto& input : setup.inputs) info.inputNames.push_back(input->shown);
  }
  // A name given for the input (the batch page gives the uploaded file's)
  // is the one the summary and the report show.
  if (options.inputName) info.input = *options.inputName;
  info.format = setup.format;
  info.outputFormat = setup.outputFormat;
  info.mode = setup.modeName;
  info.npocLabel = NpocLabel(setup.schema, info.mode);
  info.threads = options.threads;
  info.hostVersion = HostVersion();
  info.hostPackage = PackageDescription();
  info.pluginName = setup.plugin->CS_PluginName();
  info.pluginVersion = std::to_string(setup.plugin->CS_VersionMjr()) + "." +
                       std::to_string(setup.plugin->CS_VersionMnr());
  info.tablesDirectory = setup.tables.directory;
  info.tablesBundled = setup.tables.bundled;
  info.tablesFingerprint = TablesFingerprint(setup.tables.directory);
  return info;
}

// The tables' descriptions of the service lines and output codes the run
// counted.
std::map<std::string, std::string> NamesCounted(const GroupSetup& setup, const RunStats& stats) {
  const std::map<std::string, std::string> names = ReadServiceLineNames(setup.tables.directory);
  std::map<std::string, std::string> counted;
  for (const auto* counts : {&stats.serviceLines, &stats.dominantServiceLines}) {
    for (const auto& [code, count] : *counts) {
      auto it = names.find(code);
      if (it != names.end()) counted.insert(*it);
    }
  }
  return counted;
}

// How the run ended, for what is kept and said at the end.
struct RunEnd {
  RunOutcome outcome;
  bool writeOk = true;
  bool whole() const { return outcome.completed() && writeOk; }
  std::string Stopped() const { return outcome.interrupted ? "interrupted" : "stopped"; }
};

// OUTPUT put in place after a whole run, else kept as OUTPUT.partial, with
// a note of where it stops. An error when it cannot be put in place (shown
// already: notes follow it).
Status PlaceOutput(const GroupOptions& options, const RunEnd& end, const RunInfo& info,
                   PendingFile& file) {
  const int64_t lastLine = end.outcome.lastLine;
  // "input line 9", or "line 9 of may.csv" in a run of several.
  const std::string where = info.lastInputName.empty()
                                ? "input line " + std::to_string(lastLine)
                                : "line " + std::to_string(lastLine) + " of " + info.lastInputName;
  if (!options.toFile()) {
    if (end.outcome.interrupted) {
      PrintMessage(kName, "interrupted: the output stops after " + where);
    }
    return Status();
  }
  if (end.whole()) {
    const Status committed = file.Commit();
    if (!committed.ok()) PrintMessage(kName, committed.message());
    if (!file.removedPartial().empty()) {
      PrintMessage(kName, "removed " + file.removedPartial() +
                              ", which an earlier run that did not complete kept");
    }
    return committed.ok() ? committed : Shown(committed.kind());
  }
  std::string kept;
  if (const Status partial = file.KeepPartial(&kept); !partial.ok()) {
    PrintMessage(kName, partial.message());
  } else if (file.direct()) {
    // A device or a pipe holds what it was given; there is no file to keep.
    PrintMessage(kName, end.Stopped() + ": the output " +
                            (lastLine > 0 ? "stops after " + where : "holds no record"));
  } else {
    PrintMessage(kName, end.Stopped() + ": the output written so far" +
                            (lastLine > 0 ? ", through " + where + "," : "") + " is kept as " +
                            kept);
  }
  return Status();
}

// The report or the summary: written, then put in place, or kept as
// FILE.partial after a run that did not complete. An error when it cannot
// be (shown already: notes follow it).
Status PlaceReport(const char* what, const RunEnd& end, PendingFile& file, const std::string& path,
                   const Status& drawn, const std::string& text) {
  OutputSink out;
  out.UseFd(file.fd(), path);
  const bool written = drawn.ok() && out.Write(text);
  std::string kept;
  const Status placed = !drawn.ok()   ? drawn
                        : !written    ? Status::Io("not written")
                        : end.whole() ? file.Commit()
                                      : file.KeepPartial(&kept);
  if (placed.ok()) {
    if (!end.whole())
      PrintMessage(kName, std::string("the ") + what + " of the run so far is kept as " + kept);
    if (!file.removedPartial().empty()) {
      PrintMessage(kName, "removed " + file.removedPartial() +
                              ", which an earlier run that did not complete kept");
    }
    return Status();
  }
  PrintMessage(kName, std::string("cannot write the ") + what + " " + path +
                          (!drawn.ok() || written ? ": " + placed.message() : ""));
  return Shown(StatusKind::kIo);
}

// A CSV run that grouped no episode, every one of which failed on a field
// that no column is read as: the columns are the cause, whatever the
// values. The error, naming the fields and the way to name the columns.
Status NothingGrouped(const GroupOptions& options, const RunStats& stats, const RunInfo& info) {
  if (info.format != "csv" || stats.episodesRead == 0 || stats.episodesGrouped > 0) return Status();
  std::vector<std::string> missing;
  std::string shownError;
  for (const auto& [error, count] : stats.errors) {
    const size_t colon = error.find(": ");
    if (count < stats.episodesRead || colon == std::string::npos) continue;
    const std::string field = error.substr(0, colon);
    if (field == "INPUT" || info.fieldsRead.count(field)) continue;
    missing.push_back(field);
    if (shownError.empty() || error < shownError) shownError = error;
  }
  if (missing.empty()) return Status();
  std::sort(missing.begin(), missing.end());
  std::string fields;
  for (const std::string& field : missing) fields += (fields.empty() ? "" : ", ") + field;
  std::string unread;
  constexpr size_t kShown = 5;
  for (size_t i = 0; i < info.unreadColumns.size() && i < kShown; ++i) {
    unread += (unread.empty() ? "" : ", ") + info.unreadColumns[i];
  }
  if (info.unreadColumns.size() > kShown)
    unread += " and " + std::to_string(info.unreadColumns.size() - kShown) + " more";
  const std::string input = WarningAudience::Group(info.input).input;
  if (!info.betterMode.empty()) {
    return Status::NothingGrouped("no episode of " + input + " was grouped: every one has \"" +
                                  shownError + "\", and its columns are those of " +
                                  info.betterMode + ": give --mode " + info.betterMode +
                                  " if it holds " + info.betterMode + " activity");
  }
  return Status::NothingGrouped(
      "no episode of " + input + " was grouped: every one has \"" + shownError +
      "\", and no column is read as " + fields +
      (unread.empty() ? "" : " (columns not read: " + unread + ")") +
      ": name the column of each field with --rename COLUMN=FIELD or --columns FILE (zeb columns " +
      (options.input == "-" ? std::string("FILE.csv") : options.input) + " prints a starting map)");
}

// A run of several files that grouped no episode of one of them: that
// file's columns are the likely cause when it lacks a field the other
// files' columns are read as. Said as a warning (the run's status stays
// that of a completed run, for its other files are grouped), naming the
// file, the fields and the way to name its columns.
void WarnOfFilesNothingGrouped(const GroupSetup& setup, const RunStats& stats,
                               const RunInfo& info) {
  if (stats.inputs.size() != setup.inputs.size()) return;
  const SchemaMode* mode = setup.schema.Find(info.mode);
  std::set<std::string> modeFields = {"SpellId", "Id"};
  if (mode != nullptr) {
    for (const SchemaField& field : mode->inputEpisodeFields) modeFields.insert(field.name);
  }
  for (size_t i = 0; i < stats.inputs.size(); ++i) {
    const InputCounts& counts = stats.inputs[i];
    if (counts.episodesGrouped > 0 || counts.episodesFailed == 0) continue;
    const InputFile& input = *setup.inputs[i];
    const std::set<std::string> own = FieldsRead(input.csv.mapping);
    std::string lacking;
    for (const std::string& field : info.fieldsRead) {
      if (modeFields.count(field) && !own.count(field))
        lacking += (lacking.empty() ? "" : ", ") + field;
    }
    std::string text = "warning: no episode of " + input.shown + " was grouped (" +
                       WithThousands(counts.episodesFailed) + " failed)";
    if (lacking.empty()) {
      text += ": the errors are in its rows of the output";
    } else {
      text += ", and none of its columns is read as " + lacking +
              ", as other files' are: name them with --rename COLUMN=FIELD or --columns FILE "
              "(zeb columns " +
              input.path + " prints a starting map)";
    }
    PrintMessage(kName, text);
  }
}

// After the run: the summary on standard error, the output, the report and
// the summary put in place or kept, and what failed. What fails on the way
// is shown as it comes, among the notes on what was kept; the input's and
// the output's failures come last.
Status FinishRun(const GroupOptions& options, GroupSetup& setup, const RunEnd& end,
                 const OutputSink& sink, const RunStats& stats, const RunInfo& info) {
  if (!options.quiet) std::fputs(FormatSummaryText(stats, info).c_str(), stderr);
  if (const std::string order = SpellOrderWarning(stats, WarningAudience::Group(info.input));
      !order.empty()) {
    PrintMessage(kName, "warning: " + order);
  }
  // (A run that grouped nothing for its columns says so in its error.)
  if (info.format == "csv" && !end.outcome.interrupted && NothingGrouped(options, stats, info).ok())
    WarnOfFilesNothingGrouped(setup, stats, info);
  Status ended = PlaceOutput(options, end, info, setup.outputFile);
  const std::string json =
      options.summary || options.report ? FormatSummaryJson(stats, info) : std::string();
  if (options.report) {
    std::string html;
    const Status drawn =
        FormatReportHtml(json, setup.previousSummary ? &*setup.previousSummary : nullptr, &html);
    KeepFirstError(ended,
                   PlaceReport("report", end, setup.reportFile, *options.report, drawn, html));
  }
  if (options.summary) {
    KeepFirstError(
        ended, PlaceReport("summary", end, setup.summaryFile, *options.summary, Status(), json));
  }
  if (end.outcome.interrupted) return Status::Interrupted();
  if (!end.outcome.error.ok()) {
    const std::string read =
        setup.inputs[std::min<size_t>(end.outcome.readInput, setup.inputs.size() - 1)]->path;
    ended = Status::Io("reading " + read + " failed: " + end.outcome.error.message() +
                       " (the records before it were grouped)");
  }
  if (!end.writeOk) {
    if (!ended.message().empty()) PrintMessage(kName, ended.message());
    ended = Status::Io("writing " + sink.name() + " failed: " + sink.failure());
  }
  if (ended.ok()) ended = NothingGrouped(options, stats, info);
  return ended;
}

// The run itself, once everything is open: the inputs grouped through the
// plug-in into the output.
Status GroupInput(const GroupOptions& options, GroupSetup& setup) {
  const bool xlsx = setup.outputFormat == "xlsx";
  std::unique_ptr<OutputSink> output =
      xlsx ? std::make_unique<XlsxOutput>() : std::make_unique<OutputSink>();
  OutputSink& sink = *output;
  if (xlsx) {
    // Written by name into the pending file (a plain file: see CreateOutputs).
    if (Status opened =
            static_cast<XlsxOutput&>(sink).Open(setup.outputFile.path(), *options.output);
        !opened.ok())
      return opened;
  } else if (options.toFile()) {
    sink.UseFd(setup.outputFile.fd(), *options.output, !setup.outputFile.direct());
  }
  if (setup.bom) sink.Write("\xEF\xBB\xBF");
  RunInfo info = DescribeRun(options, setup);

  const bool showProgress = options.progress || (!options.quiet && platform::IsTerminal(2));
  ProgressLine progress(showProgress, setup.inputSize, "spells");
  GroupRun run;
  run.plugin = setup.plugin.get();
  run.schema = &setup.schema;
  run.threads = options.threads;
  run.csvOutput = setup.outputFormat == "csv" || xlsx;
  run.csvStyle = setup.csvStyle;
  run.rows = options.rows;
  run.rows.mode = setup.modeName;
  std::vector<RunInput> inputs;
  uint64_t offset = 0;
  for (const auto& input : setup.inputs) {
    if (setup.several()) run.inputNames.push_back(input->shown);
    inputs.push_back(RunInput{&input->source(), offset});
    input->csv.offset = offset;
    offset += input->size;
  }
  progress.SetInputs(run.inputNames);
  if (setup.csv()) {
    if (Status read = ReadHeaders(run, options.strictColumns, setup.inputs, &info); !read.ok())
      return read;
  }
  RunStats stats;
  RunEnd end;
  const auto start = std::chrono::steady_clock::now();
  info.startedAt = IsoLocalTime(std::time(nullptr));
  end.outcome =
      setup.csv()
          ? RunCsv(
                run, setup.inputs.size(),
                [&](size_t i, CsvInput** input) { return OpenCsvInput(setup.inputs, i, input); },
                setup.inputs.front()->csv.mapping, sink, progress, &stats)
          : RunJsonLines(run, inputs, sink, progress, &stats);
  progress.Finish();
  info.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  info.interrupted = end.outcome.interrupted;
  info.lastLine = end.outcome.lastLine;
  if (setup.several()) info.lastInputName = setup.inputs[end.outcome.lastInput]->shown;
  // The summary sheet of a workbook is the summary too.
  if (options.summary || options.report || xlsx) info.serviceLineNames = NamesCounted(setup, stats);
  if (xlsx) {
    auto& workbook = static_cast<XlsxOutput&>(sink);
    // Refused whole: no output, no .partial, no summary or report (their
    // pending files go with the setup).
    if (workbook.overLimit()) {
      return Status::Unopenable(WarningAudience::Group(info.input).input + ": " + sink.failure());
    }
    // The workbook is packed now, its summary sheet included; interrupted or
    // stopped by a failure, it holds the rows written and is kept as
    // OUTPUT.partial like any output.
    workbook.Finish(FormatSummaryJson(stats, info));
  }
  end.writeOk = !sink.failed();
  return FinishRun(options, setup, end, sink, stats, info);
}

Status RunGroup(const GroupOptions& options) {
  GroupSetup setup;
  if (Status opened = OpenInputs(options, &setup); !opened.ok()) return opened;
  if (Status chosen = ChooseFormats(options, &setup); !chosen.ok()) return chosen;
  if (Status fits = CheckSheetRows(options, setup); !fits.ok()) return fits;
  // The first stop signal from here on ends the run cleanly.
  InstallStopHandlers();
  if (Status created = CreateOutputs(options, &setup); !created.ok()) return created;
  if (Status prepared = PreparePlugin(options, &setup); !prepared.ok()) return prepared;
  return GroupInput(options, setup);
}

}  // namespace

const Command kGroupCommand = {kName, "Groups a file of spells (JSON Lines or CSV)", kHelp,
                               ParseThenRun<GroupOptions, ParseGroupOptions, RunGroup>};

}  // namespace zeb
