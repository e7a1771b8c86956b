// zeb diff: compares two grouped outputs record by record.
#include "compare/diff_command.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch/output_sink.h"
#include "batch/pending_file.h"
#include "batch/progress_line.h"
#include "client/cli.h"
#include "client/interruption.h"
#include "compare/diff_report.h"
#include "compare/diff_text.h"
#include "compare/output_diff.h"
#include "compare/output_file.h"
#include "platform/platform.h"
#include "rows/csv.h"

namespace zeb {
namespace {

constexpr const char kName[] = "diff";

const char kHelp[] =
    "Usage: zeb diff OLD NEW [-o MOVED.csv] [--report DIFF.html] [--json FILE]\n"
    "\n"
    "Compares two outputs of zeb group (CSV or JSON Lines, of one mode) record\n"
    "by record, joined on SpellId and episode Id: say the same extract grouped\n"
    "with last year's tables (OLD) and this year's (NEW). Prints the records\n"
    "unchanged, changed, only in OLD and only in NEW, and for the spell's and\n"
    "the episode's DominantNpoc and DominantServiceLine the moves from each old\n"
    "value to each new one, with their counts, largest first.\n"
    "\n"
    "  A record is an episode's row (or, in JSON Lines, a response without\n"
    "  episodes). It is changed when one of the values compared differs:\n"
    "  Spell.DominantNpoc, Spell.DominantServiceLine, DominantNpoc,\n"
    "  DominantServiceLine and ServiceLine for APC; DominantNpoc and\n"
    "  DominantServiceLine for NAC. Other columns (Errors, kept ones) are not\n"
    "  compared. A key that stands twice in an output (a SpellId that came back\n"
    "  after other spells) pairs its records in order of appearance. The\n"
    "  spell's moves count each spell once, the episode's each record.\n"
    "\n"
    "  OLD or NEW (not both) may be - for standard input, as in\n"
    "  'zcat old.csv.gz | zeb diff - new.csv'.\n"
    "\n"
    "  The format is told by the name (.csv; .jsonl, .json, .ndjson), else by\n"
    "  the first character ('{': JSON Lines); OLD may be CSV and NEW JSON Lines.\n"
    "  The mode by the columns (APC outputs have Spell.DominantNpoc,\n"
    "  Spell.DominantServiceLine and ServiceLine; NAC outputs none of them) or\n"
    "  by the first response with episodes. Outputs of two modes are refused.\n"
    "\n"
    "  Two outputs of the same input in the same order are compared as they\n"
    "  are read, in constant memory. Where their orders part, the rest of OLD\n"
    "  is held in memory (about 85 bytes a record) and NEW read against it.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE    the changed records as CSV, in NEW's order: SpellId,\n"
    "                       Id, then Old.NAME and New.NAME for each value compared\n"
    "                       (- for standard output; the counts then go to\n"
    "                       standard error)\n"
    "  --report FILE.html   a page of the comparison: one HTML file that opens\n"
    "                       anywhere (nothing in it comes from the network), with\n"
    "                       a chart of the largest moves, each move table in\n"
    "                       full (sortable) with the first records of each move\n"
    "  --json FILE          the counts and every move table with its first\n"
    "                       records, as JSON\n"
    "  -q, --quiet          print nothing; the exit status says what was found\n"
    "  --progress           a progress line even when standard error is not a\n"
    "                       terminal (by default only on a terminal)\n"
    "\n"
    "The files are written under a temporary name and put in place when the\n"
    "comparison completes; an earlier file of the name stays otherwise.\n"
    "\n"
    "Exit status, as diff(1)'s: 0 no record changed and none is only in one\n"
    "output, 1 differences found, 2 usage error (an output that cannot be\n"
    "opened, is not one of zeb group, or is of another mode than the other),\n"
    "3 reading or writing failed part way through; 130 (Ctrl-C) or 143\n"
    "(SIGTERM): stopped, nothing written.\n"
    "\n"
    "Example:\n"
    "  zeb group extract.csv -o old.csv --tables tables-2024\n"
    "  zeb group extract.csv -o new.csv --tables tables-2025\n"
    "  zeb diff old.csv new.csv -o moved.csv --report moved.html\n";

// What the command line asked for. An empty optional means that this output is not wanted; "-"
// stands for a standard stream in old, now and moved.
struct DiffCommandOptions {
  std::string old;
  std::string now;
  std::optional<std::string> moved;
  std::optional<std::string> report;
  std::optional<std::string> json;
  bool quiet = false;
  bool progress = false;

