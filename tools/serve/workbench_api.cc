/*
 * Answers the workbench's calls as plain status, content type and body. The constructor does the
 * per-plug-in work once: it keeps the schema text, builds the info document and reads the modes,
 * and the const calls then just read those members. Grouping and explaining both pass their body
 * through CheckRequest, whose status 0 means "go on"; any other status is already the finished
 * reply. CSV input has its own checks and yields a request in JSON that can be sent on for
 * grouping or explaining.
 */
#include "tools/serve/workbench_api.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "client/json_text.h"
#include "tools/explain/explain_input.h"
#include "tools/explain/json_report.h"
#include "tools/explain/text_report.h"

namespace zeb {

ApiReply ErrorReply(int status, std::string_view message) {
  ApiReply reply;
  reply.status = status;
  reply.body = "{\"Error\":";
  // Escaping keeps the body valid JSON when the message holds quotes, as many here do; contentType
  // stays at its default, JSON.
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
  // Major 3 and minor 1 give the text "3.1", not a number.
  AppendJsonString(&info_, std::to_string(plugin.CS_VersionMjr()) + "." +
                               std::to_string(plugin.CS_VersionMnr()));
  rapidjson::Document schema;
  schema.Parse(schema_.c_str());
  // Each step is tested before it is taken, since rapidjson's operator[] asserts on a missing
  // member. A schema of another shape leaves modes_ empty, and HasMode then answers false.
  if (schema.IsObject() && schema.HasMember("SpellEpisode") && schema["SpellEpisode"].IsObject() &&
      schema["SpellEpisode"].HasMember("Modes") && schema["SpellEpisode"]["Modes"].IsArray()) {
    for (const auto& mode : schema["SpellEpisode"]["Modes"].GetArray()) {
      if (mode.IsObject() && mode.HasMember("Name") && mode["Name"].IsString())
        modes_.push_back(mode["Name"].GetString());
    }
  }
  // A failed parse may leave schemaInfo_ half filled, so it is put back to its default state.
  if (!ParseSchema(schema_, &schemaInfo_).ok()) schemaInfo_ = SchemaInfo();
  info_ += ",\"Protocol\":";
  AppendJsonString(&info_, plugin.CS_ProtocolFormat());
  info_ += "}";
}

bool WorkbenchApi::HasMode(const std::string& name) const {
  // As zeb group takes --mode: in any case.
  const auto same = [](char a, char b) {
    // tolower is undefined for negative values, which a plain char above 127 can be.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  for (const std::string& mode : modes_) {
    // Sizes are compared first because this form of std::equal reads mode.size() characters from
    // name, past the end of a shorter one.
    if (mode.size() == name.size() && std::equal(mode.begin(), mode.end(), name.begin(), same))
      return true;
  }
  return false;
}

std::string WorkbenchApi::ModeNames() const {
  std::string names;
  for (const std::string& mode : modes_) names += (names.empty() ? "" : ", ") + mode;
  return names;
}

// Status 0 is an internal mark and must not be sent as a reply. *episodes is written only when the
// body passes.
ApiReply WorkbenchApi::CheckRequest(const std::string& body, size_t* episodes) {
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
  // Just the type is checked here: an unknown mode name passes and is left to the plug-in.
  const auto group = request.FindMember("Group");
  if (group == request.MemberEnd() || !group->value.IsString()) {
    return ErrorReply(400, "the request names no mode: it needs \"Group\", a text such as \"APC\"");
  }
  const auto spell = request.FindMember("Spell");
  if (spell == request.MemberEnd() || !spell->value.IsObject()) {
    return ErrorReply(400, "the request has no \"Spell\" object");
  }
  // A missing "Episodes", or one that is no array, counts as 0 and is not refused.
  if (episodes != nullptr) {
    const auto list = spell->value.FindMember("Episodes");
    *episodes = list != spell->value.MemberEnd() && list->value.IsArray() ? list->value.Size() : 0;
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
  // The view is copied into a string of its own, since this thread's next request reuses the
  // buffer.
  return ApiReply{200, "application/json", std::string(response)};
}

ApiReply WorkbenchApi::Explain(const std::string& body, const ExplainOptions& options,
                               bool asText) const {
  size_t episodes = 0;
  ApiReply checked = CheckRequest(body, &episodes);
  if (checked.status != 0) return checked;
  // An explanation grows faster than its spell (every walk of every
  // episode, in full): a bound on the episodes bounds what one call holds.
  if (episodes > kMaxExplainEpisodes) {
    // 200 episodes still pass; 201 get this 413.
    return ErrorReply(413, "the spell has " + std::to_string(episodes) +
                               " episodes: /api/explain explains at most " +
                               std::to_string(kMaxExplainEpisodes));
  }
  SpellTrail trail;
  ExplainRequest(explainer_, body, options, &trail);
  if (asText) return ApiReply{200, "text/plain; charset=utf-8", TextReport(trail)};
  return ApiReply{200, "application/json", JsonReport(trail)};
}

ApiReply WorkbenchApi::RequestFromCsv(const std::string& body) const {
  rapidjson::Document given;
  given.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
  // The order matters: HasMember may be asked of an object only, and operator[] needs the member
  // to exist.
  if (given.HasParseError() || !given.IsObject() || !given.HasMember("Csv") ||
      !given["Csv"].IsString()) {
    return ErrorReply(400,
                      "send {\"Csv\": \"the header line and the spell's rows\", \"Mode\": ...}");
  }
  ExplainInput input;
  input.schema = schemaInfo_;
  input.name = "the CSV";
  // A "Mode" that is absent or not a string becomes empty, and an empty mode means the schema's
  // first one below.
  const std::string mode = given.HasMember("Mode") && given["Mode"].IsString()
                               ? std::string(given["Mode"].GetString())
                               : std::string();
  const SchemaMode* found = schemaInfo_.Find(
      mode.empty() && !schemaInfo_.modes.empty() ? schemaInfo_.modes.front().name : mode);
  if (found == nullptr) {
    return ErrorReply(400, "\"Mode\" names a mode of the plug-in (its modes: " + ModeNames() + ")");
  }
  // The schema's spelling replaces the caller's: "apc" goes into the request as "APC".
  input.mode = found->name;
  const std::string text(given["Csv"].GetString(), given["Csv"].GetStringLength());
  std::string request;
  std::vector<std::string> skipped, notes;
  if (const Status read = RequestFromInput(text, input, &request, &skipped, &notes); !read.ok()) {
    std::string message = read.message();
    // The rows given are one spell: "pick one with --spell" means more than one.
    const size_t pick = message.find("; pick one with --spell ID");
    if (pick != std::string::npos) message = message.substr(0, pick) + ": give the rows of one";
    // The rows that could not be read say where first.
    std::string where;
    for (const std::string& line : skipped) where += line + "; ";
    return ErrorReply(400, where + message);
  }
  // request is already JSON and goes in as it is; escaping it would turn the object into a text.
  std::string reply = "{\"Request\":" + request + ",\"Notes\":[";
  // One flag serves both lists, so a comma also falls between the last note and the first skipped
  // row. Rows skipped in a successful read are thus reported, after the notes.
  bool first = true;
  for (std::vector<std::string>* list : {&notes, &skipped}) {
    for (const std::string& note : *list) {
      if (!first) reply += ',';
      first = false;
      AppendJsonString(&reply, note);
    }
  }
  reply += "]}";
  return ApiReply{200, "application/json", reply};
}

}  // namespace zeb
