// zeb-bench: every performance figure of the plug-in, each a ratio of two
// things measured side by side in the same run. scripts/bench generates the
// workload and runs it; see BENCHMARKS.md.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/child_runs.h"
#include "bench/cipher_bench.h"
#include "bench/grouping_bench.h"
#include "bench/request_file.h"
#include "bench/serve_bench.h"
#include "bench/thread_bench.h"
#include "client/command_line.h"
#include "client/loaded_plugin.h"

namespace zeb::bench {
namespace {

constexpr const char* kUsage =
    "usage: zeb-bench --data DIR --sample-tables DIR --sample-spells FILE\n"
    "                 --workload-tables DIR [--quick] [--only PART,...] [--benchmark_...]\n"
    "  --data DIR             the generated workload (scripts/bench makes it): tables-1,\n"
    "                         tables-10, tables-100, tables-realistic, scale-K-spells.jsonl\n"
    "                         (K = 1, 10, 100), realistic-spells.jsonl,\n"
    "                         episodes-N.jsonl, threads.jsonl\n"
    "  --sample-tables DIR    the enciphered sample tables\n"
    "  --sample-spells FILE   the sample requests (data/sample/spells.jsonl)\n"
    "  --workload-tables DIR  plain tables to draw a larger threads.jsonl from\n"
    "  --quick                shorter runs, one repetition\n"
    "  --only PARTS           any of grouping,episodes,cipher,prepare,threads,serve\n"
    "                         (grouping is sample, scales and realistic: the sample\n"
    "                         tables, the synthetic scales 1, 10 and 100, the\n"
    "                         realistic shape; threads is inprocess, N threads of\n"
    "                         this process on one plug-in, and batch, zeb group -j N;\n"
    "                         serve is zeb serve over HTTP)\n"
    "The table key comes from ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE.\n";

// Each count needs an input file episodes-N.jsonl in the data directory. Main registers one
// benchmark per count, and EpisodeFigures looks the results up by the same numbers. The entry 1
// must stay, since that run is the base the other counts are divided by.
constexpr int kEpisodeCounts[] = {1, 2, 4, 8, 16, 32, 64, 87};
// Neighbours must stay a factor of ten apart, in rising order, because PrepareFigures divides each
// scale by the one before it and judges the step against 10. The row texts and the lookups in
// GroupingFigures spell out 1, 10 and 100 and have to change along with this list.
constexpr int kScales[] = {1, 10, 100};

struct Options {
  std::string data;
  std::string sampleTables;
  std::string sampleSpells;
  std::string workloadTables;
  bool quick = false;
  // The default holds just the umbrella names; Wants maps the finer names such as "sample" or
  // "batch" onto them.
  std::set<std::string> parts = {"grouping", "episodes", "cipher", "prepare", "threads", "serve"};
  // An exact name wins, then the umbrella that contains it. With --only grouping, Wants("sample"),
  // Wants("scales") and Wants("realistic") are true; with --only scales, just the middle one is.
  bool Wants(const char* part) const {
    const std::string name = part;
    if (parts.count(name)) return true;
    // "large" is the earlier name of the synthetic scales.
    if (name == "scales") return parts.count("grouping") || parts.count("large");
    if (name == "sample" || name == "realistic") return parts.count("grouping");
    if (name == "inprocess" || name == "batch") return parts.count("threads");
    return false;
  }
};

// One benchmark's result: real time per iteration in nanoseconds (the median
// of the repetitions when there are several) and its counters.
struct Result {
  double nanoseconds = 0;
  std::map<std::string, double> counters;
};

// The factor that brings a time in the given unit to nanoseconds, so that results can be divided
// by each other whatever unit a benchmark reports in. 2.5 in microseconds becomes 2.5 * 1e3 =
// 2500.
double ToNanoseconds(benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return 1;
    case benchmark::kMicrosecond:
      return 1e3;
    case benchmark::kMillisecond:
      return 1e6;
    case benchmark::kSecond:
      return 1e9;
  }
  return 1;
}

// Shows the usual console output and keeps each benchmark's result.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Colour is for a terminal on standard output; output sent to a file or pipe stays free of
  // escape codes.
  CollectingReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}

  // The library hands over the runs of a benchmark as they finish, repetitions and aggregates
  // alike. One of them is kept per name: the median aggregate, or the lone run when there are no
  // repetitions.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The function name alone is the key. The full run name can also carry suffixes for minimum
      // time or repetitions, and with those the lookups by names like "grouping/sample/process"
      // would miss.
      const std::string name = run.run_name.function_name;
      // A failed run has no usable time, so it leaves no result and its row is skipped later. The
      // message is kept for the end of Main, where it also makes the exit status 1.
      if (run.error_occurred) {
        errors.push_back(name + ": " + run.error_message);
        continue;
      }
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // With several repetitions the individual runs fail this test and the mean and standard
      // deviation fail the one above, which leaves the median.
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      Result& result = results[name];
      // The adjusted time is already per iteration, but in the run's own unit.
      result.nanoseconds = run.GetAdjustedRealTime() * ToNanoseconds(run.time_unit);
      for (const auto& [key, counter] : run.counters) result.counters[key] = counter.value;
    }
  }

  // Null when the benchmark was not selected or failed. The figure functions rely on this to leave
  // out rows, so they can be called for parts that did not run.
  const Result* Find(const std::string& name) const {
    auto it = results.find(name);
    return it == results.end() ? nullptr : &it->second;
  }

  std::map<std::string, Result> results;
  std::vector<std::string> errors;
};