  bool movedToStandardOutput() const { return moved && *moved == "-"; }
};

Status ParseDiffOptions(const std::vector<std::string>& args, DiffCommandOptions* options) {
  // Each form gives the long name, the one-letter name or 0 for none, and whether a value follows.
  const std::vector<OptionSpec> forms = {
      {"output", 'o', true}, {"report", 0, true},    {"json", 0, true},
      {"quiet", 'q', false}, {"progress", 0, false},
  };
  ParsedArgs parsed;
  if (Status read = ParseArgs(args, forms, &parsed); !read.ok()) return read;
  if (parsed.positionals().size() != 2)
    return Status::Usage("give the two outputs to compare: zeb diff OLD NEW");
  options->old = parsed.positionals()[0];
  options->now = parsed.positionals()[1];
  // One output can come through a pipe; two cannot share one.
  if (options->old == "-" && options->now == "-")
    return Status::Usage("standard input (-) can be OLD or NEW, not both");
  options->moved = parsed.Value("output");
  options->report = parsed.Value("report");
  options->json = parsed.Value("json");
  options->quiet = parsed.Has("quiet");
  options->progress = parsed.Has("progress");
  return Status();
}

// Where a path leads, so that "a.csv" and "./a.csv" are one file.
std::string Placed(const std::string& path) {
  // With an error code the call reports a failure instead of throwing, and the path is then
  // compared as it was typed.
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist yet, as is usual for a file about
  // to be written.
  const std::filesystem::path placed = std::filesystem::weakly_canonical(path, error);
  return error ? path : placed.string();
}

// The first file zeb diff would write that is an output compared or
// another file written, in words; empty when none is.
std::string NamedTwice(const DiffCommandOptions& options) {
  // Each file with the name the message gives it. The compared outputs come first, the written
  // files after them; standard streams are left out, having no path to clash.
  std::vector<std::pair<std::string, std::string>> files;
  if (options.old != "-") files.emplace_back("OLD", options.old);
  if (options.now != "-") files.emplace_back("NEW", options.now);
  // Marks where the written files begin in the list.
  const size_t compared = files.size();
  if (options.moved && !options.movedToStandardOutput()) files.emplace_back("-o", *options.moved);
  if (options.report) files.emplace_back("--report", *options.report);
  if (options.json) files.emplace_back("--json", *options.json);
  // Starting at the written files means OLD and NEW are never held against each other: comparing
  // an output with itself is allowed. With OLD a.csv, NEW b.csv and -o ./a.csv, compared is 2, and
  // i = 2 meets j = 0, giving "-o ./a.csv is OLD too".
  for (size_t i = compared; i < files.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (Placed(files[i].second) == Placed(files[j].second))
        return files[i].first + " " + files[i].second + " is " + files[j].first + " too";
    }
  }
  return "";
}

// The changed records as CSV, written in large pieces.
class MovedCsv : public ChangedRecordSink {
 public:
  // Neither pointer is owned, and both must outlive this object. The mode is read from the result
  // when the first row is due, not here, because the comparison is still to fill the result.
  MovedCsv(OutputSink* out, const DiffResult* result) : out_(out), result_(result) {}

  void Changed(const GroupedRecord& old, const GroupedRecord& now) override {
    Header();
    Row(ChangedRecordCells(result_->mode, old, now));
    // Rows gather up to 1 << 20 bytes (1 MiB) before they are written. A failed write is not
    // noticed here; Finish asks the sink about it at the end.
    if (text_.size() >= (1 << 20)) Flush();
  }
  // The header is written even when nothing changed.
  bool Finish() {
    Header();
    Flush();
    return !out_->failed();
  }

 private:
  void Header() {
    // Called before every row and again by Finish, so it has to do nothing after the first time.
    if (headed_) return;
    headed_ = true;
    Row(ChangedRecordColumns(result_->mode));
  }
  void Row(const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) text_ += ',';
      AppendCsvCell(&text_, cells[i]);
    }
    text_ += '\n';
  }
  void Flush() {
    out_->Write(text_);
    text_.clear();
  }

  OutputSink* out_;
  const DiffResult* result_;
  std::string text_;
  bool headed_ = false;
};

// A file written whole, then put in place.
Status Place(PendingFile& file, const std::string& path, const std::string& text) {
  // The file must have been created already. A failed write returns before Commit, so the
  // incomplete text never takes the place of an earlier file at path.
  OutputSink out;
  out.UseFd(file.fd(), path);
  if (!out.Write(text)) return Status::Io("cannot write " + path + ": " + out.failure());
  return file.Commit();
}

