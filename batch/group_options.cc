#include "batch/group_options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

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

}  // namespace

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
      {"columns", 0, true},       {"input-name", 0, true},
  };
  for (const OptionSpec& option : TableOptionSpecs()) forms.push_back(option);
  ParsedArgs parsed;
  if (Status read = ParseArgs(args, forms, &parsed); !read.ok()) return read;
  if (parsed.positionals().size() > 1) return Status::Usage("give one input at most");

  GroupOptions& o = *options;
  o.inputNamed = !parsed.positionals().empty();
  if (o.inputNamed) o.input = parsed.positionals().front();
  o.format = parsed.Value("format").value_or("");
  if (!o.format.empty() && !IsFormat(o.format))
    return Status::Usage("--format must be jsonl or csv");
  if (o.format.empty() && o.input != "-") {
    o.format = FormatOf(o.input);
    if (o.format.empty()) {
      return Status::Usage("cannot tell the format of " + o.input +
                           " from its name: give --format jsonl or csv");
    }
  }
  o.output = parsed.Value("output");
  o.outputFormat = parsed.Value("output-format").value_or("");
  if (!o.outputFormat.empty() && !IsFormat(o.outputFormat)) {
    return Status::Usage("--output-format must be jsonl or csv");
  }
  if (o.outputFormat.empty() && o.toFile()) o.outputFormat = FormatOf(*o.output);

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
  o.inputName = parsed.Value("input-name").value_or("");
  o.tables = TableOptions::From(parsed);
  return Status();
}

}  // namespace zeb
