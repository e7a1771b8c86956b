/*
 * Streams a JSON description of the registered modes straight into the caller's buffer, with no
 * document built in memory first. WriteSchema opens the outer objects and passes each registry
 * entry to WriteMode, which writes the mode's properties and then its input and output field
 * lists. All helpers share one RapidJSON writer that places commas from its nesting state, so each
 * Start needs its End and each key must be followed by exactly one value.
 */
#include "plugin/schema_writer.h"

#include <rapidjson/writer.h>

#include <string_view>

#include "modes/mode_processor.h"
#include "plugin/bounded_output_buffer.h"
#include "records/field_definitions.h"

namespace zeb {
namespace {

using SchemaWriter = rapidjson::Writer<BoundedOutputBuffer>;

// Passes the sizes explicitly because a string_view need not end in a zero byte.
void Member(SchemaWriter& writer, std::string_view key, std::string_view value) {
  writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
  writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void FixedEntry(SchemaWriter& writer, std::string_view name, std::string_view type) {
  writer.StartObject();
  Member(writer, "Name", name);
  Member(writer, "Type", type);
  writer.EndObject();
}

// Id and Errors come first in the list, even when names is empty.
void OutputFields(SchemaWriter& writer, std::string_view key, const FieldNameList& names) {
  writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
  writer.StartArray();
  FixedEntry(writer, "Id", "string");
  FixedEntry(writer, "Errors", "errorarray");
  for (const std::string& name : names)
    FixedEntry(writer, name, FieldTypeName(FindFieldType(name)));
  writer.EndArray();
}

void WriteMode(SchemaWriter& writer, std::string_view registeredName, const IModeProcessor& mode) {
  writer.StartObject();
  Member(writer, "Name", mode.Name());
  Member(writer, "Description", mode.Description());
  writer.Key("MaxEpisodes");
  writer.Int(mode.MaxEpisodes());
  writer.Key("HideSpellOutput");
  writer.Bool(mode.HideSpellOutput());

  writer.Key("InputSpellFields");
  writer.StartArray();
  writer.StartObject();
  Member(writer, "Name", "Id");
  Member(writer, "Type", "string");
  // Attributes are written as JSON strings, "true" in quotes, unlike HideSpellOutput above, which
  // is a real boolean.
  Member(writer, "required", "true");
  Member(writer, "persistOnCopy", "true");
  writer.EndObject();
  writer.EndArray();

  writer.Key("InputEpisodeFields");
  writer.StartArray();
  FixedEntry(writer, "Id", "string");
  for (const std::string& name : mode.InputEpisodeFields()) {
    writer.StartObject();
    Member(writer, "Name", name);
    Member(writer, "Type", FieldTypeName(FindFieldType(name)));
    // Looked up by the name the mode is registered under, not by the mode.Name() written above. A
    // null result means no attributes, and the entry keeps just Name and Type.
    if (const AttributeList* attributes = FindFieldDefinition(registeredName, name)) {
      for (const auto& [attribute, value] : *attributes) Member(writer, attribute, value);
    }
    writer.EndObject();
  }
  writer.EndArray();

  OutputFields(writer, "OutputSpellFields", mode.OutputSpellFields());
  OutputFields(writer, "OutputEpisodeFields", mode.OutputEpisodeFields());
  writer.EndObject();
}

}  // namespace

int32_t WriteSchema(const ModeRegistry& modes, char* buffer, uint64_t capacity) {
  BoundedOutputBuffer out(buffer, buffer == nullptr ? 0 : capacity);
  SchemaWriter writer(out);
  writer.StartObject();
  writer.Key("SchemaHeader");
  writer.StartObject();
  Member(writer, "Format", "SpellEpisode");
  Member(writer, "Version", "1.4");
  writer.EndObject();
  writer.Key("SpellEpisode");
  writer.StartObject();
  writer.Key("Modes");
  writer.StartArray();
  for (const auto& [name, mode] : modes) WriteMode(writer, name, *mode);
  writer.EndArray();
  writer.EndObject();
  writer.EndObject();
  out.Finish();
  return out.Result();
}

}  // namespace zeb