// The figures table: one row per figure, with its target and whether it is met.
class FigureTable {
 public:
  // Rows are held back until Print, so the table comes out in one piece after the benchmark and
  // progress output. An empty verdict marks a figure that has no target or could not be taken.
  void Row(const std::string& figure, const std::string& value, const std::string& target,
           const std::string& verdict, const std::string& detail = "") {
    rows_.push_back({figure, value, target, verdict, detail});
  }
  // The widths are minimums: a longer value is printed whole and pushes the rest of its row to the
  // right.
  void Print(const std::string& machine) const {
    std::printf("\n%s\n", machine.c_str());
    std::printf("%-48s %-24s %-15s %-7s %s\n", "Figure", "Value", "Target", "Verdict", "Measured");
    std::printf("%s\n", std::string(130, '-').c_str());
    for (const auto& r : rows_) {
      std::printf("%-48s %-24s %-15s %-7s %s\n", r[0].c_str(), r[1].c_str(), r[2].c_str(),
                  r[3].c_str(), r[4].c_str());
    }
  }

 private:
  std::vector<std::array<std::string, 5>> rows_;
};

// The format must hold exactly one conversion, for a double. The text is cut at 63 characters, so
// longer details are joined from several calls.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A missed target shows in the table alone; the exit status of Main depends on errors, not on
// verdicts.
std::string Verdict(bool met) { return met ? "ok" : "SHORT"; }

// Counts the processors this process may run on, not those of the machine, so a run confined to 4
// of 16 cores gives 4. If the mask cannot be read the answer is 1, and the thread rows then say
// "(one core)".
int CoreCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return 1;
}

// The grouping sets: the sample tables and their spells, the synthetic
// scales and the realistic shape, each with spells drawn from its own tables.
constexpr const char* kGroupingSets[] = {"sample", "scale-1", "scale-10", "scale-100", "realistic"};

