// zeb columns: a starting column map for a CSV file, as zeb group would read
// its header.
#include <unistd.h>

#include <string>
#include <utility>

#include "batch/group_command.h"
#include "batch/group_options.h"
#include "client/cli.h"
#include "client/table_setup.h"
#include "platform/platform.h"
#include "rows/csv.h"
#include "rows/episode_rows.h"
#include "rows/input_source.h"

namespace zeb {
namespace {

// Each stage hands its result to the next through an out parameter and returns a Status, and the
// first one that is not ok ends the run. Parsing fills a ColumnsOptions. From that, PrintColumns
// reads the header, loads the plug-in and tables, parses the plug-in's schema and builds a row
// mapping for the header's names. The mapping is then turned into one CSV line per column,
// collected in a string and written in one go at the end.
constexpr const char kName[] = "columns";

const char kHelp[] =
    "Usage: zeb columns FILE.csv [--mode M] [--rename COL=FIELD] [--columns MAP]\n"
    "\n"
    "Prints, as CSV, a starting column map for FILE.csv, read as zeb group reads\n"
    "its header: per column, the column's name, the field it would be read as\n"
    "(blank when the mode does not read it) and the likely intended name of a\n"
    "column not read. Fill in the blanks and give the file to zeb group\n"
    "--columns MAP; --rename and --columns here show a map's effect.\n"
    "\n"
    "Options:\n"
    "  --mode MODE          the grouping mode, APC (default) or NAC, in any case\n"
    "  --delimiter C        the separator, one of , ; | or tab (default: found\n"
    "                       from the header line)\n"
    "  --rename COL=FIELD   read the column COL as FIELD (repeatable)\n"
    "  --columns MAP        a column map, as zeb group takes it\n" ZEB_TABLE_OPTIONS_HELP
    "\n"
    "Exit status: 0 done, 1 the plug-in or the tables could not be loaded,\n"
    "2 usage error (or a file that cannot be opened, or a header that cannot\n"
    "be read), 3 the output could not be written.\n";

// The header line needs no more than the start of the file.
constexpr size_t kHeaderBytes = 1 << 20;

struct ColumnsOptions {
  std::string input;
  std::string mode = "APC";
  // 0 means not given; ReadHeader then detects the separator from the text.
  char delimiter = 0;
  std::vector<ColumnMapEntry> rename;
  TableOptions tables;
};

Status ParseColumnsOptions(const std::vector<std::string>& args, ColumnsOptions* options) {
  std::vector<OptionSpec> forms = {
      {"mode", 0, true}, {"delimiter", 0, true}, {"rename", 0, true, true}, {"columns", 0, true}};
  for (const OptionSpec& option : TableOptionSpecs()) forms.push_back(option);
  ParsedArgs parsed;
  if (Status read = ParseArgs(args, forms, &parsed); !read.ok()) return read;
  // Exactly one positional argument is accepted: none, or two files, is a usage error.
  if (parsed.positionals().size() != 1) return Status::Usage("give one CSV file");
  options->input = parsed.positionals().front();
  // The mode is kept as typed and not checked here; it goes on to RowOptions.
  options->mode = parsed.Value("mode").value_or("APC");
  if (std::optional<std::string> value = parsed.Value("delimiter")) {
    if (!ParseDelimiter(*value, &options->delimiter))
      return Status::Usage("--delimiter must be , ; | or tab");
  }
  if (Status mapped = ReadColumnMapOptions(parsed, &options->rename); !mapped.ok()) return mapped;
  options->tables = TableOptions::From(parsed);
  return Status();
}

// Appends the first record's cells to header, which stays untouched on failure. At most
// kHeaderBytes of the file are looked at, so a large file costs no more than a small one.
Status ReadHeader(const ColumnsOptions& options, std::vector<std::string>* header) {
  const int fd = platform::OpenForReading(options.input);
  if (fd < 0) return Status::Unopenable("cannot open " + options.input);
  std::string start(kHeaderBytes, '\0');
  size_t have = 0;
  // read may return fewer bytes than asked for, as from a pipe, so one call is not enough to fill
  // the buffer.
  while (have < start.size()) {
    const ssize_t n = read(fd, start.data() + have, start.size() - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  close(fd);
  // Without this cut, the zero bytes the string was filled with would be parsed as text after a
  // short file.
  start.resize(have);
  // UTF-16 with its byte order mark is read as UTF-8, as zeb group reads it
  // (a character cut at the end of what was read is of no header).
  if (Utf16Source::Starts(start)) {
    StringSource raw(start);
    Utf16Source utf16(raw);
    std::string decoded;
    char buffer[1 << 16];
    for (size_t n = 0; (n = utf16.Read(buffer, sizeof buffer)) > 0;) decoded.append(buffer, n);
    // Replaced only once decoding is done, because raw was made over start.
    start = std::move(decoded);
  }
  // This comes after the decoding, so that detection and the CSV reader see the same text.
  const char delimiter = options.delimiter != 0 ? options.delimiter : DetectCsvDelimiter(start);
  StringSource source(start);
  CsvReader reader(source, delimiter);
  CsvRecord record;
  if (!reader.Next(&record)) return Status::Usage(options.input + ": the file has no header row");
  // A record can be returned and still carry an error, so a true result from Next is not enough.
  if (!record.error.empty())
    return Status::Usage(options.input + ": line 1 (the header): " + record.error);
  for (size_t i = 0; i < record.size(); ++i) header->push_back(record[i]);
  return Status();
}

Status PrintColumns(const ColumnsOptions& options) {
  std::vector<std::string> header;
  if (Status read = ReadHeader(options, &header); !read.ok()) return read;
  // Declared before the tables, schema and mapping, so it is destroyed after them.
  std::unique_ptr<LoadedPlugin> plugin;
  TableChoice tables;
  if (Status loaded = LoadAndPrepare(options.tables, &plugin, &tables); !loaded.ok()) return loaded;
  SchemaInfo schema;
  if (Status parsed = ParseSchema(plugin->Schema(), &schema); !parsed.ok()) return parsed;
  RowOptions rows(options.mode);
  rows.rename = options.rename;
  rows.describeOnly = true;
  RowMapping mapping;
  // A failure keeps its message but becomes a usage error that names the input file.
  if (Status built = RowMapping::Build(schema, header, rows, &mapping); !built.ok()) {
    return Status::Usage(options.input + ": " + built.message());
  }
  // Indexed by column, with null for a column that has no note.
  std::vector<const ColumnNote*> notes(header.size(), nullptr);
  for (const ColumnNote& note : mapping.unread()) notes[note.column] = &note;
  std::string text;
  CsvRowWriter out(&text);
  for (const char* name : {"column", "field", "likely"}) out.Cell(name);
  out.EndRow();
  for (size_t column = 0; column < header.size(); ++column) {
    out.Cell(header[column]);
    // A column with an empty name has a blank field even without a note. For the header a,,b with
    // a note on b alone, only the first line gets a field, and only the third can get a
    // suggestion.
    const bool read = !header[column].empty() && notes[column] == nullptr;
    out.Cell(read ? mapping.fields()[column] : std::string());
    out.Cell(notes[column] != nullptr ? notes[column]->suggestion : std::string());
    out.EndRow();
  }
  // Nothing is written before this point, so an earlier failure leaves no partial map on standard
  // output.
  if (!WriteStandardOutput(text)) return Status::Io("cannot write the map");
  return Status();
}

}  // namespace

const Command kColumnsCommand = {kName, "Prints a starting column map for a CSV file", kHelp,
                                 ParseThenRun<ColumnsOptions, ParseColumnsOptions, PrintColumns>};

}  // namespace zeb
