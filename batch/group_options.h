// zeb group's command line read into options, before anything is opened:
// what can be refused from the words alone is refused here. What depends on
// the input (its format when neither --format nor its name tells, whether
// the CSV-only options fit it) is checked by the run.
#ifndef ZEB_BATCH_GROUP_OPTIONS_H_
#define ZEB_BATCH_GROUP_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "client/command_line.h"
#include "client/table_setup.h"
#include "rows/episode_rows.h"

namespace zeb {

struct GroupOptions {
  std::string input = "-";          // the first input; "-": standard input
  std::vector<std::string> inputs;  // every input, in order ("-" when none is named)
  bool inputNamed = false;          // given as an argument ("-" included)
  // "jsonl", "csv", or empty: told from the input's first bytes. The
  // files' names tell it when --format does not; a run reads one format.
  std::string format;
  std::optional<std::string> output;  // -o; "-" is standard output
  std::string outputFormat;           // "jsonl", "csv", "xlsx", or empty: the input's format
  int threads = 1;                    // every core unless -j
  bool quiet = false;
  bool progress = false;  // --progress: a progress line even when standard error is not a terminal
  char delimiter = 0;     // 0: found from the CSV header line
  std::optional<std::string> mode;  // --mode as given
  // CSV input: how rows become requests (rows.mode is set once the plug-in
  // names the mode), and --strict-columns.
  RowOptions rows;
  bool strictColumns = false;
  // The first of the CSV-only options given (without "--"), or empty: JSON
  // Lines input refuses it.
  std::string csvOnlyOption;
  bool keeps = false;  // --keep or --keep-all: CSV output only
  // CSV output: --output-delimiter (0: a comma, or a tab for a .tsv name),
  // --crlf, --bom, and --excel, which sets the three (see ChooseFormats).
  char outputDelimiter = 0;
  bool crlf = false;
  bool bom = false;
  bool excel = false;
  // The first of those given (without "--"), or empty: other output refuses it.
  std::string csvOutputOption;
  std::optional<std::string> summary;
  std::optional<std::string> report;
  std::optional<std::string> compare;
  // --input-name: the name the summary and the report give the input (a
  // file uploaded under another name); the input itself is still opened by
  // its path.
  std::optional<std::string> inputName;
  TableOptions tables;

  bool toFile() const { return output && *output != "-"; }
};

// A usage error for words that cannot be taken.
Status ParseGroupOptions(const std::vector<std::string>& args, GroupOptions* options);

// A path's extension in lower case, without its dot; empty when it has none.
std::string ExtensionOf(const std::string& path);

// --delimiter's value: , ; | or tab (also "\t"); false for anything else.
bool ParseDelimiter(const std::string& text, char* delimiter);

// The column map of --rename FROM=TO, each time given, then the rows of
// --columns FILE.
Status ReadColumnMapOptions(const ParsedArgs& parsed, std::vector<ColumnMapEntry>* entries);

// "jsonl" for .jsonl, .json and .ndjson, "csv" for .csv and .tsv (in any
// case); empty for any other name.
std::string FormatOf(const std::string& path);
// A spreadsheet's own file (.xlsx, .xlsm, .xls, .ods, in any case), and the
// refusal of one as input: what to save it as instead.
bool IsWorkbookName(const std::string& path);
std::string WorkbookInputError(const std::string& input);

// What an output file's name says of its format.
struct OutputName {
  std::string format;   // "csv", "jsonl", "xlsx", or empty: the input's format
  char delimiter = 0;   // a tab for .tsv
  std::string unknown;  // the extension of a format zeb does not write (as given), or empty
};
// .csv and .tsv are CSV (.tsv tab-separated), .jsonl and .ndjson JSON
// Lines, .xlsx a workbook, in any case; the extension of another format
// (.xls, .json, .parquet, .gz, ...) is unknown; any other name (.txt,
// none) takes the input's format.
OutputName OutputNameOf(const std::string& path);

}  // namespace zeb

#endif  // ZEB_BATCH_GROUP_OPTIONS_H_
