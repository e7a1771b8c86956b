// zeb explain: why an episode got, or did not get, its service lines. Loads
// the tables itself into a Processor of the grouping library (with the same
// key setting as the plug-in) and runs the request through the grouping
// code with an observer attached.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/group_options.h"
#include "client/cli.h"
#include "client/schema_info.h"
#include "client/table_setup.h"
#include "platform/platform.h"
#include "plugin/processor.h"
#include "refdata/table_key.h"
#include "rows/csv.h"
#include "rows/input_source.h"
#include "tools/commands.h"
#include "tools/explain/explain_input.h"
#include "tools/explain/explainer.h"
#include "tools/explain/json_report.h"
#include "tools/explain/text_report.h"

namespace zeb {
namespace {

// Turns one invocation into one printed explanation: the whole input is read into memory, the
// tables are loaded into a Processor, one request is cut out of the input, and the trail of its
// run is written as text or JSON. Control runs straight through Explain, and a failing stage ends
// the command with its own exit status. The processor has to be prepared before CSV input can be
// read, because the mode names and columns come from its schema.
constexpr const char* kName = "explain";

const char kHelp[] =
    "Usage: zeb explain [OPTIONS] [INPUT|-]\n"
    "\n"
    "Groups one request and shows why each episode got (or did not get) its\n"
    "service lines: the validation errors, the DGVP choice, every order key of\n"
    "the identification walk with its gates, entries and rule clauses (what each\n"
    "clause looked at and where evaluation stopped), the dominance choices,\n"
    "programmes of care and output codes, and at the end the exact response the\n"
    "plug-in gives for the same request.\n"
    "\n"
    "INPUT (default: standard input) holds one JSON request in the plug-in's\n"
    "format, or JSON Lines from which --spell picks one; with --mode it holds CSV\n"
    "rows in the format of 'zeb group' (one row per episode) of one spell, or of\n"
    "several from which --spell picks one. Its header is read as zeb group\n"
    "reads it: the columns the mode does not read, and the other mode when the\n"
    "columns are its, are named on standard error. The spell's first run of\n"
    "rows is explained; rows with its SpellId that come back after other\n"
    "spells (zeb group groups them as a spell of their own) are noted at the\n"
    "top with their lines (InputRows with --json).\n"
    "\n"
    "Options:\n"
    "  --mode MODE          the input is CSV, grouped in MODE (APC or NAC, in any\n"
    "                       case); a .csv INPUT is CSV grouped as APC without it,\n"
    "                       and so is standard input that does not begin with {\n"
    "                       or [ (as zeb group tells them)\n"
    "  --as-written         CSV: send every cell as it stands (see zeb group)\n"
    "  --rename COL=FIELD   CSV: read the column COL as FIELD (repeatable)\n"
    "  --columns FILE       CSV: a column map, as zeb group takes it\n"
    "  --spell ID           explain the spell (request) whose Id is ID\n"
    "  --only-key KEY       show the walk of order key KEY only\n"
    "  --service-line CODE  why (not) CODE? show each entry that yields CODE (a\n"
    "                       service line, or an output code it maps to) and the\n"
    "                       first clause or gate that failed there\n"
    "  --json               one JSON document instead of text\n"
    "  --tables DIR         the directory of the six enciphered tables;\n"
    "                       default: the bundled sample tables that come with zeb\n"
    "  --key-file FILE      the file holding the 16-byte table key; default: the\n"
    "                       key setting ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE, and\n"
    "                       for the bundled tables without one, their sample key\n"
    "\n"
    "Windows of list positions count from 1; \"1..end\" is an open end.\n"
    "Exit status: 0 explained, 1 the tables could not be loaded, 2 usage error,\n"
    "3 the input could not be read.\n";

// Reads until Read returns 0. That can mean the end or a failure, so the source's failed flag
// decides the result. On false, text still holds what came before the failure; empty input gives
// true and appends nothing.
bool ReadAll(ByteSource& source, std::string* text) {
  char chunk[1 << 16];
  for (;;) {
    const size_t n = source.Read(chunk, sizeof chunk);
    if (n == 0) break;
    text->append(chunk, n);
  }
  return !source.failed();
}

// Asks with a 64 KiB buffer first. A returned length that reaches the buffer size means a second
// call with length + 1 bytes, for example 70001 for a length of 70000.
SchemaInfo SchemaOf(Processor& processor) {
  std::vector<char> buffer(1 << 16);
  int32_t length = processor.GetSchema(buffer.data(), buffer.size());
  if (length > 0 && static_cast<size_t>(length) >= buffer.size()) {
    buffer.assign(static_cast<size_t>(length) + 1, '\0');
    length = processor.GetSchema(buffer.data(), buffer.size());
  }
  // The text is taken up to the first NUL in the buffer; the length only tells whether there is
  // anything to parse.
  SchemaInfo schema;
  // A schema that cannot be read lists no mode.
  if (length > 0) static_cast<void>(ParseSchema(std::string(buffer.data()), &schema));
  return schema;
}

// zeb explain's command line.
struct ExplainCommandOptions {
  std::string input = "-";  // "-": standard input
  ExplainInput request;     // --mode, --spell, --as-written (the schema once prepared)
  ExplainOptions explain;   // --only-key, --service-line
  bool json = false;
  TableOptions tables;
};

Status ParseExplainOptions(const std::vector<std::string>& args, ExplainCommandOptions* options) {
  const std::vector<OptionSpec> forms = {
      {"mode", 0, true},         {"spell", 0, true},       {"only-key", 0, true},
      {"service-line", 0, true}, {"json", 0, false},       {"tables", 0, true},
      {"key-file", 0, true},     {"as-written", 0, false}, {"rename", 0, true, true},
      {"columns", 0, true},
  };
  ParsedArgs parsed;
  if (Status read = ParseArgs(args, forms, &parsed); !read.ok()) return read;
  if (parsed.positionals().size() > 1) return Status::Usage("takes one input");
  if (!parsed.positionals().empty()) options->input = parsed.positionals().front();
  options->request.mode = parsed.Value("mode");
  options->request.spell = parsed.Value("spell");
  options->request.asWritten = parsed.Has("as-written");
  if (Status mapped = ReadColumnMapOptions(parsed, &options->request.rename); !mapped.ok()) {
    return mapped;
  }
  options->request.name = options->input;
  options->explain.onlyKey = parsed.Value("only-key");
  options->explain.serviceLine = parsed.Value("service-line");
  options->json = parsed.Has("json");
  options->tables = TableOptions::From(parsed);
  return Status();
}

// The input, opened before anything is loaded so that a wrong name fails
// fast; UTF-16 with a byte order mark is read as UTF-8, as zeb group reads
// it.
struct OpenedInput {
  int fd = 0;
  std::unique_ptr<FdSource> bytes;
  std::unique_ptr<ReplaySource> undecoded;
  std::unique_ptr<Utf16Source> utf16;
  std::unique_ptr<ReplaySource> source;  // peeked at to tell CSV from JSON
  ~OpenedInput() {
    if (fd != 0) close(fd);
  }
};

Status OpenInput(const std::string& name, OpenedInput* in) {
  if (name != "-") {
    in->fd = platform::OpenForReading(name);
    if (in->fd < 0) {
      in->fd = 0;
      return Status::Usage("cannot open " + name + ": " + std::strerror(errno));
    }
  }
  in->bytes = std::make_unique<FdSource>(in->fd);
  in->source = std::make_unique<ReplaySource>(*in->bytes);
  if (Utf16Source::Starts(in->source->Peek(2))) {
    in->undecoded = std::move(in->source);
    in->utf16 = std::make_unique<Utf16Source>(*in->undecoded);
    in->source = std::make_unique<ReplaySource>(*in->utf16);
  }
  return Status();
}

// The grouping library itself prepared with the chosen tables; its own
// error, as zeb tables check leads with it.
Status PrepareProcessor(const TableOptions& tables, Processor& processor) {
  TableChoice choice;
  if (Status chosen = ChooseTables(tables, &choice); !chosen.ok()) return chosen;
  const Status prepared = processor.PrepareFrom(choice.directory.c_str());
  if (prepared.ok()) return prepared;
  std::string why =
      ReadTableKeySetting()
          ? prepared.ToString()
          : "cannot read the table key from " + choice.keySource +
                " (give it with --key-file FILE, or set ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE)";
  if (const std::string hint = PlainTablesHint(choice.directory, choice.keyOption); !hint.empty()) {
    why += "; " + hint;
  }
  return Status::Error("cannot load the tables in " + choice.directory + ": " + why);
}

// The request to explain, from JSON or CSV input, told apart as zeb group
// tells them; the notes on a CSV header and its rows left out are shown.
Status RequestOf(const ExplainCommandOptions& options, OpenedInput& in, Processor& processor,
                 std::string* request, std::optional<SpellRows>* rows) {
  // The first line is enough to tell CSV, and its separator; a CSV input is
  // read only as far as the spell asked for.
  const std::string& text = in.source->Peek(1 << 16);
  ExplainInput input = options.request;
  // A .csv (or .tsv) file is CSV, grouped as APC unless --mode says
  // otherwise, as zeb group reads it.
  const std::string& name = options.input;
  if (!input.mode && name != "-" && FormatOf(name) == "csv") input.mode = "APC";
  // A workbook's bytes (a zip, or the older compound file) are neither.
  if (text.compare(0, 4, std::string("PK\x03\x04", 4)) == 0 ||
      text.compare(0, 4, "\xD0\xCF\x11\xE0") == 0) {
    return Status::Usage(WorkbookInputError(name == "-" ? "standard input" : name));
  }
  // Standard input is told as zeb group tells it: CSV unless it begins
  // (after a byte order mark and spaces) with '{' or '['.
  if (!input.mode && name == "-") {
    size_t first = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    first = text.find_first_not_of(" \t\r\n", first);
    if (first != std::string::npos && text[first] != '{' && text[first] != '[') input.mode = "APC";
  }
  if (input.mode) {
    input.schema = SchemaOf(processor);
    const SchemaMode* mode = input.schema.Find(*input.mode);
    if (mode == nullptr) return Status::Usage("no mode named '" + *input.mode + "'");
    input.mode = mode->name;
  }
  std::vector<std::string> skipped;
  std::vector<std::string> notes;
  Status found;
  if (input.mode) {
    SpellRows where;
    found = RequestFromCsv(*in.source, DetectCsvDelimiter(text), input, request, &skipped, &notes,
                           &where);
    if (input.spell) *rows = where;
  } else {
    std::string whole;
    ReadAll(*in.source, &whole);
    if (!in.source->failed()) found = RequestFromInput(whole, input, request, &skipped, &notes);
  }
  if (in.source->failed()) return Status::Io("cannot read " + name + ": " + in.source->failure());
  if (!found.ok()) return Status::Usage(name + ": " + found.message());
  for (const std::string& note : notes) PrintMessage(kName, note);
  for (const std::string& row : skipped) {
    PrintMessage(kName, name + ": " + row + " (left out, as zeb group leaves it out)");
  }
  return Status();
}

Status RunExplain(const ExplainCommandOptions& options) {
  OpenedInput in;
  if (Status opened = OpenInput(options.input, &in); !opened.ok()) return opened;
  Processor processor;
  if (Status prepared = PrepareProcessor(options.tables, processor); !prepared.ok())
    return prepared;
  std::string request;
  std::optional<SpellRows> rows;
  if (Status found = RequestOf(options, in, processor, &request, &rows); !found.ok()) return found;

  SpellTrail trail;
  ExplainRequest(processor, request, options.explain, &trail);
  trail.rows = rows;
  const std::string report = options.json ? JsonReport(trail) : TextReport(trail);
  if (!WriteStandardOutput(report)) return Status::Io("cannot write the explanation");
  return Status();
}

}  // namespace

const Command kExplainCommand = {
    kName,
    "Shows why episodes got, or did not get, their service lines",
    kHelp,
    ParseThenRun<ExplainCommandOptions, ParseExplainOptions, RunExplain>,
};

}  // namespace zeb