// Pairs each set's process run with its floor run and compares their times. For 2 spells, 3000 ns
// against 2000 ns gives a ratio of 1.50, shown as 1.50 and 1.00 us/spell.
void GroupingFigures(const CollectingReporter& reporter, FigureTable& table) {
  for (const char* set : kGroupingSets) {
    const Result* process = reporter.Find(std::string("grouping/") + set + "/process");
    const Result* floor = reporter.Find(std::string("grouping/") + set + "/floor");
    if (process == nullptr || floor == nullptr) continue;
    // The count comes from the process run and divides the floor's time too, so both runs of a
    // pair must cover the same spells. A result without this counter would make at() throw.
    const double spells = process->counters.at("spells");
    const double ratio = process->nanoseconds / floor->nanoseconds;
    // The sample tables alone carry a target; the other sets are there for information.
    const bool sample = std::strcmp(set, "sample") == 0;
    table.Row(std::string("grouping cost / floor, ") + set + " tables", Format("%.2f", ratio),
              sample ? "<= 1.5" : "(reported)", sample ? Verdict(ratio <= 1.5) : "",
              Format("process %.2f us/spell", process->nanoseconds / spells / 1e3) +
                  Format(", floor %.2f us/spell", floor->nanoseconds / spells / 1e3) +
                  Format(" (%.0f spells)", spells));
  }
  // The cost per spell must follow the episode, not the size of the tables.
  const Result* one = reporter.Find("grouping/scale-1/process");
  const Result* ten = reporter.Find("grouping/scale-10/process");
  const Result* hundred = reporter.Find("grouping/scale-100/process");
  // Scale 10 is optional, as it appears in the detail text and not in the ratio.
  if (one == nullptr || hundred == nullptr) return;
  // Iteration times cannot be compared directly, since the sets may differ in their number of
  // spells.
  auto perSpell = [](const Result* r) { return r->nanoseconds / r->counters.at("spells"); };
  // 2.0 us per spell at scale 1 and 5.0 us at scale 100 give 2.50, which meets the target.
  const double growth = perSpell(hundred) / perSpell(one);
  table.Row("per-spell cost growth, scale 1 to 100", Format("%.2f", growth), "<= 3.0",
            Verdict(growth <= 3.0),
            Format("us/spell at scale 1: %.2f", perSpell(one) / 1e3) +
                (ten ? Format(", 10: %.2f", perSpell(ten) / 1e3) : std::string()) +
                Format(", 100: %.2f", perSpell(hundred) / 1e3));
}

// Divides each run's cost per episode by that of the one-episode run. If one episode costs 4 us
// and a run with 8 episodes takes 24 us, the entry is 24 / 8 / 4, shown as 8:0.75. Values above 1
// mean that the cost grows faster than the number of episodes.
void EpisodeFigures(const CollectingReporter& reporter, FigureTable& table) {
  const Result* one = reporter.Find("episodes/1/process");
  if (one == nullptr) return;
  const double base = one->nanoseconds / one->counters.at("episodes");
  std::string values;
  double worst = 0;
  // The list includes 1, whose own ratio is 1.00, so the maximum shown is at least that.
  for (int n : kEpisodeCounts) {
    const Result* run = reporter.Find("episodes/" + std::to_string(n) + "/process");
    if (run == nullptr) continue;
    const double relative = run->nanoseconds / run->counters.at("episodes") / base;
    worst = std::max(worst, relative);
    values += (values.empty() ? "" : " ") + std::to_string(n) + Format(":%.2f", relative);
  }
  // The verdict leaves a margin of a quarter above the printed target of about 1.
  table.Row("cost per episode / 1-episode spell's", Format("max %.2f", worst), "<= ~1 (linear)",
            Verdict(worst <= 1.25), values + Format("  (1 episode: %.2f us)", base / 1e3));
}

// Each cipher benchmark has to decipher 4096 bytes per iteration, the size these rates are
// computed from. A change of that size must be made here as well.
void CipherFigures(const CollectingReporter& reporter, FigureTable& table) {
  const Result* zeb = reporter.Find("cipher/zeb");
  const Result* openssl = reporter.Find("cipher/openssl");
  const Result* raw = reporter.Find("cipher/openssl-raw");
  if (zeb == nullptr || openssl == nullptr) return;
  // 4096 bytes in 1024 ns are 4 bytes per ns, or 4000 MB/s, with a megabyte taken as a million
  // bytes.
  const double mbps = 4096.0 / zeb->nanoseconds * 1e3;  // bytes per ns -> MB/s
  // Times are the inverse of throughput, so OpenSSL's time goes on top: above 1 means zeb is
  // faster.
  const double ratio = openssl->nanoseconds / zeb->nanoseconds;
  table.Row("decipher throughput zeb / OpenSSL", Format("%.2f", ratio), ">= 1.0",
            Verdict(ratio >= 1.0),
            Format("zeb %.0f MB/s", mbps) +
                Format(", OpenSSL %.0f MB/s", 4096.0 / openssl->nanoseconds * 1e3));
  if (raw != nullptr) {
    table.Row("  the same, OpenSSL without byte reversal",
              Format("%.2f", raw->nanoseconds / zeb->nanoseconds), "(reported)", "",
              Format("OpenSSL raw %.0f MB/s", 4096.0 / raw->nanoseconds * 1e3));
  }
}

