// zeb serve: the local web workbench. Prepares the plug-in (for grouping and
// the schema) and the grouping library (for explanations) with the same
// tables, then serves the spell editor and its API until interrupted.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "client/cli.h"
#include "client/command_line.h"
#include "client/table_setup.h"
#include "platform/platform.h"
#include "plugin/processor.h"
#include "tools/commands.h"
#include "tools/serve/workbench_api.h"
#include "tools/serve/workbench_server.h"

namespace zeb {
namespace {

constexpr const char* kName = "serve";
// Used when --port is absent. The help text below spells out 8425 by hand, so the two have to be
// changed together.
constexpr int kDefaultPort = 8425;

// The limits and defaults quoted here are plain text, not built from the constants and settings
// that hold them: the 1 MiB body limit, for one, is kMaxRequestBytes in workbench_server.h. A
// change to such a value needs the same change here. ZEB_TABLE_OPTIONS_HELP is joined in as a
// neighbouring string literal.
const char kHelp[] =
    "Usage: zeb serve [OPTIONS]\n"
    "\n"
    "Serves a web workbench for single spells: a spell editor built from the\n"
    "plug-in's schema that groups a spell and shows why each episode got its\n"
    "service lines, and an HTTP API under /api/ for scripts. The pages are built\n"
    "into zeb; nothing is fetched from the network. Stops on Ctrl-C.\n"
    "\n"
    "Options:\n"
    "  --listen ADDR       the numeric address to listen on (default 127.0.0.1,\n"
    "                      this machine only); any address that is not a\n"
    "                      loopback address needs an access token\n"
    "  --port N            the port (default 8425; 0 picks a free one)\n"
    "  --token-file FILE   the access token, read from FILE (or the setting\n"
    "                      ZEB_SERVE_TOKEN); without it a token is made up and\n"
    "                      printed when one is needed. With a token every API\n"
    "                      call needs the header 'Authorization: Bearer TOKEN'\n"
    "  --threads N         the threads that group and explain (default: every\n"
    "                      core); a batch run groups with as many\n"
    "  --max-connections N the connections served at once (default 512); past\n"
    "                      them a new one is answered 503 and closed\n"
    "  --header-timeout S  the seconds a client has to send a request's headers\n"
    "                      (default 10); a body must then keep coming at 1 KiB\n"
    "                      a second on average\n"
    "  --max-upload MIB    the largest file the batch page takes (default 1024)\n"
    "  --max-runs N        files grouped at once (default 4), at most half of\n"
    "                      them (rounded up) for one client address\n"
    "  --max-kept MIB      room for finished runs' results (default 4096); past\n"
    "                      it new uploads are refused until some are "
    "discarded\n" ZEB_TABLE_OPTIONS_HELP
    "\n"
    "API (JSON in and out; the bodies of group and explain need the header\n"
    "'Content-Type: application/json'):\n"
    "  GET  /api/schema    the plug-in's schema document\n"
    "  GET  /api/info      the plug-in's name, description and version\n"
    "  POST /api/group     one request in; the plug-in's response, byte for byte\n"
    "  POST /api/explain   one request in; the explanation of 'zeb explain --json'\n"
    "                      (?service-line=CODE, ?only-key=KEY, ?format=text)\n"
    "  POST /api/batch?format=csv|jsonl[&mode=APC]  a whole file as the body,\n"
    "                      grouped by zeb group; answers {\"Id\":...}\n"
    "  GET  /api/batch/ID  the run's progress; /output and /report its results\n"
    "                      (kept until DELETE /api/batch/ID discards the run,\n"
    "                      or 30 minutes after it was last looked at)\n"
    "Bad requests get a 4xx status and {\"Error\":\"...\"}. Bodies are limited to\n"
    "1 MiB (uploads: --max-upload), header blocks to 32 KiB (431). The Host\n"
    "header must name the address served.\n"
    "\n"
    "Exit status: 0 stopped, 1 the plug-in or the tables could not be loaded,\n"
    "2 usage error (or the address cannot be listened on).\n";

// The token given with --token-file or the setting ZEB_SERVE_TOKEN.
Status GivenToken(const ParsedArgs& parsed, std::optional<std::string>* given) {
  // The file wins over the environment: with --token-file given, ZEB_SERVE_TOKEN is not looked at,
  // even if the file cannot be read. An empty variable counts as unset. When neither is there,
  // *given is left as the caller passed it, which is how "no token given" is told apart from an
  // empty one.
  if (std::optional<std::string> file = parsed.Value("token-file")) {
    std::string token;
    if (!ReadWholeFile(*file, &token)) {
      return Status::Usage("cannot read the token file " + *file);
    }
    // Drops the newline that editors leave at the end of a file, which would otherwise become part
    // of the token. Leading space stays, and a token from the environment is taken unchanged.
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back())))
      token.pop_back();
    *given = token;
  } else if (const char* setting = std::getenv("ZEB_SERVE_TOKEN"); setting && *setting) {
    *given = setting;
  }
  return Status();
}

