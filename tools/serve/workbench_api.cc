#include "tools/serve/workbench_api.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstring>
#include <vector>

#include "client/json_text.h"
#include "tools/explain/json_report.h"
#include "tools/explain/text_report.h"

namespace zeb {

ApiReply ErrorReply(int status, std::string_view message) {
  ApiReply reply;
  reply.status = status;
  reply.body = "{\"Error\":";
  AppendJsonString(&reply.body, message);
  reply.body += "}";
  return reply;
}

WorkbenchApi::WorkbenchApi(const LoadedPlugin& plugin, const Processor& explainer)
    : plugin_(plugin), explainer_(explainer), schema_(plugin.Schema()) {
  info_ = "{\"Name\":";
  AppendJsonString(&info_, plugin.CS_PluginName());
  info_ += ",\"Description\":";
  AppendJsonString(&info_, plugin.CS_Description());
  info_ += ",\"Version\":";
  AppendJsonString(&info_, std::to_string(plugin.CS_VersionMjr()) + "." +
                               std::to_string(plugin.CS_VersionMnr()));
  info_ += ",\"Protocol\":";
  AppendJsonString(&info_, plugin.CS_ProtocolFormat());
  info_ += "}";
}

ApiReply WorkbenchApi::CheckRequest(const std::string& body) {
  if (body.empty()) return ErrorReply(400, "the body is empty: send one request as JSON");
  // The plug-in reads its request up to the first zero byte.
  if (std::memchr(body.data(), '\0', body.size()) != nullptr) {
    return ErrorReply(400, "the body holds a zero byte");
  }
  rapidjson::Document request;
  // Iterative: a body of a million '[' must not run the thread out of stack.
  request.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
  if (request.HasParseError()) {
    return ErrorReply(400, "the body is not valid JSON: " +
                               std::string(rapidjson::GetParseError_En(request.GetParseError())) +
                               " at byte " + std::to_string(request.GetErrorOffset()));
  }
  if (!request.IsObject()) return ErrorReply(400, "the request is not a JSON object");
  const auto group = request.FindMember("Group");
  if (group == request.MemberEnd() || !group->value.IsString()) {
    return ErrorReply(400, "the request names no mode: it needs \"Group\", a text such as \"APC\"");
  }
  const auto spell = request.FindMember("Spell");
  if (spell == request.MemberEnd() || !spell->value.IsObject()) {
    return ErrorReply(400, "the request has no \"Spell\" object");
  }
  return ApiReply{0, "", ""};
}

ApiReply WorkbenchApi::Group(const std::string& body) const {
  ApiReply checked = CheckRequest(body);
  if (checked.status != 0) return checked;
  // Each server thread keeps its response buffer from one request to the next.
  thread_local std::vector<char> buffer(1 << 14);
  std::string_view response;
  if (!plugin_.Process(body.c_str(), &buffer, &response)) {
    return ErrorReply(500, "the plug-in gave no response");
  }
  return ApiReply{200, "application/json", std::string(response)};
}

ApiReply WorkbenchApi::Explain(const std::string& body, const ExplainOptions& options,
                               bool asText) const {
  ApiReply checked = CheckRequest(body);
  if (checked.status != 0) return checked;
  SpellTrail trail;
  ExplainRequest(explainer_, body, options, &trail);
  if (asText) return ApiReply{200, "text/plain; charset=utf-8", TextReport(trail)};
  return ApiReply{200, "application/json", JsonReport(trail)};
}

}  // namespace zeb