// Measures in child processes, so that memory is read in a process that has not loaded other
// tables before. An error ends the part at once and adds no row.
Status PrepareFigures(const Options& options, FigureTable& table) {
  const std::string probe = ExecutableDir() + "/zeb-bench-plugin";
  // The scales take turns, a fresh process each, so that a slow spell of
  // the machine falls on all of them rather than on one; each keeps its
  // fastest prepare, and its memory from its first process.
  const int rounds = options.quick ? 1 : 3;
  // Parallel to kScales: figures[i] belongs to kScales[i].
  std::vector<PrepareFigure> figures(std::size(kScales));
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < std::size(kScales); ++i) {
      const std::string dir = options.data + "/tables-" + std::to_string(kScales[i]) + "/";
      if (round == 0) std::fprintf(stderr, "zeb-bench: CS_Prepare on scale %d\n", kScales[i]);
      PrepareFigure figure;
      if (const Status measured = MeasurePrepare(probe, dir, options.quick ? 1 : 3, &figure);
          !measured.ok()) {
        return measured;
      }
      if (round == 0) {
        figures[i] = figure;
      } else {
        // Later rounds touch the time alone; the memory values of round 0 stay as they are.
        figures[i].seconds = std::min(figures[i].seconds, figure.seconds);
      }
    }
  }
  // Both growth texts list the steps between neighbouring scales. Times of 0.010, 0.080 and 0.880
  // s give "8.0 / 11.0"; the worst step, 11.0, is the one judged against 12.5.
  std::string times, memory, growthTime, growthMemory;
  double worstTime = 0, worstMemory = 0;
  for (size_t i = 0; i < figures.size(); ++i) {
    times += Format(i ? ", %.3f" : "%.3f", figures[i].seconds);
    memory += Format(i ? ", %.1f" : "%.1f", figures[i].tablesKib() / 1024.0);
    if (i == 0) continue;
    const double t = figures[i].seconds / figures[i - 1].seconds;
    // The cast makes this a floating-point division, so the fraction of the ratio is kept.
    const double m = static_cast<double>(figures[i].tablesKib()) / figures[i - 1].tablesKib();
    worstTime = std::max(worstTime, t);
    worstMemory = std::max(worstMemory, m);
    growthTime += Format(i > 1 ? " / %.1f" : "%.1f", t);
    growthMemory += Format(i > 1 ? " / %.1f" : "%.1f", m);
  }
  // Fixed costs make the first step grow by less than 10; more than about
  // 12 per 10x would be worse than linear.
  table.Row("CS_Prepare time growth per 10x (1>10 / 10>100)", growthTime, "~10 (linear)",
            Verdict(worstTime <= 12.5), "seconds at scale 1, 10, 100: " + times);
  table.Row("plug-in RSS growth per 10x (1>10 / 10>100)", growthMemory, "~10 (linear)",
            Verdict(worstMemory <= 12.5),
            "MiB at scale 1, 10, 100: " + memory +
                Format(" (VmHWM at 100: %.1f MiB)", figures.back().hwmKib / 1024.0));
  return Status();
}

// The thread counts of the thread figures: 1, 2, 4, ... below the core
// count, and the core count.
std::vector<int> ThreadCounts(bool withOne) {
  std::vector<int> counts;
  if (withOne) counts.push_back(1);
  const int cores = CoreCount();
  // Stops short of the core count, which is added once below. 12 cores give 2, 4, 8, 12 and 8
  // cores give 2, 4, 8; a single core adds nothing here.
  for (int n = 2; n < cores; n *= 2) counts.push_back(n);
  if (cores > 1) counts.push_back(cores);
  return counts;
}

