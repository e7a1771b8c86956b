// Everything parsing a request leaves (the answer, the request's own
// members, every field of the spell and its episodes) as one text, so that
// two ways of reading a request can be compared. Used by the tests and the
// request fuzzer.
#ifndef ZEB_TESTING_REQUEST_DUMP_H_
#define ZEB_TESTING_REQUEST_DUMP_H_

#include <string>

#include "plugin/request_handler.h"

namespace zeb::testing {

inline void DumpRecord(const FieldRecord& record, std::string& out) {
  for (const auto& [name, value] : record.fields) {
    out.append(name).append("=").append(value).append(";");
  }
  for (const auto& [name, list] : record.listFields) {
    out.append(name).append("=[");
    for (const std::string& code : list) out += code + ",";
    out += "];";
  }
}

inline std::string DumpParse(const std::string& request, RequestReader reader) {
  ParsedRequest parsed;
  SpellRecord spell;
  std::string out = ParseRequest(request.c_str(), parsed, spell, reader) ? "ok|" : "bad|";
  out += (parsed.hasGroup ? "G:" : "-:") + std::string(parsed.groupIsText ? "t:" : "-:") +
         parsed.group + "|";
  for (const std::string& item : parsed.extraSpellItems) out += item + ",";
  out += parsed.hasExtraSpellItems ? "S|" : "-|";
  for (const std::string& item : parsed.extraEpisodeItems) out += item + ",";
  out += parsed.hasExtraEpisodeItems ? "E|" : "-|";
  DumpRecord(spell, out);
  for (const EpisodeRecord& episode : spell.episodes) {
    out += "|episode:";
    DumpRecord(episode, out);
  }
  return out;
}

}  // namespace zeb::testing

#endif  // ZEB_TESTING_REQUEST_DUMP_H_
