#include "batch/input_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "batch/group_options.h"
#include "client/cli.h"
#include "platform/platform.h"
#include "rows/csv.h"
#include "rows/run_warnings.h"

namespace zeb {
namespace {

constexpr const char kName[] = "group";

// Appends what is not in *list yet (the columns of several inputs are
// listed once).
void AddUnique(std::vector<std::string>* list, const std::vector<std::string>& items) {
  for (const std::string& item : items) {
    if (std::find(list->begin(), list->end(), item) == list->end()) list->push_back(item);
  }
}

// The checks and warnings once the CSV header is read (the warnings only
// when said is true).
Status CheckHeader(const RowMapping& mapping, bool strict, const WarningAudience& to, RunInfo* info,
                   bool said = true) {
  std::vector<std::string> unread;
  // A kept column is carried to the output: said so, as the warning at the
  // start says it, lest a report list it among the columns lost.
  for (const ColumnNote& note : mapping.unread())
    unread.push_back(ShownColumn(note) + (note.kept ? " (kept)" : ""));
  AddUnique(&info->unreadColumns, unread);
  AddUnique(&info->columnsReadAs, ColumnReadingsShown(mapping));
  AddUnique(&info->columnsReadAsShown, ColumnReadingsShown(mapping, true));
  if (info->betterMode.empty()) info->betterMode = mapping.betterMode();
  const std::set<std::string> fields = FieldsRead(mapping);
  info->fieldsRead.insert(fields.begin(), fields.end());
  if (const std::string refused = StrictColumnsError(mapping); strict && !refused.empty()) {
    return Status::Usage(refused);
  }
  if (!said) return Status();
  if (const std::string readings = ColumnReadingsWarning(mapping, to); !readings.empty()) {
    PrintMessage(kName, readings);
  }
  if (const std::string unreadWarning = UnreadColumnsWarning(mapping, to); !unreadWarning.empty())
    PrintMessage(kName, unreadWarning);
  if (const std::string better = BetterModeWarning(mapping, to); !better.empty()) {
    PrintMessage(kName, "warning: " + better);
  }
  return Status();
}

}  // namespace

std::set<std::string> FieldsRead(const RowMapping& mapping) {
  std::set<std::string> read;
  for (const std::string& field : mapping.fields()) {
    // A list position stands for its list.
    const size_t underscore = field.rfind('_');
    const bool position =
        underscore != std::string::npos && underscore + 1 < field.size() &&
        field.find_first_not_of("0123456789", underscore + 1) == std::string::npos;
    read.insert(position ? field.substr(0, underscore) : field);
  }
  return read;
}

InputFile::~InputFile() {
  // The sources go first: they read fd.
  source_.reset();
  utf16_.reset();
  undecoded_.reset();
  fdSource_.reset();
  if (fd != 0) close(fd);
}

Status InputFile::Open(const std::string& inputPath) {
  path = inputPath;
  shown = path == "-" ? "standard input" : path;
  if (path != "-") {
    fd = platform::OpenForReading(path);
    // Windows opens no folder as a file: the same message as where one opens.
    if (fd < 0 && platform::IsDirectory(path)) {
      fd = 0;
      return Status::Unopenable("cannot open " + path + ": it is a directory");
    }
    if (fd < 0) {
      fd = 0;
      return Status::Unopenable("cannot open " + path + ": " + std::strerror(errno));
    }
  }
  struct stat info;
  const bool statted = fstat(fd, &info) == 0;
  plainFile = statted && S_ISREG(info.st_mode);
  if (plainFile) size = static_cast<uint64_t>(info.st_size);
  if (statted && path != "-" && S_ISDIR(info.st_mode)) {
    return Status::Unopenable("cannot open " + path + ": it is a directory");
  }
  BuildSources();
  // UTF-16 is about twice the size of the UTF-8 it is read as.
  if (utf16_ != nullptr) size /= 2;
  return Status();
}

void InputFile::BuildSources() {
  source_.reset();
  utf16_.reset();
  undecoded_.reset();
  fdSource_ = std::make_unique<FdSource>(fd);
  source_ = std::make_unique<ReplaySource>(*fdSource_);
  // UTF-16 with a byte order mark ("Unicode text" as Windows saves it) is
  // read as UTF-8.
  if (Utf16Source::Starts(source_->Peek(2))) {
    undecoded_ = std::move(source_);
    utf16_ = std::make_unique<Utf16Source>(*undecoded_);
    source_ = std::make_unique<ReplaySource>(*utf16_);
  }
}

Status InputFile::Rewind() {
  csv.reader.reset();
  if (!plainFile || lseek(fd, 0, SEEK_SET) != 0) {
    return Status::Io(std::string("it cannot be read again from its start: ") +
                      std::strerror(errno));
  }
  BuildSources();
  return Status();
}

Status ReadHeaders(const GroupRun& run, bool strictColumns, InputFiles& inputs, RunInfo* info) {
  const bool several = inputs.size() > 1;
  std::vector<std::vector<std::string>> headersSaid;
  for (size_t i = 0; i < inputs.size(); ++i) {
    InputFile& input = *inputs[i];
    RowOptions rows = run.rows;
    if (several) {
      rows.keepAbsentEmpty = true;
      rows.mapAbsentSkipped = true;
      // The first file's kept columns, by name: every file's output has
      // the same columns.
      if (i > 0) {
        rows.keepAll = false;
        rows.keep = inputs[0]->csv.mapping.keptNames();
      }
    }
    // A workbook's bytes (a zip, or the older compound file) are no CSV,
    // whatever its name says: a page's upload, or --format csv.
    if (const std::string_view start = std::string_view(input.source().Peek(4)).substr(0, 4);
        start == std::string_view("PK\x03\x04", 4) || start == "\xD0\xCF\x11\xE0") {
      return Status::Usage(WorkbookInputError(input.shown));
    }
    if (Status read = ReadCsvHeader(run, rows, input.delimiter, input.source(), &input.csv);
        !read.ok()) {
      return Status::Usage(input.shown + ": " + read.message());
    }
    const RowMapping& mapping = input.csv.mapping;
    const WarningAudience to = WarningAudience::Group(input.path);
    if (several && !mapping.betterMode().empty()) {
      return Status::Usage(BetterModeWarning(mapping, to) +
                           "; one run groups all its files in one mode, so a file of another "
                           "mode is grouped in a run of its own");
    }
    // A header said of once: twelve months of one extract have one header,
    // whose notes name the first file that has it.
    const bool said =
        std::find(headersSaid.begin(), headersSaid.end(), input.csv.header) == headersSaid.end();
    if (said) headersSaid.push_back(input.csv.header);
    if (Status checked = CheckHeader(mapping, strictColumns, to, info, said); !checked.ok())
      return Status::Usage(input.shown + ": " + checked.message());
    // A plain file is read again from its start when its turn comes; only
    // the first keeps its reader, for it is read at once.
    if (i > 0 && input.plainFile) input.csv.reader.reset();
  }
  if (!several) return Status();
  // A kept name no file has is a mistake, as for one file.
  for (const std::string& name : inputs[0]->csv.mapping.keptNames()) {
    const bool found = std::any_of(inputs.begin(), inputs.end(), [&](const auto& input) {
      const std::vector<std::string>& missing = input->csv.mapping.missingKept();
      return !input->csv.header.empty() &&
             std::find(missing.begin(), missing.end(), name) == missing.end();
    });
    if (!found) return Status::Usage("--keep " + name + ": no input has such a column");
  }
  // So is a map's column that no file has; one that some file has is the
  // name of that file's column, and maps nothing in the others.
  for (size_t e = 0; e < run.rows.rename.size(); ++e) {
    const bool found = std::any_of(inputs.begin(), inputs.end(), [&](const auto& input) {
      const std::vector<size_t>& missing = input->csv.mapping.missingMapped();
      return !input->csv.header.empty() &&
             std::find(missing.begin(), missing.end(), e) == missing.end();
    });
    if (!found) return Status::Usage(run.rows.rename[e].origin + ": no input has such a column");
  }
  for (const auto& input : inputs) {
    const auto& missing = input->csv.mapping.missingKept();
    if (missing.empty() || input->csv.header.empty()) continue;
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    PrintMessage(kName, "warning: " + input->shown + " has no column " + names +
                            " (--keep): it is empty in the rows of " + input->shown);
  }
  return Status();
}

Status OpenCsvInput(InputFiles& inputs, size_t i, CsvInput** opened) {
  InputFile& input = *inputs[i];
  // The input before it is read to its end: its buffer goes.
  if (i > 0) inputs[i - 1]->csv.reader.reset();
  *opened = &input.csv;
  if (input.csv.reader != nullptr) return Status();
  if (Status rewound = input.Rewind(); !rewound.ok()) return rewound;
  auto reader = std::make_unique<CsvReader>(input.source(), input.delimiter);
  CsvRecord record;
  std::vector<std::string> header;
  if (reader->Next(&record)) {
    for (size_t c = 0; c < record.size(); ++c) header.push_back(record[c]);
  }
  if (header != input.csv.header)
    return Status::Io("its header changed while the files before it were grouped");
  input.csv.reader = std::move(reader);
  input.csv.source = &input.source();
  return Status();
}

}  // namespace zeb