// Compares how the plug-in scales with how the floor scales on the same threads, so that limits of
// the machine, which slow both, largely cancel out.
Status InProcessThreadFigures(const LoadedPlugin& plugin, const Options& options,
                              FigureTable& table) {
  ThreadTiming timing;
  if (options.quick) {
    timing.seconds = 0.1;
    timing.repetitions = 3;
  }
  std::fprintf(stderr, "zeb-bench: CS_Process from N threads\n");
  std::vector<ThreadRun> runs;
  if (const Status measured = MeasureInProcessThreads(
          plugin, options.sampleTables, options.sampleSpells, ThreadCounts(true), timing, &runs);
      !measured.ok()) {
    return measured;
  }
  // The list of counts starts with 1, so the first run is taken as the one-thread base for all the
  // others.
  const ThreadRun& single = runs.front();
  // Wider runs are still shown but do not count towards the verdict.
  const int limit = std::min(8, CoreCount());
  std::string values, detail;
  bool met = true;
  double worst = 1e9;
  for (const ThreadRun& run : runs) {
    if (run.threads == 1) continue;
    const double n = run.threads;
    // Here plugin is an efficiency and hides the parameter of that name. At 4 threads, 3.6 times
    // the single rate is 0.90 and a floor at 3.8 times is 0.95. Their quotient 0.947 prints as
    // 0.95 but misses the target, because the verdict uses the unrounded value.
    const double plugin = run.plugin.spellsPerSecond / (n * single.plugin.spellsPerSecond);
    const double floor = run.floor.spellsPerSecond / (n * single.floor.spellsPerSecond);
    const double relative = plugin / floor;
    if (run.threads <= limit) {
      met = met && relative >= 0.95;
      worst = std::min(worst, relative);
    }
    values += (values.empty() ? "" : " ") + std::to_string(run.threads) + Format(":%.2f", relative);
    detail += (detail.empty() ? "" : "; ") + std::to_string(run.threads) +
              Format(": %.2f", plugin) + Format(" vs %.2f", floor) +
              Format(", cpu/spell x%.2f", run.plugin.cpuPerSpell / single.plugin.cpuPerSpell) +
              Format(" vs x%.2f", run.floor.cpuPerSpell / single.floor.cpuPerSpell);
  }
  table.Row("CS_Process N threads, eff. / floor's eff.", values.empty() ? "(one core)" : values,
            ">= 0.95 to N=" + std::to_string(limit), values.empty() ? "" : Verdict(met),
            "efficiency plug-in vs floor (rate / N x 1 thread's), " + detail +
                Format("; 1 thread: %.0f", single.plugin.spellsPerSecond) +
                Format(" vs %.0f spells/s", single.floor.spellsPerSecond));
  return Status();
}

// Times whole runs of zeb group, start to end of the batch as its summary reports it, first with
// one thread and then with each wider count.
Status ThreadFigures(const Options& options, FigureTable& table) {
  const std::string zeb = ExecutableDir() + "/zeb";
  struct stat zebStat;
  // Without the zeb program beside this one the row says so, and the part still counts as
  // successful.
  if (stat(zeb.c_str(), &zebStat) != 0) {
    table.Row("zeb group -j N efficiency (N:eff)", "(zeb not built)", ">= 0.8 to N=8", "");
    return Status();
  }
  const std::string input = options.data + "/threads.jsonl";
  const std::string output = options.data + "/threads-out.jsonl";
  const std::string tables = options.sampleTables;
  const int repeat = options.quick ? 1 : 2;
  GroupRunFigure single;
  std::fprintf(stderr, "zeb-bench: zeb group -j 1\n");
  // A first single run that sizes the input; its time is replaced by the proper measurement
  // further down.
  if (const Status measured = MeasureGroupRun(zeb, input, output, tables, 1, 1, &single);
      !measured.ok()) {
    return measured;
  }
  // The input must keep one thread busy for a second or more (three in a
  // full run, so that the widest runs still last a fair while).
  const double target = options.quick ? 1.5 : 3.0;
  // The input is replaced when the run is under two thirds of the target, that is 1 s in a quick
  // run and 2 s in a full one. Without --workload-tables there is nothing to draw from, and the
  // input is used as it is.
  if (single.seconds < target * 2 / 3 && !options.workloadTables.empty()) {
    // Scales the spell count by the missing time: 20000 spells in 0.5 s with a target of 3 s give
    // 120000, and one more is asked for below. The lower bound of 1 ms keeps a time of zero out of
    // the division.
    const double wanted =
        static_cast<double>(single.spells) * target / std::max(single.seconds, 1e-3);
    // A million spells is the ceiling, however fast the machine is.
    const uint64_t count = std::min<uint64_t>(1000000, static_cast<uint64_t>(wanted) + 1);
    std::fprintf(stderr, "zeb-bench: %.2f s at -j 1; generating %llu spells\n", single.seconds,
                 static_cast<unsigned long long>(count));
    std::string out;
    // Writes over threads.jsonl itself, so a later run on the same data directory starts with the
    // larger input.
    if (RunChild(
            {ExecutableDir() + "/zeb-workload", "spells", "--tables", options.workloadTables,
             "--count", std::to_string(count), "--seed", "2428", "--mode", "mixed", "-o", input},
            &out) != 0) {
      return Status::Error("zeb-workload could not write " + input);
    }
  }
  // Measured again because the input may be new, and with the same number of repeats as the wider
  // runs it is compared with.
  if (const Status measured = MeasureGroupRun(zeb, input, output, tables, 1, repeat, &single);
      !measured.ok()) {
    return measured;
  }
  const double singleRate = single.spells / single.seconds;

  const std::vector<int> counts = ThreadCounts(false);
  const int cores = CoreCount();
  std::string values;
  bool met = true;
  for (int n : counts) {
    GroupRunFigure run;
    std::fprintf(stderr, "zeb-bench: zeb group -j %d\n", n);
    if (const Status measured = MeasureGroupRun(zeb, input, output, tables, n, repeat, &run);
        !measured.ok()) {
      return measured;
    }
    // With 10000 spells/s at -j 1, a rate of 34000 at -j 4 gives 34000 / 40000 = 0.85.
    const double efficiency = run.spells / run.seconds / (n * singleRate);
    // Counts above 8 are listed without being judged, as the target ends there.
    if (n <= 8) met = met && efficiency >= 0.8;
    values += (values.empty() ? "" : " ") + std::to_string(n) + Format(":%.2f", efficiency);
  }
  table.Row("zeb group -j N efficiency (N:eff)", values.empty() ? "(one core)" : values,
            ">= 0.8 to N=8", counts.empty() ? "" : Verdict(met),
            Format("-j 1: %.0f spells/s", singleRate) + Format(" on %.0f spells", single.spells) +
                ", " + std::to_string(cores) + " cores");
  return Status();
}

