#include "batch/group_options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "batch/xlsx_output.h"
#include "client/cli.h"
#include "client/command_line.h"

namespace zeb {
namespace {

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

bool IsFormat(const std::string& format) { return format == "jsonl" || format == "csv"; }

// -o FILE and --output-format: the format, from the name when not given,
// and the separator a .tsv name sets. A name of another format is refused
// before anything is opened, rather than written as one zeb does write.
Status ChooseOutputFormat(const ParsedArgs& parsed, GroupOptions* options) {
  GroupOptions& o = *options;
  o.outputFormat = parsed.Value("output-format").value_or("");
  if (!o.outputFormat.empty() && !IsFormat(o.outputFormat) && o.outputFormat != "xlsx") {
    return Status::Usage("--output-format must be jsonl, csv or xlsx");
  }
  if (o.toFile()) {
    const OutputName name = OutputNameOf(*o.output);
    // --output-format names the format of any other name (a pipe's, say).
    if (!name.unknown.empty() && o.outputFormat.empty()) {
      return Status::Usage("-o " + *o.output + ": zeb does not write ." + name.unknown +
                           " files; it writes CSV (.csv, .tsv), JSON Lines (.jsonl, .ndjson) and "
                           "Excel workbooks (.xlsx), and other names (.txt, none) in the input's "
                           "format (--output-format names the format of any name)");
    }
    if (!name.format.empty() && !o.outputFormat.empty() && name.format != o.outputFormat) {
      return Status::Usage("-o " + *o.output + " names " + name.format +
                           " output, but --output-format is " + o.outputFormat);
    }
    if (o.outputFormat.empty()) o.outputFormat = name.format;
    if (o.outputDelimiter == 0) o.outputDelimiter = name.delimiter;
  }
  if (o.outputFormat == "xlsx") {
    if (!o.toFile())
      return Status::Usage("an .xlsx workbook is written to a file: give -o FILE.xlsx");
    if (Status supported = XlsxSupported(); !supported.ok()) return supported;
  }
  return Status();
}

}  // namespace

// A path's extension in lower case, without its dot; empty when it has none.
std::string ExtensionOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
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

// --rename FROM=TO, each time given, then the rows of --columns FILE.
Status ReadColumnMapOptions(const ParsedArgs& parsed, std::vector<ColumnMapEntry>* entries) {
  for (const std::string& rename : parsed.All("rename")) {
    if (Status read = ParseRename(rename, "--rename " + rename, entries); !read.ok()) return read;
  }
  if (std::optional<std::string> path = parsed.Value("columns")) {
    std::string text;
    if (!ReadWholeFile(*path, &text)) return Status::Unopenable("--columns: cannot read " + *path);
    if (Status read = ParseColumnMap(text, *path, entries); !read.ok()) return read;
  }
  return Status();
}

bool IsWorkbookName(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "xlsx" || extension == "xlsm" || extension == "xls" || extension == "ods";
}

std::string WorkbookInputError(const std::string& input) {
  return input +
         " is a workbook, which zeb does not read: save its sheet as CSV (in Excel: Save As, "
         "\"CSV UTF-8\") and group that file";
}

std::string FormatOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "jsonl" || extension == "json" || extension == "ndjson") return "jsonl";
  // Tab-separated text is CSV whose separator the header shows (zeb writes
  // .tsv, and reads it back).
  if (extension == "csv" || extension == "tsv") return "csv";
  return "";
}

OutputName OutputNameOf(const std::string& path) {
  const std::string extension = ExtensionOf(path);
  OutputName name;
  if (extension == "csv") {
    name.format = "csv";
  } else if (extension == "tsv") {
    name.format = "csv";
    name.delimiter = '\t';
  } else if (extension == "jsonl" || extension == "ndjson") {
    name.format = "jsonl";
  } else if (extension == "xlsx") {
    name.format = "xlsx";
  } else {
    // The extensions of formats people take an output for (a workbook, a
    // JSON document, a columnar file, a compressed one): a name that says
    // one is refused rather than filled with CSV. Others (.txt, .out, .dat)
    // are names, not formats, and take the input's format.
    static const char* const kOtherFormats[] = {
        "xls", "xlsm",     "xlsb",  "ods",     "numbers", "json",   "xml",    "html", "htm",
        "pdf", "parquet",  "arrow", "feather", "avro",    "orc",    "sqlite", "db",   "dta",
        "sav", "sas7bdat", "rds",   "rdata",   "pkl",     "pickle", "h5",     "hdf5", "gz",
        "bz2", "xz",       "zst",   "zip",     "7z",      "doc",    "docx"};
    for (const char* other : kOtherFormats) {
      if (extension == other) name.unknown = path.substr(path.rfind('.') + 1);
    }
  }
  return name;
}