Status RunDiff(const DiffCommandOptions& options) {
  // From here on a stop signal is recorded for StopSignal, which the progress callback below asks
  // about while the records are read.
  InstallStopHandlers();
  OutputFile old;
  OutputFile now;
  if (Status opened = old.Open(options.old, "OLD"); !opened.ok()) return opened;
  if (Status opened = now.Open(options.now, "NEW"); !opened.ok()) return opened;
  // Has to come before the first Create, so that a clash of names is refused before anything is
  // made. It follows the opening of the inputs, so a missing input is reported ahead of a clash.
  if (const std::string twice = NamedTwice(options); !twice.empty()) return Status::Usage(twice);

  // All three are created before the comparison, so a destination that cannot be written is found
  // before a long read rather than after it. They are declared out here because they must live
  // until their Commit.
  PendingFile movedFile, reportFile, jsonFile;
  // Left without a descriptor, the sink writes to standard output, which is what -o - relies on.
  OutputSink moved;
  if (options.moved && !options.movedToStandardOutput()) {
    if (Status created = movedFile.Create(*options.moved); !created.ok()) return created;
    moved.UseFd(movedFile.fd(), *options.moved, !movedFile.direct());
  }
  if (options.report) {
    if (Status created = reportFile.Create(*options.report); !created.ok()) return created;
  }
  if (options.json) {
    if (Status created = jsonFile.Create(*options.json); !created.ok()) return created;
  }

  // --progress wins even over --quiet; without it, the line needs both a terminal on standard
  // error (descriptor 2) and no --quiet.
  const bool showProgress = options.progress || (!options.quiet && platform::IsTerminal(2));
  ProgressLine progress(showProgress, old.size() + now.size(), "records");
  DiffOptions diffOptions;
  diffOptions.oldSize = old.size();
  // Called during the comparison with the records so far. The bar advances by the bytes read from
  // both inputs, matching the total of their sizes above; returning true says that a stop signal
  // has arrived.
  diffOptions.progress = [&](uint64_t records) {
    progress.Update(records, old.records().bytesRead() + now.records().bytesRead());
    return StopSignal() != 0;
  };
  // Declared before movedCsv, which keeps a pointer to it.
  DiffResult result;
  MovedCsv movedCsv(&moved, &result);
  const Status compared = CompareOutputs(old.records(), now.records(), diffOptions,
                                         options.moved ? &movedCsv : nullptr, &result);
  // Ended before the outcome is looked at, so the line is closed on failure as well as on success.
  progress.Finish();
  // Leaving here, before any Commit, is what keeps a failed or stopped comparison from putting
  // files in place.
  if (!compared.ok()) return compared;

  if (options.moved) {
    // Must come before the Commit below: the last rows, or the header when nothing changed, are
    // still in the buffer until Finish writes them.
    if (!movedCsv.Finish()) {
      return Status::Io("cannot write the changed records to " + *options.moved + ": " +
                        moved.failure());
    }
    // Standard output has no temporary file behind it, so there is nothing to put in place.
    if (!options.movedToStandardOutput()) {
      if (Status placed = movedFile.Commit(); !placed.ok()) return placed;
    }
  }
  if (options.report) {
    if (Status placed = Place(reportFile, *options.report, FormatDiffReportHtml(result));
        !placed.ok())
      return placed;
  }
  if (options.json) {
    if (Status placed = Place(jsonFile, *options.json, FormatDiffJson(result)); !placed.ok())
      return placed;
  }
  if (!options.quiet) {
    const std::string text = FormatDiffText(result);
    // Standard output already carries the CSV here, and counts mixed into it would spoil it for
    // the program reading it.
    if (options.movedToStandardOutput()) {
      std::fputs(text.c_str(), stderr);
    } else if (!WriteStandardOutput(text)) {
      return Status::Io("cannot write to standard output");
    }
  }
  // Differences are a result, not an error: the status brings no message and only makes the exit
  // status 1. Two equal outputs give 0.
  return result.same() ? Status() : Shown(StatusKind::kDifferent);
}

}  // namespace

// The entry ties the two steps together: ParseDiffOptions fills a DiffCommandOptions, and RunDiff
// works from it.
const Command kDiffCommand = {kName, "Shows what moved between two grouped outputs", kHelp,
                              ParseThenRun<DiffCommandOptions, ParseDiffOptions, RunDiff>};

}  // namespace zeb
