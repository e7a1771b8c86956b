// zeb-bench-plugin: loads the plug-in in a process of its own, so that what
// it measures is not polluted by other table sets.
//   prepare DIR [--repeat R]   times CS_Prepare and reports the resident memory
//   responses DIR IN OUT       writes the response of each request line of IN
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/request_file.h"
#include "client/command_line.h"
#include "client/loaded_plugin.h"

namespace zeb::bench {
namespace {

// Goes to standard output when help is asked for, and to standard error with exit status 2 when
// the arguments are wrong.
constexpr const char* kUsage =
    "usage: zeb-bench-plugin prepare DIR [--repeat R] [--plugin LIB]\n"
    "       zeb-bench-plugin responses DIR INPUT OUTPUT [--repeat R] [--plugin LIB]\n"
    "DIR is the directory of the six enciphered tables; the key comes from\n"
    "ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE, as for any host.\n"
    "prepare prints one line: prepare_seconds (the fastest of R prepares),\n"
    "first_prepare_seconds, and rss_before_kib, rss_after_kib, hwm_kib (VmRSS\n"
    "before and after the first prepare, and VmHWM after it).\n"
    "responses writes the response to each request of INPUT, one per line;\n"
    "with --repeat R the requests are grouped R times (for profiling) and the\n"
    "responses of the last pass are written.\n";

// A "Vm...:" line of /proc/self/status, in KiB; -1 when missing.
long StatusKib(const char* key) {
  // Opened afresh on each call, since the kernel writes the figures out as the file is read.
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t keyLength = std::strlen(key);
  while (std::getline(status, line)) {
    // The colon must follow the key directly, so a key that is only the start of a longer name
    // does not match.
    if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':') {
      // strtol skips the blanks after the colon and stops at the unit: "VmRSS:    20480 kB" gives
      // 20480.
      return std::strtol(line.c_str() + keyLength + 1, nullptr, 10);
    }
  }
  return -1;
}

// The directory as CS_Prepare wants it: followed directly by the file names.
std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

// Prepares the same directory repeat times in this one process. Only the first pass meets fresh
// memory, so the memory figures are taken there and its time is kept apart: passes of 0.5, 0.3 and
// 0.4 seconds report 0.5 as the first and 0.3 as the fastest.
int Prepare(const LoadedPlugin& plugin, const std::string& dir, int repeat) {
  // Must be read before the first CS_Prepare, as the baseline to set against the figure after it.
  const long rssBefore = StatusKib("VmRSS");
  double fastest = 0;
  double first = 0;
  long rssAfter = 0;
  long hwm = 0;
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = plugin.CS_Prepare(dir.c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Any failed pass ends the run with nothing on standard output, so a reader never gets figures
    // from part of the passes.
    if (!ok) {
      std::fprintf(stderr, "zeb-bench-plugin: CS_Prepare failed for %s\n", dir.c_str());
      return 1;
    }
    if (i == 0) {
      first = fastest = seconds;
      // Read after the clock has stopped, so that going through /proc does not count as prepare
      // time.
      rssAfter = StatusKib("VmRSS");
      hwm = StatusKib("VmHWM");
    } else if (seconds < fastest) {
      fastest = seconds;
    }
  }
  std::printf(
      "prepare_seconds=%.6f first_prepare_seconds=%.6f rss_before_kib=%ld rss_after_kib=%ld "
      "hwm_kib=%ld\n",
      fastest, first, rssBefore, rssAfter, hwm);
  return 0;
}

int Responses(const LoadedPlugin& plugin, const std::string& dir, const std::string& input,
              const std::string& output, int repeat) {
  if (!plugin.CS_Prepare(dir.c_str())) {
    std::fprintf(stderr, "zeb-bench-plugin: CS_Prepare failed for %s\n", dir.c_str());
    return 1;
  }
  std::vector<std::string> requests;
  if (!ReadLines(input, &requests)) {
    std::fprintf(stderr, "zeb-bench-plugin: cannot read %s\n", input.c_str());
    return 1;
  }
  // One buffer of 1 MiB serves all the extra passes, whose responses are thrown away.
  std::vector<char> buffer(1 << 20);
  // Starts at 1 because the writing pass below is the last one: with repeat 3 this loop runs
  // twice, and with 1 not at all.
  for (int pass = 1; pass < repeat; ++pass) {
    for (const std::string& request : requests) {
      plugin.CS_Process(0, request.c_str(), buffer.data(), buffer.size());
    }
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  for (const std::string& request : requests) out << plugin.Process(request) << '\n';
  // Closed before the check, so that an error in writing out the last buffered bytes is seen too.
  out.close();
  if (!out) {
    std::fprintf(stderr, "zeb-bench-plugin: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

// Exit status 0 is success or help, 1 a failure while loading, preparing, reading or writing, and
// 2 a wrong command line.
int Main(int argc, char** argv) {
  const std::vector<std::string> all(argv + 1, argv + argc);
  // Looked for before parsing, so help is given even when the other arguments would be refused.
  if (WantsHelp(all)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  ParsedArgs parsed;
  std::string error;
  if (const Status read = ParseArgs(all, {{"plugin", 0, true}, {"repeat", 0, true}}, &parsed);
      !read.ok()) {
    std::fprintf(stderr, "zeb-bench-plugin: %s\n%s", read.message().c_str(), kUsage);
    return 2;
  }
  const std::vector<std::string>& args = parsed.positionals();
  const std::string pluginPath = parsed.Value("plugin").value_or(LoadedPlugin::DefaultPath());
  // atoi gives 0 for text that is not a number, which the test for repeat < 1 then turns into the
  // usage message.
  const int repeat = std::atoi(parsed.Value("repeat").value_or("1").c_str());
  // The count is checked first, so args[0] is not touched when there are no positionals; it also
  // guarantees the args[1] to args[3] used below.
  const bool prepare = args.size() == 2 && args[0] == "prepare";
  const bool responses = args.size() == 4 && args[0] == "responses";
  if ((!prepare && !responses) || repeat < 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::unique_ptr<LoadedPlugin> loaded;
  if (const Status status = LoadedPlugin::Load(pluginPath, &loaded); !status.ok()) {
    std::fprintf(stderr, "zeb-bench-plugin: %s\n", status.ToString().c_str());
    return 1;
  }
  // Borrowed from loaded, which keeps the plug-in until Main returns.
  const LoadedPlugin& plugin = *loaded;
  const std::string dir = WithSlash(args[1]);
  return prepare ? Prepare(plugin, dir, repeat) : Responses(plugin, dir, args[2], args[3], repeat);
}

}  // namespace
}  // namespace zeb::bench

int main(int argc, char** argv) { return zeb::bench::Main(argc, argv); }