Status ServeFigures(const LoadedPlugin& plugin, const Options& options, FigureTable& table) {
  const std::string zeb = ExecutableDir() + "/zeb";
  struct stat zebStat;
  if (stat(zeb.c_str(), &zebStat) != 0) {
    table.Row("zeb serve /api/group rate / in-process", "(zeb not built)", "reported", "");
    return Status();
  }
  std::vector<std::string> requests;
  if (!ReadLines(options.sampleSpells, &requests))
    return Status::Error("cannot read " + options.sampleSpells);
  std::fprintf(stderr, "zeb-bench: zeb serve, concurrent /api/group\n");
  ServeFigure figure;
  if (const Status measured = MeasureServe(plugin, zeb, options.sampleTables, requests,
                                           options.quick ? 20000 : 100000, &figure);
      !measured.ok()) {
    return measured;
  }
  // Reached just when MeasureServe returned ok, which is what the words "all answered right" rest
  // on.
  table.Row("zeb serve /api/group rate / in-process",
            Format("%.2f", figure.httpRate() / figure.inProcessRate), "reported", "",
            Format("%.0f requests/s over HTTP", figure.httpRate()) +
                Format(" against %.0f in-process", figure.inProcessRate) + ", " +
                std::to_string(figure.clients) + " clients, " +
                std::to_string(figure.serverThreads) + " server threads, " +
                std::to_string(figure.requests) + " requests, all answered right");
  std::fprintf(stderr, "zeb-bench: zeb serve, answers past slow connections\n");
  SlowClientFigure slow;
  if (const Status measured =
          MeasureSlowClients(zeb, options.sampleTables, requests.front(), &slow);
      !measured.ok()) {
    return measured;
  }
  // Both conditions are needed: a short time says nothing if some call went unanswered.
  table.Row("zeb serve /api/group past silent connections, s", Format("%.3f", slow.seconds), "<= 1",
            Verdict(slow.answered && slow.seconds <= 1),
            "the slowest of " + std::to_string(slow.calls) + " calls; " +
                std::to_string(slow.silent) + " silent and " + std::to_string(slow.trickling) +
                " trickling connections, " + std::to_string(slow.pollers) +
                " kept-alive pollers, " + std::to_string(slow.serverThreads) + " server threads; " +
                (slow.answered ? "all answered" : "not all answered"));
  return Status();
}