// Takes plain decimal digits: no sign, space or unit. The six-character cap keeps the value at
// 999999 or less, so strtol cannot overflow even a 32-bit long; it also counts leading zeros, so
// "0000080" is refused. *value is already overwritten when a number fails the range test, so
// callers must not use it after false.
bool ParseCount(const std::string& text, long low, long high, long* value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::strtol(text.c_str(), nullptr, 10);
  return *value >= low && *value <= high;
}

// zeb serve's command line.
struct ServeOptions {
  ServeSettings server;                  // the address, port, threads and access token
  bool generatedToken = false;           // the token was made up here, and is shown
  // This and the next two stay as text until BatchSettingsFor parses them, so a malformed number
  // here is reported after the tables have been loaded, not while the command line is read. An
  // absent option leaves the default in BatchSettings.
  std::optional<std::string> maxUpload;  // --max-upload MiB, read with the batch settings
  std::optional<std::string> maxRuns;    // --max-runs N, likewise
  std::optional<std::string> maxKept;    // --max-kept MiB, likewise
  TableOptions tables;
};

Status ParseServeOptions(const std::vector<std::string>& args, ServeOptions* options) {
  std::vector<OptionSpec> forms = TableOptionSpecs();
  // "token" is listed although serve does not accept it: being known to the parser, it reaches the
  // check below, which explains where a token belongs.
  forms.insert(forms.end(), {{"listen", 0, true},
                             {"port", 0, true},
                             {"token-file", 0, true},
                             {"token", 0, true},
                             {"threads", 0, true},
                             {"max-connections", 0, true},
                             {"header-timeout", 0, true},
                             {"max-upload", 0, true},
                             {"max-runs", 0, true},
                             {"max-kept", 0, true}});
  ParsedArgs parsed;
  if (Status read = ParseArgs(args, forms, &parsed); !read.ok()) return read;
  if (!parsed.positionals().empty()) return Status::Usage("takes no arguments");
  if (parsed.Has("token")) {
    return Status::Usage(
        "a token on the command line is visible to every user of this machine: "
        "put it in a file and give --token-file FILE, or set ZEB_SERVE_TOKEN");
  }
  ServeSettings& settings = options->server;
  if (Status read =
          ParseListenAddress(parsed.Value("listen").value_or("127.0.0.1"), &settings.address);
      !read.ok()) {
    return read;
  }
  // One variable serves each numeric option in turn. It is given the default first and overwritten
  // when the option is present, so it must be set again before the next option that has a default.
  long number = kDefaultPort;
  if (std::optional<std::string> port = parsed.Value("port")) {
    if (!ParseCount(*port, 0, 65535, &number))
      return Status::Usage("--port needs a number from 0 to 65535");
  }
  settings.port = static_cast<int>(number);
  // hardware_concurrency may return 0 when the count is unknown, hence the floor: 0 or 1 gives 2
  // threads, 8 gives 8. The floor is for the default alone; --threads 1 is honoured.
  number = std::max(2u, std::thread::hardware_concurrency());
  if (std::optional<std::string> threads = parsed.Value("threads")) {
    if (!ParseCount(*threads, 1, 1024, &number))
      return Status::Usage("--threads needs a number from 1 to 1024");
  }
  settings.threads = static_cast<size_t>(number);
  if (std::optional<std::string> connections = parsed.Value("max-connections")) {
    if (!ParseCount(*connections, 1, 100000, &number))
      return Status::Usage("--max-connections needs a number from 1 to 100000");
    settings.limits.maxConnections = static_cast<size_t>(number);
  }
  if (std::optional<std::string> seconds = parsed.Value("header-timeout")) {
    if (!ParseCount(*seconds, 1, 3600, &number))
      return Status::Usage("--header-timeout needs a number of seconds from 1 to 3600");
    // The body's grace period is the same: a client slow with its headers
    // is as slow with the start of its body.
    settings.limits.headerDeadline = std::chrono::seconds(number);
    settings.limits.bodyGrace = std::chrono::seconds(number);
    // The idle timeout can be lowered here but not raised. If it stood at 60 seconds,
    // --header-timeout 5 would bring it to 5, while --header-timeout 300 would leave it at 60.
    settings.limits.idleTimeout =
        std::min(settings.limits.idleTimeout, settings.limits.headerDeadline);
  }
  // Comes after --listen has been parsed, because the choice of token depends on the address. A
  // failure to read the given token skips the choice, and either error leaves through the one
  // return below.
  std::optional<std::string> givenToken;
  Status token = GivenToken(parsed, &givenToken);
  if (token.ok()) {
    token =
        ChooseAccessToken(settings.address, givenToken, &settings.token, &options->generatedToken);
  }
  if (!token.ok()) return token;
  options->maxUpload = parsed.Value("max-upload");
  options->maxRuns = parsed.Value("max-runs");
  options->maxKept = parsed.Value("max-kept");
  options->tables = TableOptions::From(parsed);
  return Status();
}