Status ParseGroupOptions(const std::vector<std::string>& args, GroupOptions* options) {
  std::vector<OptionSpec> forms = {
      {"output", 'o', true},      {"format", 0, true},
      {"output-format", 0, true}, {"mode", 0, true},
      {"threads", 'j', true},     {"quiet", 'q', false},
      {"progress", 0, false},     {"summary", 0, true},
      {"delimiter", 0, true},     {"strict-columns", 0, false},
      {"keep", 0, true},          {"keep-all", 0, false},
      {"as-written", 0, false},   {"report", 0, true},
      {"compare", 0, true},       {"rename", 0, true, true},
      {"columns", 0, true},       {"output-delimiter", 0, true},
      {"crlf", 0, false},         {"bom", 0, false},
      {"excel", 0, false},        {"input-name", 0, true},
  };
  for (const OptionSpec& option : TableOptionSpecs()) forms.push_back(option);
  ParsedArgs parsed;
  if (Status read = ParseArgs(args, forms, &parsed); !read.ok()) return read;
  GroupOptions& o = *options;
  o.inputNamed = !parsed.positionals().empty();
  o.inputs = o.inputNamed ? parsed.positionals() : std::vector<std::string>{"-"};
  o.input = o.inputs.front();
  if (std::count(o.inputs.begin(), o.inputs.end(), "-") > 1)
    return Status::Usage("standard input (-) can be given once only");
  o.inputName = parsed.Value("input-name");
  o.format = parsed.Value("format").value_or("");
  if (!o.format.empty() && !IsFormat(o.format))
    return Status::Usage("--format must be jsonl or csv");
  if (o.format.empty()) {
    // Each named file's name tells its format; standard input among them
    // is read in theirs. Files of both formats are not one run's.
    std::string first;
    for (const std::string& input : o.inputs) {
      if (input == "-") continue;
      const std::string format = FormatOf(input);
      if (format.empty() && IsWorkbookName(input)) return Status::Usage(WorkbookInputError(input));
      if (format.empty()) {
        return Status::Usage("cannot tell the format of " + input +
                             " from its name: give --format jsonl or csv");
      }
      if (o.format.empty()) {
        o.format = format;
        first = input;
      } else if (format != o.format) {
        return Status::Usage("one run reads one format: " + first + " is " +
                             (o.format == "csv" ? "CSV" : "JSON Lines") + " and " + input + " is " +
                             (format == "csv" ? "CSV" : "JSON Lines") +
                             "; group them in runs of their own");
      }
    }
  }
  o.output = parsed.Value("output");
  if (std::optional<std::string> value = parsed.Value("output-delimiter")) {
    if (!ParseDelimiter(*value, &o.outputDelimiter))
      return Status::Usage("--output-delimiter must be , ; | or tab");
  }
  o.crlf = parsed.Has("crlf");
  o.bom = parsed.Has("bom");
  o.excel = parsed.Has("excel");
  for (const char* option : {"output-delimiter", "crlf", "bom", "excel"}) {
    if (parsed.Has(option) && o.csvOutputOption.empty()) o.csvOutputOption = option;
  }
  if (Status chosen = ChooseOutputFormat(parsed, &o); !chosen.ok()) return chosen;

  o.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (std::optional<std::string> value = parsed.Value("threads")) {
    char* end = nullptr;
    const long n = std::strtol(value->c_str(), &end, 10);
    if (value->empty() || *end != '\0' || n < 1 || n > 1024) {
      return Status::Usage("-j needs a number of threads from 1 to 1024");
    }
    o.threads = static_cast<int>(n);
  }
  o.quiet = parsed.Has("quiet");
  o.progress = parsed.Has("progress");
  if (std::optional<std::string> value = parsed.Value("delimiter")) {
    if (!ParseDelimiter(*value, &o.delimiter))
      return Status::Usage("--delimiter must be , ; | or tab");
  }

  o.mode = parsed.Value("mode");
  o.rows.asWritten = parsed.Has("as-written");
  o.rows.keepAll = parsed.Has("keep-all");
  if (std::optional<std::string> keep = parsed.Value("keep")) o.rows.keep = SplitList(*keep);
  o.strictColumns = parsed.Has("strict-columns");
  if (Status mapped = ReadColumnMapOptions(parsed, &o.rows.rename); !mapped.ok()) return mapped;
  for (const char* option : {"mode", "delimiter", "strict-columns", "keep", "keep-all",
                             "as-written", "rename", "columns"}) {
    if (parsed.Has(option) && o.csvOnlyOption.empty()) o.csvOnlyOption = option;
  }
  o.keeps = parsed.Has("keep") || parsed.Has("keep-all");
  o.summary = parsed.Value("summary");
  o.report = parsed.Value("report");
  o.compare = parsed.Value("compare");
  o.tables = TableOptions::From(parsed);
  return Status();
}

}  // namespace zeb