// The first value of a "key : value" line of a /proc file.
std::string ProcValue(const char* path, const char* key) {
  std::FILE* file = std::fopen(path, "r");
  // The same "?" comes back when no line has the key, so the machine line can be printed in either
  // case.
  if (file == nullptr) return "?";
  char line[512];
  std::string value = "?";
  const size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // Compares the start of the line, and the first match with a colon wins. /proc/cpuinfo repeats
    // "model name" for each processor, so the loop stops there.
    if (std::strncmp(line, key, keyLength) != 0) continue;
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr) continue;
    value = colon + 1;
    value.erase(0, value.find_first_not_of(" \t"));
    // For a value that is all blank, find_last_not_of returns npos, npos + 1 wraps to 0, and the
    // string becomes empty.
    value.erase(value.find_last_not_of(" \t\n") + 1);
    break;
  }
  std::fclose(file);
  return value;
}

// What the figures were taken on: cores, processor, memory and date.
std::string MachineLine() {
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  // MemTotal is given in kB, and 2^20 of them make a GiB: "16777216 kB" becomes 16.0. strtod stops
  // at the unit, and turns "?" into 0.
  const double memoryGib =
      std::strtod(ProcValue("/proc/meminfo", "MemTotal").c_str(), nullptr) / (1 << 20);
  return "Machine: " + std::to_string(CoreCount()) + " cores, " +
         ProcValue("/proc/cpuinfo", "model name") + Format(", %.1f GiB memory; ", memoryGib) + date;
}

// After Google Benchmark has taken its own --benchmark_... flags.
bool ParseOptions(int argc, char** argv, Options* options) {
  ParsedArgs parsed;
  const std::vector<OptionSpec> forms = {{"data", 0, true},          {"sample-tables", 0, true},
                                         {"sample-spells", 0, true}, {"workload-tables", 0, true},
                                         {"only", 0, true},          {"quick", 0, false}};
  if (const Status read =
          ParseArgs(std::vector<std::string>(argv + 1, argv + argc), forms, &parsed);
      !read.ok()) {
    std::fprintf(stderr, "zeb-bench: %s\n", read.message().c_str());
    return false;
  }
  // Stray arguments are refused; Main then prints the usage and returns 2.
  if (!parsed.positionals().empty()) return false;
  options->quick = parsed.Has("quick");
  options->data = parsed.Value("data").value_or("");
  options->sampleTables = parsed.Value("sample-tables").value_or("");
  options->sampleSpells = parsed.Value("sample-spells").value_or("");
  options->workloadTables = parsed.Value("workload-tables").value_or("");
  if (std::optional<std::string> parts = parsed.Value("only")) {
    // The option replaces the default set and does not add to it.
    options->parts.clear();
    size_t start = 0;
    while (start <= parts->size()) {
      // Without a further comma the end of the text closes the piece. "cipher,serve" yields
      // "cipher" with start at 7, then "serve" with start at 13, past the size of 12, which ends
      // the loop.
      const size_t comma = std::min(parts->find(',', start), parts->size());
      options->parts.insert(parts->substr(start, comma - start));
      start = comma + 1;
    }
  }
  // Brings the path to the form with a closing slash in which the other table directories are
  // passed to the measurements.
  if (!options->sampleTables.empty() && options->sampleTables.back() != '/') {
    options->sampleTables.push_back('/');
  }
  // --workload-tables is not required; it matters just to ThreadFigures, when the input is too
  // short.
  return !options->data.empty() && !options->sampleTables.empty() && !options->sampleSpells.empty();
}

