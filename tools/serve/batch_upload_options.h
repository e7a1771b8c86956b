// What a batch upload may carry besides the file: the file's own name, the
// columns to keep, a column map and an earlier run's summary to compare
// with. Read from what a client sends and checked before anything runs;
// none of it ever becomes an option or a path of the child `zeb group` by
// itself: names go as the values of --input-name= and --keep=, and the map
// and the summary are written to files of fixed names in the run's folder.
#ifndef ZEB_TOOLS_SERVE_BATCH_UPLOAD_OPTIONS_H_
#define ZEB_TOOLS_SERVE_BATCH_UPLOAD_OPTIONS_H_

#include <string>
#include <vector>

#include "base/status.h"

namespace zeb {

// The most bytes of an uploaded file's name the run takes.
inline constexpr size_t kMaxUploadNameBytes = 200;
// The most columns kept, and the bytes of one kept name.
inline constexpr size_t kMaxKeptColumns = 200;
inline constexpr size_t kMaxKeptNameBytes = 200;

struct BatchUploadOptions {
  std::vector<std::string> keep;  // input columns carried to the output
  std::string columnMap;          // the text of a column map (zeb columns' form), or empty
  std::string compare;            // the text of an earlier run's summary, or empty

  bool empty() const { return keep.empty() && columnMap.empty() && compare.empty(); }
};

// The name a file was uploaded under, as the run's messages, summary and
// report show it: its last path component (a browser may send "C:\x\a.csv"),
// without control characters, cut to kMaxUploadNameBytes on a character's
// boundary. Empty when nothing is left.
std::string UploadName(const std::string& given);

// What the names of a run's downloads begin with: the uploaded file's name
// (as UploadName gave it) without its extension, and a dot ("ward export."
// for "ward export.csv"), in characters any header and file system take;
// empty for no name.
std::string DownloadStem(const std::string& uploadName);

// The options of a JSON object {"Keep": ["PatientNo", ...] or "PatientNo,
// Ward", "Columns": "the map's text", "Compare": "the text of an earlier
// run's summary or report"} (a report's embedded summary is taken), each
// member optional. A usage error, in words for a web page, for anything
// else: an unknown member, a kept name that is empty, too long, holds a
// comma or a control character, a map that is not one, a summary that is
// not a zeb group run's.
Status ParseBatchUploadOptions(const std::string& json, BatchUploadOptions* options);

}  // namespace zeb

#endif  // ZEB_TOOLS_SERVE_BATCH_UPLOAD_OPTIONS_H_
