// zeb-workload: seeded workloads for benchmarks, soak runs and the sample
// data. "spells" streams synthetic grouping requests drawn from a plain
// table set; "tables" writes a synthetic table set of a chosen size.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/command_line.h"
#include "refdata/table_codec.h"
#include "refdata/table_key.h"
#include "workload/workload_spells.h"
#include "workload/workload_synthetic.h"
#include "workload/workload_tables.h"

namespace zeb::workload {
namespace {

// Goes to standard output when help is asked for, and to standard error after the message of a
// usage error.
constexpr const char* kUsage =
    "usage: zeb-workload spells --tables DIR --count N [--seed S] [--format jsonl|csv]\n"
    "                           [--mode APC|NAC|mixed] [--episodes MIN-MAX] -o FILE\n"
    "       zeb-workload tables --scale K [--shape uniform|realistic] [--seed S] -o DIR\n"
    "                           [--key-file F]\n"
    "       zeb-workload (spells|tables) --help\n";

// The defaults named here (jsonl, APC) are set in RunSpells, so text and code have to change
// together.
constexpr const char* kSpellsHelp =
    "zeb-workload spells: synthetic spells drawn from the codes of a plain table set.\n"
    "\n"
    "  --tables DIR     folder with the six plain tables (ValidationLists.csv, ...)\n"
    "  --count N        number of spells\n"
    "  --seed S         seed (default 1); a seed and the same tables give the same output\n"
    "  --format F       jsonl (one grouping request per line, default) or csv\n"
    "  --mode M         APC (default), NAC, or mixed (about one spell in five NAC;\n"
    "                   jsonl only, since a CSV file holds one mode)\n"
    "  --episodes A-B   episodes per spell drawn uniformly from A to B (or just N);\n"
    "                   by default APC spells have 1 to 10, mostly 1, and NAC spells 1\n"
    "  -o FILE          output file, or - for standard output\n"
    "\n"
    "Most episodes are built to meet one row of their mode's identification table;\n"
    "about 5% of spells carry one fault: an invalid code, a blank required field,\n"
    "a missing PROCODET or (APC) an empty primary diagnosis. Output is streamed.\n"
    "\n"
    "CSV: a header row; one row per episode; SpellId ties consecutive rows to a\n"
    "spell, Id is the episode's id; Diagnosis_1..Diagnosis_12 and\n"
    "Procedure_1..Procedure_12 hold the lists, empty cells after the last code.\n";

// The default shape and the key length named here are applied in RunTables, so text and code have
// to change together.
constexpr const char* kTablesHelp =
    "zeb-workload tables: a synthetic reference table set.\n"
    "\n"
    "  --scale K        number of units; one unit has about 1,000 identification\n"
    "                   rows, 200 rule clauses, 300 ICD and 250 OPCS codes\n"
    "  --shape S        uniform (default): every unit alike, as above; realistic:\n"
    "                   per unit 1,200 APC and 300 NAC order keys of two to four\n"
    "                   groups, behind a shared pool of gates on age and admission\n"
    "                   method (or attendance), with entry rules that test\n"
    "                   diagnosis and procedure lists of 20 to 50 codes (about\n"
    "                   23,000 identification rows, 20,000 ICD and 16,000 OPCS codes)\n"
    "  --seed S         seed (default 1)\n"
    "  -o DIR           output folder (created when missing); gets the six plain\n"
    "                   <name>.csv files\n"
    "  --key-file F     also write the six enciphered <name>.csv.enc files with the\n"
    "                   16-byte key in F (one trailing line feed ignored)\n";

// The outcome of Parse. Callers look at help first, then error, and use values only when neither
// is set.
struct Arguments {
  // Holds just the options that were given. Reading a missing one with operator[] would insert an
  // empty string, so callers test count() first.
  std::map<std::string, std::string> values;
  bool help = false;
  std::string error;
};

// The options after the subcommand, each taking a value, named as in
// `known` ("--name", or "-o" for the output, also --output); values are kept
// under those names.
Arguments Parse(int argc, char** argv, const std::vector<std::string>& known) {
  Arguments args;
  // Skips the program name and the subcommand. Main has already made sure that argc is at least 2,
  // so the range is valid.
  const std::vector<std::string> given(argv + 2, argv + argc);
  // Help is looked for before parsing, so it works even when other options are wrong or required
  // ones are missing.
  if (WantsHelp(given)) {
    args.help = true;
    return args;
  }
  std::vector<std::string> longNames;
  for (const std::string& name : known)
    longNames.push_back(name == "-o" ? "output" : name.substr(2));
  // Filled in a second loop because the specs are built from c_str() pointers into longNames:
  // growing that vector while taking them could move the strings and leave the pointers dangling.
  std::vector<OptionSpec> forms;
  for (const std::string& name : longNames)
    forms.push_back({name.c_str(), name == "output" ? 'o' : '\0', true});
  ParsedArgs parsed;
  if (const Status read = ParseArgs(given, forms, &parsed); !read.ok()) {
    args.error = read.message();
    return args;
  }
  if (!parsed.positionals().empty()) {
    args.error = "unexpected argument " + parsed.positionals().front();
    return args;
  }
  // known and longNames run in parallel, so a value parsed as "output" is stored under "-o", the
  // name the callers use.
  for (size_t i = 0; i < known.size(); ++i) {
    if (std::optional<std::string> value = parsed.Value(longNames[i]))
      args.values[known[i]] = *value;
  }
  return args;
}

// Accepts decimal digits only: a sign, a space or an empty text gives nullopt.
std::optional<uint64_t> ParseUnsigned(const std::string& text) {
  // Nineteen digits cannot overflow: the largest such number, 9999999999999999999, is below the
  // 64-bit limit of 18446744073709551615. Longer texts are refused by length alone, leading zeros
  // included.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// Returns exit code 2 for a wrong command line, so that callers can return the result directly.
// Failures while working go through Fail, which returns 1.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "zeb-workload: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "zeb-workload: %s\n", message.c_str());
  return 1;
}

// Replaces the file if it exists. One test at the end is enough: a failed open or write leaves the
// stream in a failed state that later calls do not clear.
Status WriteBinaryFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test, because closing flushes the last bytes and can itself fail, for
  // example on a full disk.
  out.close();
  if (!out) return Status::Error("cannot write " + path.string());
  return Status();
}

// Checks the options, then reads and checks the tables, and opens the output last, so a mistake in
// any of these leaves an existing output file untouched.
int RunSpells(int argc, char** argv) {
  Arguments args = Parse(
      argc, argv, {"--tables", "--count", "--seed", "--format", "--mode", "--episodes", "-o"});
  if (args.help) {
    std::fputs(kSpellsHelp, stdout);
    return 0;
  }
  if (!args.error.empty()) return UsageError(args.error);
  for (const char* required : {"--tables", "--count", "-o"}) {
    if (!args.values.count(required)) return UsageError(std::string(required) + " is required");
  }

  SpellOptions options;
  // Zero is accepted: the result is then an empty file, or just the header row for CSV.
  const auto count = ParseUnsigned(args.values["--count"]);
  if (!count) return UsageError("--count needs a whole number");
  if (args.values.count("--seed")) {
    const auto seed = ParseUnsigned(args.values["--seed"]);
    if (!seed) return UsageError("--seed needs a whole number");
    options.seed = *seed;
  }
  const std::string format = args.values.count("--format") ? args.values["--format"] : "jsonl";
  if (format != "jsonl" && format != "csv") return UsageError("--format is jsonl or csv");
  const std::string mode = args.values.count("--mode") ? args.values["--mode"] : "APC";
  if (mode == "APC") {
    options.mode = SpellMode::kApc;
  } else if (mode == "NAC") {
    options.mode = SpellMode::kNac;
  } else if (mode == "mixed") {
    options.mode = SpellMode::kMixed;
  } else {
    return UsageError("--mode is APC, NAC or mixed");
  }
  // The header is written once and its columns depend on the mode, so rows of both modes cannot
  // share it.
  if (format == "csv" && options.mode == SpellMode::kMixed) {
    return UsageError("a CSV file holds spells of one mode: use --mode APC or NAC");
  }
  if (args.values.count("--episodes")) {
    const std::string& range = args.values["--episodes"];
    // "3-7" splits into 3 and 7. "4" has no dash, so substr takes the whole text and both bounds
    // become 4. "3-", "-5" and "1-2-3" fail because one part is empty or holds a dash.
    const size_t dash = range.find('-');
    const auto lo = ParseUnsigned(range.substr(0, dash));
    const auto hi = dash == std::string::npos ? lo : ParseUnsigned(range.substr(dash + 1));
    // The upper limit also bounds MIN, which keeps both casts to int32_t below in range.
    if (!lo || !hi || *lo < 1 || *lo > *hi || *hi > 100000) {
      return UsageError("--episodes needs MIN-MAX with 1 <= MIN <= MAX <= 100000");
    }
    options.episodes = std::make_pair(static_cast<int32_t>(*lo), static_cast<int32_t>(*hi));
  }

  PlainTables tables;
  if (const Status read = ReadPlainTables(args.values["--tables"], &tables); !read.ok())
    return Fail(read.message());
  // Done for the chosen mode before the generator is built on these tables.
  if (const Status usable = SpellGenerator::CheckTables(tables, options.mode); !usable.ok()) {
    return Fail(usable.message());
  }

  const std::string& path = args.values["-o"];
  FILE* out = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
  if (!out) return Fail("cannot write " + path + ": " + std::strerror(errno));

  SpellGenerator generator(tables, options);
  // Fixed for the whole run, at least 6 and wide enough for the last number: a count of 1234567
  // gives 7.
  const int idWidth = std::max<int>(6, static_cast<int>(std::to_string(*count).size()));
  const bool csv = format == "csv";
  std::string buffer;
  // Output is gathered to about 1 MiB for each write. The size is tested after a whole spell is
  // added, so the buffer can run over by part of a spell.
  buffer.reserve(1 << 20);
  if (csv) AppendCsvHeader(options.mode == SpellMode::kNac, &buffer);
  GeneratedSpell spell;
  bool ok = true;
  // Numbers start at 1, and the loop ends at the first short write instead of generating the rest
  // for nothing. The same spell object is handed to Next each time.
  for (uint64_t n = 1; n <= *count && ok; ++n) {
    generator.Next(n, idWidth, &spell);
    if (csv) {
      AppendCsvRows(spell, &buffer);
    } else {
      AppendJsonRequest(spell, &buffer);
    }
    if (buffer.size() >= (1 << 20)) {
      ok = std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
      buffer.clear();
    }
  }
  // Writes what is left below the threshold, unless an earlier write has already failed.
  if (ok && !buffer.empty())
    ok = std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
  // The call stands before "&& ok" so that it runs even after a failure, and an earlier failure is
  // still kept. Buffered data may meet a full disk only here.
  ok = std::fflush(out) == 0 && ok;
  // Same order of operands: the file is closed even when writing failed. Standard output is not
  // ours to close.
  if (out != stdout) ok = std::fclose(out) == 0 && ok;
  return ok ? 0 : Fail("cannot write " + path);
}

// Options and key are checked before the folder is created, so a bad command line or key leaves
// nothing on disk.
int RunTables(int argc, char** argv) {
  Arguments args = Parse(argc, argv, {"--scale", "--shape", "--seed", "-o", "--key-file"});
  if (args.help) {
    std::fputs(kTablesHelp, stdout);
    return 0;
  }
  if (!args.error.empty()) return UsageError(args.error);
  for (const char* required : {"--scale", "-o"}) {
    if (!args.values.count(required)) return UsageError(std::string(required) + " is required");
  }
  SyntheticOptions options;
  const auto scale = ParseUnsigned(args.values["--scale"]);
  // Zero units is refused, and the upper limit keeps the cast to int32_t in range.
  if (!scale || *scale < 1 || *scale > 100000) return UsageError("--scale needs 1 to 100000");
  options.scale = static_cast<int32_t>(*scale);
  const std::string shape = args.values.count("--shape") ? args.values["--shape"] : "uniform";
  // "uniform" sets nothing and relies on the default of SyntheticOptions.
  if (shape == "realistic") {
    options.shape = TableShape::kRealistic;
  } else if (shape != "uniform") {
    return UsageError("--shape is uniform or realistic");
  }
  if (args.values.count("--seed")) {
    const auto seed = ParseUnsigned(args.values["--seed"]);
    if (!seed) return UsageError("--seed needs a whole number");
    options.seed = *seed;
  }
  // Stays empty without --key-file, and its presence is what turns on the enciphered copies below.
  std::optional<std::string> key;
  if (args.values.count("--key-file")) {
    key = ReadTableKeyFile(args.values["--key-file"]);
    if (!key) return Fail("cannot read the key file " + args.values["--key-file"]);
    if (key->size() != kTableKeyLength) {
      return Fail("the key must be " + std::to_string(kTableKeyLength) + " bytes long");
    }
  }

  const std::filesystem::path dir = args.values["-o"];
  std::error_code ec;
  // A folder that already exists is not an error. The overload with an error code reports failure
  // through ec instead of throwing.
  std::filesystem::create_directories(dir, ec);
  if (ec) return Fail("cannot create " + dir.string() + ": " + ec.message());

  const auto files = BuildSyntheticTables(options);
  // Files are written one after another, and a failure returns at once, leaving those already
  // written in place.
  for (const auto& [name, text] : files) {
    Status written = WriteBinaryFile(dir / name, text);
    // The names already end in .csv, so the copy ends in .csv.enc. It is written only after its
    // plain file succeeded.
    if (written.ok() && key)
      written = WriteBinaryFile(dir / (name + ".enc"), EncryptTableText(text, *key));
    if (!written.ok()) return Fail(written.message());
  }
  return 0;
}

// Picks the subcommand. Asking for help succeeds with 0, while a missing or unknown subcommand is
// a usage error with 2.
int Main(int argc, char** argv) {
  if (argc < 2) return UsageError("a subcommand is needed");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "spells") return RunSpells(argc, argv);
  if (command == "tables") return RunTables(argc, argv);
  return UsageError("unknown subcommand " + command);
}

}  // namespace
}  // namespace zeb::workload

// Turns an exception, such as running out of memory, into a message and the same exit code 1 that
// Fail gives.
int main(int argc, char** argv) {
  try {
    return zeb::workload::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zeb-workload: %s\n", e.what());
    return 1;
  }
}