// How the batch page runs zeb group: with the tables served, and uploads
// up to --max-upload.
Status BatchSettingsFor(const ServeOptions& options, const TableChoice& choice,
                        BatchSettings* batch) {
  if (options.maxUpload) {
    long mib = 0;
    if (!ParseCount(*options.maxUpload, 1, 1 << 20, &mib))
      return Status::Usage("--max-upload needs a number of MiB");
    // Widened before the shift: where long has 32 bits, 2048 MiB shifted by 20 would overflow it.
    // As an example, 1024 becomes 1073741824 bytes.
    batch->maxUploadBytes = static_cast<uint64_t>(mib) << 20;
  }
  if (options.maxRuns) {
    long runs = 0;
    if (!ParseCount(*options.maxRuns, 1, 1024, &runs))
      return Status::Usage("--max-runs needs a number from 1 to 1024");
    batch->maxRuns = static_cast<size_t>(runs);
  }
  if (options.maxKept) {
    long mib = 0;
    if (!ParseCount(*options.maxKept, 1, 1 << 20, &mib))
      return Status::Usage("--max-kept needs a number of MiB");
    batch->maxKeptBytes = static_cast<uint64_t>(mib) << 20;
  }
  // A full path beside the running executable, so batch runs do not depend on PATH or the working
  // directory.
  batch->zeb = ExecutableDir() + "/zeb" + platform::kProgramSuffix;
  // The directory that LoadAndPrepare settled on, not the option as typed, so that batch results
  // agree with those of the single-spell pages.
  batch->tablesDir = choice.directory;
  batch->threads = static_cast<int>(options.server.threads);
  // Follows whether a token is in force, given or generated, so this needs the settings as
  // ParseServeOptions left them.
  batch->hideTablesPath = !options.server.token.empty();
  return Status();
}

// Call this after Bind has succeeded: policy() dereferences an optional that Bind fills, and with
// --port 0 the real port is not known earlier.
void PrintWhereServed(const ServeOptions& options, const WorkbenchServer& server,
                      const TableChoice& choice) {
  const ServeSettings& settings = options.server;
  const std::string url = server.policy().BaseUrl();
  if (!server.policy().tokenRequired()) {
    std::printf("zeb serve: the workbench is at %s (Ctrl-C stops)\n", url.c_str());
  } else if (options.generatedToken) {
    // The token follows '#' because browsers keep a URL's fragment to themselves and do not send
    // it in the request. It is printed in full here since the user has no other way to learn a
    // generated token; one that was given is replaced by the word TOKEN below.
    std::printf("zeb serve: the workbench is at %s#token=%s (Ctrl-C stops)\n", url.c_str(),
                settings.token.c_str());
    std::printf("zeb serve: API calls need the header 'Authorization: Bearer %s'\n",
                settings.token.c_str());
  } else {
    std::printf(
        "zeb serve: the workbench is at %s#token=TOKEN, TOKEN being the access token (Ctrl-C "
        "stops)\n",
        url.c_str());
  }
  std::printf("zeb serve: tables %s%s, %zu threads\n", choice.directory.c_str(),
              choice.bundled ? " (the bundled sample tables)" : "", settings.threads);
  // Output to a pipe or file is normally buffered in full, and Run blocks next, so without the
  // flush the address could stay unseen until the server stops.
  std::fflush(stdout);
}

