// Writing JSON text by hand on the hot path, without a document.
#ifndef ZEB_HOST_JSON_TEXT_H_
#define ZEB_HOST_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace zeb {

// Appends text as a JSON string, quotes included: '"', '\' and control
// characters are escaped; other bytes (UTF-8 included) pass unchanged.
inline void AppendJsonString(std::string* out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t plainStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out->append(text.data() + plainStart, i - plainStart);
    plainStart = i + 1;
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        out->append("\\u00");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 15]);
    }
  }
  out->append(text.data() + plainStart, text.size() - plainStart);
  out->push_back('"');
}

// The response line for an input record that was not grouped, in the
// plug-in's own response shape: one error under the field name given
// ("INPUT" for a record that could not be read, "HOST" when the plug-in gave
// no answer), and no episodes.
inline void AppendErrorResponse(std::string* out, std::string_view field, std::string_view message) {
  out->append("{\"Success\":false,\"Errors\":[{\"Field\":");
  AppendJsonString(out, field);
  out->append(",\"Message\":");
  AppendJsonString(out, message);
  out->append(",\"Value\":\"\",\"Index\":\"\"}],\"Episodes\":[]}");
}

}  // namespace zeb

#endif  // ZEB_HOST_JSON_TEXT_H_
