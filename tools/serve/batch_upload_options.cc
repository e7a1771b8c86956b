/*
 * Checks what a client sends along with an upload and turns it into values a run can use.
 * ParseBatchUploadOptions reads a JSON object member by member, stops at the first thing it
 * refuses and words the error for a web page; kept names pass through KeptName, and a text to
 * compare with through SummaryOf. UploadName and DownloadStem stand apart from that: the first
 * cleans a file's name for display, and the second builds the start of the download names from its
 * result.
 */
#include "tools/serve/batch_upload_options.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "batch/run_report.h"
#include "rows/column_names.h"

namespace zeb {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The text is UTF-8 (it holds no zero byte).
bool IsUtf8(const std::string& text) {
  rapidjson::StringStream in(text.c_str());
  rapidjson::StringBuffer ignored;
  while (in.Tell() < text.size()) {
    if (!rapidjson::UTF8<>::Validate(in, ignored)) return false;
  }
  return true;
}

// text cut to at most bytes, on the start of a UTF-8 character.
std::string CutOnCharacter(std::string text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // UTF-8 continuation bytes have the form 10xxxxxx, so stepping back over them stops at the first
  // byte of the character that would be split. With 199 letters and a two-byte character, a cut at
  // 200 falls on the second byte, steps back to 199 and drops the character whole.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Appends one trimmed name to keep, or says why not. The count is checked against the whole
// vector, so names from several calls share one bound; a name given twice is added twice.
Status KeptName(const std::string& given, std::vector<std::string>* keep) {
  const std::string name = Trimmed(given);
  if (name.empty()) return Status::Usage("a column to keep has no name");
  if (name.size() > kMaxKeptNameBytes) {
    return Status::Usage("the column to keep \"" + name.substr(0, 40) +
                         "...\" has a longer name (" + std::to_string(name.size()) +
                         " bytes) than the page takes (" + std::to_string(kMaxKeptNameBytes) + ")");
  }
  for (const char c : name) {
    if (IsControl(static_cast<unsigned char>(c)) || c == ',') {
      return Status::Usage("the column to keep \"" + name +
                           "\" holds a comma or a control character: the page keeps only "
                           "columns without them");
    }
  }
  if (keep->size() == kMaxKeptColumns) {
    return Status::Usage("more than " + std::to_string(kMaxKeptColumns) + " columns to keep");
  }
  keep->push_back(name);
  return Status();
}

// The summary a run's report carries (its "summary-data" script), or the
// text as it is when it is no report.
std::string SummaryOf(const std::string& text) {
  // The tag must match to the letter. Text without it, or without a closing tag after it, goes
  // back unchanged and is left for LooksLikeSummary to judge.
  constexpr std::string_view kData = "<script type=\"application/json\" id=\"summary-data\">";
  const size_t start = text.find(kData);
  if (start == std::string::npos) return text;
  const size_t from = start + kData.size();
  const size_t end = text.find("</script>", from);
  return end == std::string::npos ? text : text.substr(from, end - from);
}

}  // namespace

std::string UploadName(const std::string& given) {
  std::string name = given.substr(
      given.find_last_of("/\\") == std::string::npos ? 0 : given.find_last_of("/\\") + 1);
  std::string shown;
  for (const char c : name) {
    if (!IsControl(static_cast<unsigned char>(c))) shown += c;
  }
  // Control characters are gone before the trim and the dot check, so a dot, a tab and a dot are
  // seen as ".." and give an empty name.
  shown = Trimmed(shown);
  if (shown == "." || shown == "..") return std::string();
  // Shown in JSON and HTML: a name that is not UTF-8 keeps its ASCII only.
  if (!IsUtf8(shown)) {
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
  }
  return CutOnCharacter(std::move(shown), kMaxUploadNameBytes);
}

std::string DownloadStem(const std::string& uploaded) {
  // Only the last extension goes: "april.2024.csv" gives "april.2024.". A name without a dot is
  // kept whole, and ".csv" leaves nothing, so no dot is added at the end either.
  std::string stem = uploaded.substr(0, uploaded.rfind('.'));
  for (char& c : stem) {
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string(" ._()-").find(c) == std::string::npos)
      c = '_';
  }
  while (!stem.empty() && (stem.front() == '.' || stem.front() == ' ')) stem.erase(0, 1);
  if (stem.size() > 100) stem.resize(100);
  return stem.empty() ? stem : stem + ".";
}

Status ParseBatchUploadOptions(const std::string& json, BatchUploadOptions* options) {
  rapidjson::Document document;
  // The iterative parser does not recurse, so deeply nested input cannot exhaust the call stack.
  // Without the encoding flag, malformed UTF-8 inside strings would be accepted.
  document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
      json.data(), json.size());
  if (document.HasParseError() || !document.IsObject()) {
    return Status::Usage("the options are not a JSON object of UTF-8 text");
  }
  // The options are filled as members are read, so after an error they may hold part of the input.
  for (const auto& member : document.GetObject()) {
    const std::string name(member.name.GetString(), member.name.GetStringLength());
    const rapidjson::Value& value = member.value;
    if (name == "Keep") {
      if (value.IsString()) {
        // "PatientNo, Ward" as a person types it.
        const std::string text(value.GetString(), value.GetStringLength());
        size_t start = 0;
        // Empty pieces are skipped here, while the array form refuses them: "PatientNo , Ward,"
        // gives two names, and the empty piece after the last comma is dropped.
        while (start <= text.size()) {
          const size_t comma = std::min(text.find(',', start), text.size());
          const std::string item = text.substr(start, comma - start);
          if (!Trimmed(item).empty()) {
            if (Status kept = KeptName(item, &options->keep); !kept.ok()) return kept;
          }
          start = comma + 1;
        }
      } else if (value.IsArray()) {
        for (const auto& item : value.GetArray()) {
          if (!item.IsString()) return Status::Usage("each column to keep is a text");
          if (Status kept =
                  KeptName(std::string(item.GetString(), item.GetStringLength()), &options->keep);
              !kept.ok()) {
            return kept;
          }
        }
      } else {
        return Status::Usage("the columns to keep are a list of names");
      }
    } else if (name == "Columns" || name == "Compare") {
      if (!value.IsString()) return Status::Usage("\"" + name + "\" is the text of a file");
      std::string text(value.GetString(), value.GetStringLength());
      // JSON can carry a zero byte as an escape, which the encoding check accepts.
      if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        return Status::Usage(
            std::string(name == "Columns" ? "the column map" : "the earlier summary") +
            " holds a zero byte: it is not a text file");
      }
      if (name == "Columns") {
        std::vector<ColumnMapEntry> entries;
        if (Status read = ParseColumnMap(text, "the column map", &entries); !read.ok()) return read;
        if (entries.empty() && !Trimmed(text).empty()) {
          return Status::Usage(
              "the column map maps no column: each line is a column of the file, "
              "a comma and the field it holds");
        }
        // A blank map is no error: it is stored as an empty string, so that empty() counts it as
        // absent.
        options->columnMap = entries.empty() ? std::string() : std::move(text);
      } else {
        // A person keeps the report of a run more often than its summary.
        text = SummaryOf(text);
        if (!LooksLikeSummary(text).ok()) {
          return Status::Usage(
              "the earlier run's file is neither the report nor the summary of a run (the "
              "report.html of a batch run, or a summary zeb group wrote)");
        }
        options->compare = std::move(text);
      }
    } else {
      return Status::Usage("the options have no member \"" + name.substr(0, 40) +
                           "\" (they take Keep, Columns and Compare)");
    }
  }
  return Status();
}

}  // namespace zeb
