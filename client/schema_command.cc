// zeb schema: the plug-in's schema document, once prepared.
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>

#include "client/cli.h"
#include "client/command.h"
#include "client/table_setup.h"

namespace zeb {
namespace {

constexpr const char kName[] = "schema";

const char kHelp[] =
    "Usage: zeb schema [--compact] [OPTIONS]\n"
    "\n"
    "Prepares the plug-in with the tables and prints its schema document: per\n"
    "mode the input and output fields with their types and published\n"
    "attributes. Indented for reading by default; --compact prints the exact\n"
    "bytes the plug-in's CS_GetSchema gives (no line feed after them).\n"
    "\n"
    "Options:\n"
    "  --compact          the document exactly as the plug-in writes it\n" ZEB_TABLE_OPTIONS_HELP
    "\n"
    "Exit status: 0 done, 1 the plug-in or the tables could not be loaded,\n"
    "2 usage error, 3 the output could not be written.\n";

struct SchemaOptions {
  bool compact = false;  // the plug-in's bytes, not indented
  TableOptions tables;
};

// Joins --compact and the shared table options into one list of forms, since ParseArgs has to know
// them all in a single pass over the arguments. *options is written only after parsing has
// succeeded and no positional argument was found.
Status ParseSchemaOptions(const std::vector<std::string>& args, SchemaOptions* options) {
  std::vector<OptionSpec> forms = {{"compact", 0, false}};
  for (const OptionSpec& option : TableOptionSpecs()) forms.push_back(option);
  ParsedArgs parsed;
  if (Status read = ParseArgs(args, forms, &parsed); !read.ok()) return read;
  if (!parsed.positionals().empty()) return Status::Usage("takes no arguments");
  options->compact = parsed.Has("compact");
  options->tables = TableOptions::From(parsed);
  return Status();
}

// Holds the whole text in memory before writing, so a failure to load, prepare or parse leaves
// standard output empty.
Status PrintSchema(const SchemaOptions& options) {
  std::unique_ptr<LoadedPlugin> plugin;
  TableChoice tables;
  if (Status loaded = LoadAndPrepare(options.tables, &plugin, &tables); !loaded.ok()) return loaded;
  const std::string document = plugin->Schema();

  // With --compact this copy goes out as it is, without being parsed, so even a document that is
  // not JSON can be looked at that way.
  std::string text = document;
  if (!options.compact) {
    rapidjson::Document parsedDocument;
    parsedDocument.Parse(document.c_str(), document.size());
    if (parsedDocument.HasParseError()) return Status::Error("the plug-in's schema is not JSON");
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    // Two spaces per level. Pretty printing changes the white space between tokens and keeps the
    // members in the order of the document.
    writer.SetIndent(' ', 2);
    parsedDocument.Accept(writer);
    text.assign(buffer.GetString(), buffer.GetSize());
    // The indented form ends its last line; the compact form must not gain a byte.
    text.push_back('\n');
  }
  // An Io status keeps a failed write apart from the Error statuses above; the help gives it an
  // exit status of its own.
  if (!WriteStandardOutput(text)) return Status::Io("cannot write the schema");
  return Status();
}

}  // namespace

const Command kSchemaCommand = {kName, "Prints the plug-in's schema document", kHelp,
                                ParseThenRun<SchemaOptions, ParseSchemaOptions, PrintSchema>};

}  // namespace zeb
