/*
 * Prepares the process's plug-in once and hands out what that gave. Prepare resolves the paths
 * asked for, then either compares them with those already prepared, or chooses the tables, loads
 * the plug-in, prepares it and parses its schema. The accessors test prepared_ and take no lock,
 * so what they return must not change once that flag is set. ExplainProcessor takes the lock,
 * because it builds its own processor on first use.
 */
#include "frames/plugin_session.h"

#include <limits.h>
#include <stdlib.h>

#include <exception>

#include "tools/table_check.h"

namespace zeb::frames {
namespace {

// The path with links and "." resolved, so that two spellings of one
// directory compare equal; the path as given when it does not exist.
std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return path;
  return buffer;
}

}  // namespace

PluginSession& PluginSession::Get() {
  static PluginSession* session =
      new PluginSession();  // never destroyed: worker threads may outlive exit
  return *session;
}

void PluginSession::Prepare(const SessionRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string wanted = Resolved(request.tables.value_or(request.bundledTables));
  const std::string wantedKey = request.keyFile ? Resolved(*request.keyFile) : std::string();
  if (prepared_) {
    if (wanted != tablesPath_) {
      throw AlreadyPreparedError(
          "this process has already prepared the tables in " + tables_.directory +
          ", and the plug-in holds one processor per process: group with those, or with the tables "
          "in " +
          request.tables.value_or(request.bundledTables) + " in another process");
    }
    // A request without a key file accepts whatever key the tables were prepared with. One that
    // names a key file must match it: after a first Prepare without a key file, keyFilePath_ is
    // empty, so any named file throws.
    if (!wantedKey.empty() && wantedKey != keyFilePath_) {
      throw AlreadyPreparedError("the tables in " + tables_.directory +
                                 " are already prepared with " + tables_.keySource +
                                 ", not the key file " + *request.keyFile);
    }
    return;
  }

  TableChoice choice;
  if (const Status chosen =
          ChooseTables(request.tables, request.keyFile, request.bundledTables, &choice);
      !chosen.ok()) {
    throw PrepareError(chosen.ToString());
  }
  // A plug-in loaded by an earlier Prepare that failed further on is kept, so a retry skips the
  // load and does not look at its own pluginPath.
  if (plugin_ == nullptr) {
    if (const Status loaded = LoadedPlugin::Load(request.pluginPath, &plugin_); !loaded.ok()) {
      throw PrepareError(loaded.ToString());
    }
  }
  SetTableDiagnosis(DiagnoseTables);
  if (const Status prepared = PrepareTables(*plugin_, choice); !prepared.ok()) {
    throw PrepareError("cannot load the tables in " + choice.directory + ": " +
                       prepared.ToString());
  }
  std::string document = plugin_->Schema();
  SchemaInfo schema;
  if (const Status read = ParseSchema(document, &schema); !read.ok()) {
    throw PrepareError("the plug-in's schema: " + read.message());
  }

  // Members are filled only after every step that can be refused, so a failed Prepare leaves
  // prepared_ false and can be tried again. prepared_ comes last: a thread that reads it as true
  // without the lock also sees the members written before it.
  tables_ = choice;
  tablesPath_ = wanted;
  keyFilePath_ = wantedKey;
  schemaDocument_ = std::move(document);
  schema_ = std::move(schema);
  prepared_ = true;
}

void PluginSession::RequirePrepared() const {
  if (!prepared_) throw PrepareError("the plug-in is not prepared: make a Grouper first");
}

const LoadedPlugin& PluginSession::plugin() const {
  RequirePrepared();
  return *plugin_;
}

const SchemaInfo& PluginSession::schema() const {
  RequirePrepared();
  return schema_;
}

const std::string& PluginSession::schemaDocument() const {
  RequirePrepared();
  return schemaDocument_;
}

const TableChoice& PluginSession::tables() const {
  RequirePrepared();
  return tables_;
}

const Processor& PluginSession::ExplainProcessor() {
  RequirePrepared();
  std::lock_guard<std::mutex> lock(mutex_);
  if (explainProcessor_ == nullptr) {
    auto processor = std::make_unique<Processor>();
    bool ok = false;
    try {
      ok = processor->Prepare(tables_.directory.c_str());
    } catch (const std::exception& e) {
      throw PrepareError("cannot load the tables in " + tables_.directory +
                         " for the explanation: " + e.what());
    }
    if (!ok)
      throw PrepareError("cannot load the tables in " + tables_.directory + " for the explanation");
    // Stored only once prepared, so after a failure the next call starts afresh. It is never
    // replaced, which keeps the returned reference good after the lock is released.
    explainProcessor_ = std::move(processor);
  }
  return *explainProcessor_;
}

}  // namespace zeb::frames
