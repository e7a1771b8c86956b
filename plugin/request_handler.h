// Grouping one request: parse the JSON into a spell, hand it to the mode the
// request names, and write the response straight into the caller's buffer.
// Everything lives in the call's own storage; the registry and the modes are
// only read, so any number of threads may call at once.
#ifndef ZEB_PLUGIN_REQUEST_HANDLER_H_
#define ZEB_PLUGIN_REQUEST_HANDLER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/processor.h"
#include "records/field_record.h"

namespace zeb {

class GroupingObserver;

// Requests nested deeper than this are answered as not well-formed. Real
// requests nest four levels; the bound keeps parsing, and everything after
// it, far from the stack's limits.
inline constexpr int kMaxRequestDepth = 1000;

// The response's length plus one when it fit below capacity, its length when
// it did not, and 0 when buffer is null or capacity is below 256.
int32_t ProcessRequest(const ModeRegistry& modes, const char* request, char* buffer,
                       uint64_t capacity, GroupingObserver* observer = nullptr);

// What a request carries, once parsed.
struct ParsedRequest {
  bool hasGroup = false;
  bool groupIsText = false;
  std::string group;
  bool hasExtraSpellItems = false;  // the member is an array
  std::vector<std::string> extraSpellItems;
  bool hasExtraEpisodeItems = false;
  std::vector<std::string> extraEpisodeItems;
};

// How a request is read: Fastest tries the plain reader first; Reader goes
// straight to RapidJSON's (both give the same spell; tests compare them).
enum class RequestReader { Fastest, Reader };

// Parses request into spell; false when it is not well-formed JSON, its root
// is not an object, or it nests deeper than kMaxRequestDepth. REQUIRES:
// parsed and spell are as constructed.
bool ParseRequest(const char* request, ParsedRequest& parsed, SpellRecord& spell,
                  RequestReader reader = RequestReader::Fastest);

}  // namespace zeb

#endif  // ZEB_PLUGIN_REQUEST_HANDLER_H_