int Main(int argc, char** argv) {
  // Must come before ParseOptions: it takes the library's flags out of argv and lowers argc, and
  // the parser has no entry for them.
  benchmark::Initialize(&argc, argv);
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto wants = [&options](const char* part) { return options.Wants(part); };

  // Owns the plug-in for the whole of Main. The registrations and the in-process figures get a
  // reference to it, so it has to outlive the benchmark runs.
  std::unique_ptr<LoadedPlugin> loaded;
  if (const Status status = LoadedPlugin::Load(LoadedPlugin::DefaultPath(), &loaded);
      !status.ok()) {
    std::fprintf(stderr, "zeb-bench: %s\n", status.ToString().c_str());
    return 1;
  }
  const LoadedPlugin& plugin = *loaded;
  GroupingTiming timing;
  if (options.quick) {
    timing.minTime = 0.1;
    timing.repetitions = 1;
  }

  // The first registration that fails ends the run; the rest are not tried.
  Status registered;
  // Calls the registration at once, so the lambdas passed in may capture loop variables by
  // reference.
  auto step = [&registered](auto registration) {
    if (registered.ok()) registered = registration();
  };
  if (wants("sample")) {
    step([&] {
      return RegisterGroupingPair(plugin, "sample", options.sampleTables, options.sampleSpells, 0,
                                  timing);
    });
  }
  if (wants("episodes")) {
    for (int n : kEpisodeCounts) {
      step([&] {
        return RegisterEpisodeRun(plugin, n, options.sampleTables,
                                  options.data + "/episodes-" + std::to_string(n) + ".jsonl",
                                  timing);
      });
    }
  }
  const size_t synthetic = options.quick ? 100 : 200;
  if (wants("scales")) {
    for (int scale : kScales) {
      const std::string name = "scale-" + std::to_string(scale);
      step([&] {
        return RegisterGroupingPair(plugin, name,
                                    options.data + "/tables-" + std::to_string(scale) + "/",
                                    options.data + "/" + name + "-spells.jsonl", synthetic, timing);
      });
    }
  }
  if (wants("realistic")) {
    step([&] {
      return RegisterGroupingPair(plugin, "realistic", options.data + "/tables-realistic/",
                                  options.data + "/realistic-spells.jsonl", synthetic, timing);
    });
  }
  if (wants("cipher")) RegisterCipherBenchmarks(timing.minTime, timing.repetitions);
  // Checked before the first benchmark starts, so that an unusable workload is told right away and
  // not after minutes of measuring.
  if (!registered.ok()) {
    std::fprintf(stderr, "zeb-bench: %s\n", registered.message().c_str());
    return 1;
  }

  CollectingReporter reporter;
  // One run per table set, so that the plug-in is prepared once for each.
  if (wants("sample") || wants("episodes")) {
    // Sample and episodes share a run because both are registered on the sample tables.
    benchmark::RunSpecifiedBenchmarks(&reporter, "^(grouping/sample|episodes)/");
  }
  if (wants("scales")) {
    for (int scale : kScales) {
      // The closing slash keeps the scales apart: without it the pattern for scale-1 would also
      // select scale-10 and scale-100.
      benchmark::RunSpecifiedBenchmarks(&reporter,
                                        "^grouping/scale-" + std::to_string(scale) + "/");
    }
  }
  if (wants("realistic")) benchmark::RunSpecifiedBenchmarks(&reporter, "^grouping/realistic/");
  if (wants("cipher")) benchmark::RunSpecifiedBenchmarks(&reporter, "^cipher/");

  FigureTable table;
  // These three read the collected results, so they must follow the benchmark runs.
  GroupingFigures(reporter, table);
  EpisodeFigures(reporter, table);
  CipherFigures(reporter, table);
  // Each part of figures from child runs is tried; a failure is told and
  // fails the run.
  bool childOk = true;
  // The argument is measured before this is called. A failure is noted and the next part still
  // runs, so one broken child does not cost the other figures.
  auto figures = [&childOk](const Status& measured) {
    if (measured.ok()) return;
    std::fprintf(stderr, "zeb-bench: %s\n", measured.message().c_str());
    childOk = false;
  };
  if (wants("prepare")) figures(PrepareFigures(options, table));
  if (wants("inprocess")) figures(InProcessThreadFigures(plugin, options, table));
  if (wants("batch")) figures(ThreadFigures(options, table));
  if (wants("serve")) figures(ServeFigures(plugin, options, table));
  table.Print(MachineLine());
  for (const std::string& e : reporter.errors) std::fprintf(stderr, "zeb-bench: %s\n", e.c_str());
  benchmark::Shutdown();
  return reporter.errors.empty() && childOk ? 0 : 1;
}

}  // namespace
}  // namespace zeb::bench

int main(int argc, char** argv) { return zeb::bench::Main(argc, argv); }