// Serves until Ctrl-C or SIGTERM, which one thread takes (every other
// thread, the pool's included, has them blocked); false when serving
// ended by itself.
bool ServeUntilStopped(WorkbenchServer& server) {
  std::atomic<bool> signalled{false};
  std::thread stopper([&server, &signalled] {
    platform::WaitForBlockedStopRequest();
    // Set before Stop, so that when Run returns because of this call, the other thread already
    // sees true and does not wake a waiter that has gone.
    signalled = true;
    server.Stop();
  });
  const bool served = server.Run();
  // When serving ended by itself, wake the stopper so it can be joined.
  if (!signalled) platform::WakeStopWaiter();
  // The join is needed on both paths: destroying a joinable thread ends the process, and the
  // lambda holds references to signalled and the server. After a wake-up the stopper still calls
  // Stop, on a server whose Run has returned but which is still alive.
  stopper.join();
  return served;
}

// The order of the locals matters. The server borrows api and batch, and locals are destroyed in
// reverse, so it goes first and what it uses outlives it. Each step that fails returns its own
// status, and nothing listens until the plug-in, the tables and the upload folder are ready.
Status RunServe(const ServeOptions& options) {
  std::unique_ptr<LoadedPlugin> plugin;
  TableChoice choice;
  if (Status loaded = LoadAndPrepare(options.tables, &plugin, &choice); !loaded.ok()) return loaded;
  // Explanations run the grouping library itself, prepared with the same
  // tables and key setting as the plug-in.
  Processor explainer;
  if (!explainer.Prepare(choice.directory.c_str())) {
    return Status::Error("cannot load the tables in " + choice.directory + " for explanations");
  }
  WorkbenchApi api(*plugin, explainer);

  // Before any thread starts; a client that goes away while it is
  // answered does not end the server either.
  platform::BlockStopRequests();

  BatchSettings batchSettings;
  // Checked before BatchRuns is constructed, so a bad --max-upload, --max-runs or --max-kept ends
  // the command without touching the upload folders.
  if (Status set = BatchSettingsFor(options, choice, &batchSettings); !set.ok()) return set;
  BatchRuns batch(batchSettings);
  // Reported before the ready() test, so the user hears of removed folders even when a new one
  // could not be made.
  for (const std::string& folder : batch.removedFolders()) {
    std::printf("zeb serve: removed %s, left by a server that is no longer running\n",
                folder.c_str());
  }
  if (!batch.ready()) {
    // Looked up just for the message: it names TMPDIR when that is set and not empty, otherwise
    // the platform's temporary folder.
    const std::optional<std::string> tmp = platform::GetSetting("TMPDIR");
    return Status::Unopenable("cannot make a folder for uploads in " +
                              (tmp && !tmp->empty() ? *tmp : platform::TemporaryFolder()) + ": " +
                              batch.folderError());
  }
  WorkbenchServer server(api, &batch, options.server);
  if (Status bound = server.Bind(); !bound.ok()) return bound;
  PrintWhereServed(options, server, choice);
  // A requested stop makes Run return true and counts as success. False means serving broke down
  // by itself, and becomes an I/O error.
  if (!ServeUntilStopped(server)) return Status::Io("the server stopped unexpectedly");
  std::printf("zeb serve: stopped\n");
  return Status();
}

}  // namespace

// ServeOptions is the link between the two functions named here: ParseServeOptions fills it and
// RunServe reads it, so a new option normally touches the struct, both functions and kHelp.
const Command kServeCommand = {
    kName,
    "Serves a web workbench that groups and explains single spells",
    kHelp,
    ParseThenRun<ServeOptions, ParseServeOptions, RunServe>,
};

}  // namespace zeb
