/*
 * Runs other programs as child processes and turns what they report into figures. RunChild starts
 * a program, gathers its standard output and gives back its exit status. MeasurePrepare takes its
 * numbers from key=value pairs in that output, while MeasureGroupRun takes them from a JSON
 * summary file the child writes. Both check a child's report in full before they store its
 * numbers.
 */
#include "bench/child_runs.h"

#include <rapidjson/document.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zeb::bench {
namespace {

// The number after "key=" in a line of key=value pairs.
bool Field(const std::string& line, const std::string& key, double* value) {
  const std::string needle = key + "=";
  // A match counts at the start of the line or after a space. Otherwise "prepare_seconds=" would
  // be found inside "first_prepare_seconds=".
  size_t at = line.find(needle);
  while (at != std::string::npos && at != 0 && line[at - 1] != ' ') at = line.find(needle, at + 1);
  if (at == std::string::npos) return false;
  *value = std::strtod(line.c_str() + at + needle.size(), nullptr);
  return true;
}

}  // namespace

// argv[0] must be a path, as execv does not search PATH. Output is appended to out. The result is
// -1 when no child could be started or a signal ended it, and 127 when the program could not be
// executed.
int RunChild(const std::vector<std::string>& argv, std::string* out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit leaves out the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent holds a write end, read would never report the end of the output.
  close(pipeFds[1]);
  char chunk[4096];
  ssize_t n;
  // Drained before waitpid, since a child blocked on a full pipe would never exit.
  while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0)
    out->append(chunk, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

Status MeasurePrepare(const std::string& probe, const std::string& tablesDir, int repeat,
                      PrepareFigure* figure) {
  std::string out;
  const int status =
      RunChild({probe, "prepare", tablesDir, "--repeat", std::to_string(repeat)}, &out);
  double seconds, first, before, after, hwm;
  if (status != 0 || !Field(out, "prepare_seconds", &seconds) ||
      !Field(out, "first_prepare_seconds", &first) || !Field(out, "rss_before_kib", &before) ||
      !Field(out, "rss_after_kib", &after) || !Field(out, "hwm_kib", &hwm)) {
    return Status::Error(probe + " prepare " + tablesDir + " failed (status " +
                         std::to_string(status) + ")");
  }
  figure->seconds = seconds;
  figure->firstSeconds = first;
  figure->rssBeforeKib = static_cast<long>(before);
  figure->rssAfterKib = static_cast<long>(after);
  figure->hwmKib = static_cast<long>(hwm);
  return Status();
}

Status MeasureGroupRun(const std::string& zeb, const std::string& input, const std::string& output,
                       const std::string& tablesDir, int threads, int repeat,
                       GroupRunFigure* figure) {
  const std::string summaryPath = output + ".summary.json";
  for (int i = 0; i < repeat; ++i) {
    std::string out;
    const int status = RunChild({zeb, "group", input, "-o", output, "-j", std::to_string(threads),
                                 "--quiet", "--tables", tablesDir, "--summary", summaryPath},
                                &out);
    std::ifstream summaryFile(summaryPath, std::ios::binary);
    std::stringstream text;
    text << summaryFile.rdbuf();
    rapidjson::Document summary;
    summary.Parse(text.str().c_str());
    if (status != 0 || summary.HasParseError() || !summary.IsObject() ||
        !summary.HasMember("Seconds") || !summary["Seconds"].IsNumber() ||
        !summary.HasMember("Spells") || !summary["Spells"].IsObject() ||
        !summary["Spells"].HasMember("Read") || !summary["Spells"]["Read"].IsUint64()) {
      return Status::Error(zeb + " group -j " + std::to_string(threads) + " failed (status " +
                           std::to_string(status) + ")");
    }
    const double seconds = summary["Seconds"].GetDouble();
    // Keeps the fastest run. The first one overwrites whatever figure held, so a caller can pass
    // the same figure again.
    if (i == 0 || seconds < figure->seconds) figure->seconds = seconds;
    figure->spells = summary["Spells"]["Read"].GetUint64();
  }
  std::remove(summaryPath.c_str());
  std::remove(output.c_str());
  return Status();
}

}  // namespace zeb::bench
