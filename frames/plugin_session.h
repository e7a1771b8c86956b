// The one prepared plug-in of a Python (or R) process. The plug-in holds
// one processor per process, so the session is process-wide: the first
// Prepare that succeeds fixes its tables for the life of the process, and
// every Grouper (every R grouper) shares it. Prepare takes a lock; once it
// has succeeded, the rest may be called from any thread at once.
#ifndef ZEB_FRAMES_PLUGIN_SESSION_H_
#define ZEB_FRAMES_PLUGIN_SESSION_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "client/loaded_plugin.h"
#include "client/schema_info.h"
#include "client/table_setup.h"
#include "plugin/processor.h"

namespace zeb::frames {

// The tables could not be prepared; the message names the first problem
// the table check finds.
class PrepareError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The process is already prepared with other tables.
class AlreadyPreparedError : public PrepareError {
 public:
  using PrepareError::PrepareError;
};

struct SessionRequest {
  std::string pluginPath;
  std::optional<std::string> tables;   // nothing: the bundled sample tables
  std::optional<std::string> keyFile;  // nothing: the key setting, as zeb reads it
  std::string bundledTables;           // the package's sample tables
};

class PluginSession {
 public:
  // The process's session.
  static PluginSession& Get();

  // Loads and prepares the plug-in, or checks that the tables asked for are
  // the ones already prepared. Throws PrepareError or AlreadyPreparedError.
  void Prepare(const SessionRequest& request);

  // REQUIRES: Prepare has succeeded (each of these throws otherwise).
  const LoadedPlugin& plugin() const;
  const SchemaInfo& schema() const;
  const std::string& schemaDocument() const;
  const TableChoice& tables() const;

  // A Processor of the grouping library prepared with the same tables, for
  // explanations; prepared on first use. Throws PrepareError.
  const Processor& ExplainProcessor();

 private:
  PluginSession() = default;
  void RequirePrepared() const;

  std::mutex mutex_;
  std::atomic<bool> prepared_{false};  // set once, under mutex_; the members below are fixed after
  std::unique_ptr<LoadedPlugin> plugin_;
  TableChoice tables_;
  std::string tablesPath_;   // the directory as resolved, to compare requests
  std::string keyFilePath_;  // the key file given, resolved; empty for the key setting
  std::string schemaDocument_;
  SchemaInfo schema_;
  std::unique_ptr<Processor> explainProcessor_;
};

}  // namespace zeb::frames

#endif  // ZEB_FRAMES_PLUGIN_SESSION_H_
