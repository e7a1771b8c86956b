/*
 * Turns the plug-in's JSON schema into plain structs and answers questions about them. ParseSchema
 * walks SpellEpisode and its Modes and has ReadFields copy three field lists per mode; the lookups
 * of SchemaInfo then work on those copies alone. A broken outer structure is an error, while a
 * mode or field entry without a usable name is skipped.
 */
#include "client/schema_info.h"

#include <rapidjson/document.h>

#include <cctype>

namespace zeb {
namespace {

// A missing key, or one that holds no array, gives an empty list and no error, so a mode may leave
// out any of its lists.
std::vector<SchemaField> ReadFields(const rapidjson::Value& mode, const char* key) {
  std::vector<SchemaField> fields;
  auto member = mode.FindMember(key);
  if (member == mode.MemberEnd() || !member->value.IsArray()) return fields;
  for (const rapidjson::Value& entry : member->value.GetArray()) {
    if (!entry.IsObject()) continue;
    auto name = entry.FindMember("Name");
    auto type = entry.FindMember("Type");
    if (name == entry.MemberEnd() || !name->value.IsString()) continue;
    SchemaField field;
    field.name = name->value.GetString();
    if (type != entry.MemberEnd() && type->value.IsString()) {
      const std::string typeText = type->value.GetString();
      // The fixed entries every mode lists first.
      if (typeText == "errorarray" || field.name == "Id") continue;
      // Only the exact text "stringarray" makes a list; a field whose Type is missing or no string
      // stays a single value.
      field.list = typeText == "stringarray";
    }
    auto uppercase = entry.FindMember("uppercase");
    // The schema writes this flag as a string: "uppercase": "true" counts, a JSON true does not.
    field.uppercase = uppercase != entry.MemberEnd() && uppercase->value.IsString() &&
                      std::string(uppercase->value.GetString()) == "true";
    fields.push_back(std::move(field));
  }
  return fields;
}

}  // namespace

// Two passes, so that an exact match wins over an earlier mode that differs only in case. The
// pointer leads into modes and is void once that vector changes; nullptr when no mode matches.
const SchemaMode* SchemaInfo::Find(const std::string& name) const {
  for (const SchemaMode& mode : modes) {
    if (mode.name == name) return &mode;
  }
  auto lower = [](std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const SchemaMode& mode : modes) {
    if (lower(mode.name) == lower(name)) return &mode;
  }
  return nullptr;
}

// One set over all modes: a name that is a list in one mode is reported even if another mode types
// it as a single value.
std::set<std::string> SchemaInfo::ListFieldNames() const {
  std::set<std::string> names;
  for (const SchemaMode& mode : modes) {
    for (const auto* fields :
         {&mode.inputEpisodeFields, &mode.outputSpellFields, &mode.outputEpisodeFields}) {
      for (const SchemaField& field : *fields) {
        if (field.list) names.insert(field.name);
      }
    }
  }
  return names;
}

std::string SchemaInfo::ModeNames() const {
  std::string names;
  for (const SchemaMode& mode : modes) names += (names.empty() ? "" : ", ") + mode.name;
  return names;
}

// Modes are appended, so *schema should come in empty. The error returns all lie before the loop
// and leave it untouched.
Status ParseSchema(const std::string& document, SchemaInfo* schema) {
  rapidjson::Document doc;
  doc.Parse(document.c_str(), document.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    return Status::Error("the plug-in's schema is not a JSON object");
  }
  auto spellEpisode = doc.FindMember("SpellEpisode");
  if (spellEpisode == doc.MemberEnd() || !spellEpisode->value.IsObject()) {
    return Status::Error("the plug-in's schema has no \"SpellEpisode\"");
  }
  auto modes = spellEpisode->value.FindMember("Modes");
  if (modes == spellEpisode->value.MemberEnd() || !modes->value.IsArray()) {
    return Status::Error("the plug-in's schema has no \"Modes\"");
  }
  for (const rapidjson::Value& mode : modes->value.GetArray()) {
    if (!mode.IsObject()) continue;
    auto name = mode.FindMember("Name");
    if (name == mode.MemberEnd() || !name->value.IsString()) continue;
    SchemaMode info;
    info.name = name->value.GetString();
    info.inputEpisodeFields = ReadFields(mode, "InputEpisodeFields");
    info.outputSpellFields = ReadFields(mode, "OutputSpellFields");
    info.outputEpisodeFields = ReadFields(mode, "OutputEpisodeFields");
    // The strings in info are copies, so the schema outlives doc.
    schema->modes.push_back(std::move(info));
  }
  return Status();
}

}  // namespace zeb
