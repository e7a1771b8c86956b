// Writing JSON text by hand on the hot path, without a document.
#ifndef ZEB_CLIENT_JSON_TEXT_H_
#define ZEB_CLIENT_JSON_TEXT_H_

#include <string>
#include <string_view>

#include "base/json_escape.h"

namespace zeb {

// The response line for an input record that was not grouped, in the
// plug-in's own response shape: one error under the field name given
// ("INPUT" for a record that could not be read, "HOST" when the plug-in gave
// no answer), and no episodes.
inline void AppendErrorResponse(std::string* out, std::string_view field,
                                std::string_view message) {
  out->append("{\"Success\":false,\"Errors\":[{\"Field\":");
  AppendJsonString(out, field);
  out->append(",\"Message\":");
  AppendJsonString(out, message);
  out->append(",\"Value\":\"\",\"Index\":\"\"}],\"Episodes\":[]}");
}

}  // namespace zeb

#endif  // ZEB_CLIENT_JSON_TEXT_H_
