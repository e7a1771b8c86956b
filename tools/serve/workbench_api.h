// The workbench's HTTP API without the HTTP: each call takes what a request
// carries and gives the status, content type and body of the reply. Grouping
// and the schema go through the loaded plug-in's exports, as `zeb group`
// does; explanations run the grouping library's own code with an observer,
// as `zeb explain` does. Safe to call from many threads at once once both
// are prepared.
#ifndef ZEB_TOOLS_SERVE_WORKBENCH_API_H_
#define ZEB_TOOLS_SERVE_WORKBENCH_API_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client/loaded_plugin.h"
#include "client/schema_info.h"
#include "plugin/processor.h"
#include "tools/explain/explainer.h"

namespace zeb {

struct ApiReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

// {"Error":"message"} with the status given.
ApiReply ErrorReply(int status, std::string_view message);

// The most episodes /api/explain explains in one spell: more than twice the
// largest any mode publishes (87).
inline constexpr size_t kMaxExplainEpisodes = 200;

class WorkbenchApi {
 public:
  // plugin and explainer are prepared with the same tables and borrowed for
  // the life of the api.
  WorkbenchApi(const LoadedPlugin& plugin, const Processor& explainer);

  // name is one of the schema's modes; their names, separated by ", ".
  bool HasMode(const std::string& name) const;
  std::string ModeNames() const;

  // The plug-in's schema document, byte for byte.
  ApiReply Schema() const { return {200, "application/json", schema_}; }
  // The plug-in's name, description, version and protocol.
  ApiReply Info() const { return {200, "application/json", info_}; }
  // The plug-in's response to one request, byte for byte.
  ApiReply Group(const std::string& body) const;
  // The explanation of one request: the JSON document of `zeb explain
  // --json`, or its text when asText.
  ApiReply Explain(const std::string& body, const ExplainOptions& options, bool asText) const;
  // The request of a spell given as CSV text, a header line and the spell's
  // rows, read as zeb group reads CSV (its column names, values trimmed and
  // upper-cased): body is {"Csv":"...","Mode":"APC"}; the reply
  // {"Request":{...},"Notes":["reading SPELLID as SpellId", ...]}.
  ApiReply RequestFromCsv(const std::string& body) const;

 private:
  // A 400 reply when body is not a request the plug-in can group; nothing
  // (status 0) when it is.
  // *episodes (when given): the number of the spell's episodes.
  static ApiReply CheckRequest(const std::string& body, size_t* episodes = nullptr);

  const LoadedPlugin& plugin_;
  const Processor& explainer_;
  std::string schema_;
  std::string info_;
  std::vector<std::string> modes_;  // the schema's mode names
  SchemaInfo schemaInfo_;           // the same schema, as the CSV reader takes it
};

}  // namespace zeb

#endif  // ZEB_TOOLS_SERVE_WORKBENCH_API_H_
