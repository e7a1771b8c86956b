// zeb summary merge: summaries added up into one; zeb report: the run
// report drawn from any summary, merged or not.
#include <optional>
#include <string>
#include <vector>

#include "batch/group_command.h"
#include "batch/output_sink.h"
#include "batch/pending_file.h"
#include "batch/run_report.h"
#include "batch/run_summary.h"
#include "batch/summary_merge.h"
#include "client/cli.h"
#include "client/command_line.h"

namespace zeb {
namespace {

// Help text and parser are tied by hand: the options named here are those ParseMergeOptions passes
// to ParseArgs, so a change to one needs the same change to the other.
const char kSummaryHelp[] =
    "Usage: zeb summary merge SUMMARY.json... -o MERGED.json [--force]\n"
    "\n"
    "Adds up the summaries of several zeb group runs (--summary FILE) into one,\n"
    "the summary one zeb group run of all their inputs, in the order given,\n"
    "writes: months grouped on different days give one year's counts, and zeb\n"
    "report draws its report. Every count is the sum of the parts', with the\n"
    "table by file and the example records of each file; the merged summary\n"
    "also lists its parts (each summary, its input, when it ran and its counts\n"
    "of spells and episodes). A merged summary can be merged again.\n"
    "\n"
    "Summaries of different modes, of tables with different fingerprints, or of\n"
    "runs that were interrupted are refused with the reason.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   the merged summary (\"-\": standard output)\n"
    "  --force             merge them all the same; the merged summary then\n"
    "                      names every mode and table fingerprint of its parts\n"
    "\n"
    "Exit status: 0 done, 2 usage error (or a file that cannot be read, or is\n"
    "no summary, or summaries that cannot be merged), 3 the output could not\n"
    "be written.\n";

const char kReportHelp[] =
    "Usage: zeb report SUMMARY.json -o REPORT.html [--compare EARLIER.json]\n"
    "\n"
    "Writes the run report of a summary (zeb group --summary FILE, or zeb\n"
    "summary merge): the same self-contained HTML page as zeb group --report\n"
    "draws, with the list of parts of a merged summary.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE       the report (\"-\": standard output)\n"
    "  --compare EARLIER.json  an earlier summary: the report shows the change\n"
    "                          in each share and count first, and warns when\n"
    "                          the two differ in mode, input format or tables\n"
    "\n"
    "Exit status: 0 done, 2 usage error (or a file that cannot be read or is\n"
    "no summary), 3 the output could not be written.\n";

// text written to path ("-": standard output), put in place only once
// whole.
Status WriteResult(const std::string& path, const std::string& text) {
  // With no descriptor set, the sink keeps its default target, which the "-" case relies on being
  // standard output. Only a real path goes through the pending file.
  OutputSink out;
  PendingFile file;
  if (path != "-") {
    if (Status created = file.Create(path); !created.ok()) return created;
    out.UseFd(file.fd(), path);
  }
  // A failed write returns before Commit is reached, so an incomplete text is never put in place
  // at path.
  if (!out.Write(text)) {
    return Status::Io("cannot write " + (path == "-" ? std::string("standard output") : path) +
                      ": " + out.failure());
  }
  // Commit's own status is handed back, so a file that was written but could not be put in place
  // still counts as a failure.
  return path == "-" ? Status() : file.Commit();
}

// The order of inputs matters: it decides the order of files and parts in the merged summary, and
// which part the others are compared with.
struct MergeOptions {
  std::vector<std::string> inputs;
  std::string output;
  bool force = false;
};

// The word "merge" arrives as an ordinary positional and is removed here. For example, "merge
// a.json b.json -o y.json" leaves inputs as a.json and b.json, and output as y.json.
Status ParseMergeOptions(const std::vector<std::string>& args, MergeOptions* options) {
  ParsedArgs parsed;
  // Each option is given by its long name, its short letter (0 for none) and whether it takes a
  // value.
  if (Status read = ParseArgs(args, {{"output", 'o', true}, {"force", 0, false}}, &parsed);
      !read.ok())
    return read;
  std::vector<std::string> words = parsed.positionals();
  // The empty test has to come first, as front() on an empty vector is undefined.
  if (words.empty() || words.front() != "merge")
    return Status::Usage("the one summary command is merge: zeb summary merge FILE... -o OUT");
  words.erase(words.begin());
  if (words.empty()) return Status::Usage("give the summaries to merge");
  // This check is what makes dereferencing Value("output") below valid.
  if (!parsed.Value("output")) return Status::Usage("give the merged summary's file: -o FILE");
  options->inputs = std::move(words);
  options->output = *parsed.Value("output");
  options->force = parsed.Has("force");
  return Status();
}

// Reports only that the file could not be read. Whether the text is a summary is decided later, by
// MergeSummaries or by LooksLikeSummary in RunReport.
Status ReadSummaryFile(const std::string& path, std::string* text) {
  if (!ReadWholeFile(path, text)) return Status::Unopenable("cannot read " + path);
  return Status();
}

// Every input is read into memory and merged before the output is opened, so a refused merge
// leaves an existing output file as it was, and the output may even name one of the inputs.
Status RunMerge(const MergeOptions& options) {
  std::vector<SummaryPart> parts;
  for (const std::string& path : options.inputs) {
    SummaryPart part{path, ""};
    if (Status read = ReadSummaryFile(path, &part.text); !read.ok()) return read;
    parts.push_back(std::move(part));
  }
  RunStats stats;
  RunInfo info;
  if (Status merged = MergeSummaries(parts, options.force, &stats, &info); !merged.ok())
    return merged;
  return WriteResult(options.output, FormatSummaryJson(stats, info));
}

struct ReportOptions {
  std::string summary;
  std::string output;
  std::optional<std::string> compare;
};

// Unlike the merge command there is no command word here: the single positional is the summary
// itself.
Status ParseReportOptions(const std::vector<std::string>& args, ReportOptions* options) {
  ParsedArgs parsed;
  if (Status read = ParseArgs(args, {{"output", 'o', true}, {"compare", 0, true}}, &parsed);
      !read.ok())
    return read;
  if (parsed.positionals().size() != 1) return Status::Usage("give one summary");
  if (!parsed.Value("output")) return Status::Usage("give the report's file: -o FILE.html");
  options->summary = parsed.positionals().front();
  options->output = *parsed.Value("output");
  // The optional is passed on as it is, so RunReport can tell an absent --compare from one that
  // was given.
  options->compare = parsed.Value("compare");
  return Status();
}

// Works on the summary's JSON text directly, without reading it back into RunStats. Both texts are
// checked before drawing, so that the message can name the file at fault.
Status RunReport(const ReportOptions& options) {
  std::string summary, earlier;
  if (Status read = ReadSummaryFile(options.summary, &summary); !read.ok()) return read;
  if (Status looks = LooksLikeSummary(summary); !looks.ok())
    return Status::Usage(options.summary + ": " + looks.message());
  if (options.compare) {
    if (Status read = ReadSummaryFile(*options.compare, &earlier); !read.ok()) return read;
    if (Status looks = LooksLikeSummary(earlier); !looks.ok())
      return Status::Usage(*options.compare + ": " + looks.message());
  }
  std::string html;
  // A null pointer, not an empty text, tells FormatReportHtml that there is nothing to compare
  // with.
  if (Status drawn = FormatReportHtml(summary, options.compare ? &earlier : nullptr, &html);
      !drawn.ok())
    return Status::Usage(drawn.message());
  return WriteResult(options.output, html);
}

}  // namespace

const Command kSummaryCommand = {
    "summary", "Adds up the summaries of several runs: zeb summary merge", kSummaryHelp,
    ParseThenRun<MergeOptions, ParseMergeOptions, RunMerge>};

const Command kReportCommand = {"report", "Writes the run report of a summary", kReportHelp,
                                ParseThenRun<ReportOptions, ParseReportOptions, RunReport>};

}  // namespace zeb
