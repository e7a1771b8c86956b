// The per-spell step that every run over rows of cells shares: a CSV file's
// batches (group_run.h) and a table held in memory (GroupRowTable, for a
// data frame, say). One spell's rows go to the plug-in as one request, and
// its response becomes output rows, or a response line, and counts. The
// buffers and the parsed response's memory are reused from one spell to the
// next, so what a grouper holds is bounded by the largest spell, not by the
// number of spells. One per thread.
#ifndef ZEB_ROWS_SPELL_GROUPER_H_
#define ZEB_ROWS_SPELL_GROUPER_H_

#include <rapidjson/document.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "client/loaded_plugin.h"
#include "rows/episode_rows.h"
#include "rows/run_stats.h"

namespace zeb {

// Parses responses into a document whose memory is cleared before each
// parse: a first chunk of its own, and more only while a response needs it.
class ResponseParser {
 public:
  ResponseParser() : allocator_(chunk_, sizeof chunk_), document_(&allocator_) {}
  ResponseParser(const ResponseParser&) = delete;
  ResponseParser& operator=(const ResponseParser&) = delete;

  // text is zero-terminated and is modified. nullptr when it is not JSON.
  const rapidjson::Value* ParseInsitu(char* text);

  // The bytes the document's allocator holds now.
  size_t capacity() const { return allocator_.Capacity(); }

 private:
  char chunk_[64 * 1024];
  rapidjson::MemoryPoolAllocator<> allocator_;
  rapidjson::Document document_;
};

class SpellGrouper {
 public:
  SpellGrouper(const LoadedPlugin& plugin, const RowMapping& mapping)
      : plugin_(plugin), mapping_(mapping) {}
  SpellGrouper(const SpellGrouper&) = delete;
  SpellGrouper& operator=(const SpellGrouper&) = delete;

  // Groups the rows of one spell that were read well and counts the spell
  // into *stats. CSV output (rows != nullptr): one output row per row of
  // unit. Otherwise the response line to *lines, then an error line when the
  // plug-in gave no response and one per row that could not be read. False
  // when the plug-in gave no response (the output says so too).
  bool Group(std::string_view spellId, const std::vector<UnitRow>& unit, RowWriter* rows,
             std::string* lines, RunStats* stats);

  const RowMapping& mapping() const { return mapping_; }

  // The bytes held between spells: the response buffer, the request and the
  // parsed response's memory.
  size_t bytesHeld() const {
    return response_.capacity() + request_.capacity() + parser_.capacity();
  }

 private:
  const LoadedPlugin& plugin_;
  const RowMapping& mapping_;
  std::vector<char> response_ = std::vector<char>(64 * 1024);
  std::string request_;
  std::vector<const RowCells*> grouped_;
  ResponseParser parser_;
};

// Groups a whole table held in memory, spell by spell through grouper's
// plug-in and mapping, exactly as `zeb group` groups a CSV file: one output
// row per input row (in the mapping's OutputHeader() columns) to out,
// counts into *stats. Rows whose width differs from the header's are not
// grouped (their output row says why). Returns false only when the plug-in
// gave no answer to a request (the rows of that spell say so too). Holds
// nothing per spell beyond the spell being grouped.
bool GroupRowTable(SpellGrouper& grouper, const std::vector<RowCells>& rows, RowWriter& out,
                   RunStats* stats);

}  // namespace zeb

#endif  // ZEB_ROWS_SPELL_GROUPER_H_
