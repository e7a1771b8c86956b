/*
 * Renders one DiffResult in two forms: FormatDiffText gives aligned lines for a terminal and cuts
 * long tables short, FormatDiffJson gives the whole result as indented JSON. Both walk the tables
 * and moves in the order they are given, with no sorting or recounting, so the text's column
 * widths rely on the largest move coming first. Empty values become "(none)" through ShownValue in
 * the text, but stay empty strings in the JSON.
 */
#include "compare/diff_text.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cstdio>

#include "client/cli.h"

namespace zeb {
namespace {

// The names tested are the format_ values the record sources set; "frame", like anything else
// unlisted, reads as a frame.
const char* FormatName(const std::string& format) {
  if (format == "csv") return "CSV";
  if (format == "jsonl") return "JSON Lines";
  return "a frame";
}

// Gives a line such as "OLD a.csv: 12 records (CSV, APC)". The mode belongs to the comparison, so
// both sides are given the same one.
std::string Side(const char* label, const DiffSide& side, OutputMode mode) {
  return std::string(label) + " " + side.name + ": " + WithThousands(side.records) + " records (" +
         FormatName(side.format) + ", " + OutputModeName(mode) + ")\n";
}

}  // namespace

// For display alone: the JSON writes the raw value, so a program can tell an empty value from a
// text that reads "(none)".
std::string ShownValue(const std::string& value) { return value.empty() ? "(none)" : value; }

std::string FormatDiffText(const DiffResult& result, size_t movesShown) {
  std::string text = Side("OLD", result.old, result.mode) + Side("NEW", result.now, result.mode);
  text += "records: " + WithThousands(result.unchanged) + " unchanged, " +
          WithThousands(result.changed) + " changed, " + WithThousands(result.onlyInOld) +
          " only in OLD, " + WithThousands(result.onlyInNew) + " only in NEW\n";
  if (result.mode == OutputMode::kApc) {
    text += "spells: " + WithThousands(result.spellsCompared) + " compared, " +
            WithThousands(result.spellsMoved) + " moved\n";
  }
  if (result.joined) {
    text += "the records' orders part at line " + std::to_string(result.heldFromLine) +
            " of OLD: its " + WithThousands(result.heldRecords) +
            " records from there were held in memory\n";
  }
  // Plain text, so nothing is escaped here: two keys read "A/1, B/2".
  auto keys = [](const std::vector<RecordKey>& examples) {
    std::string shown;
    for (const RecordKey& key : examples)
      shown += (shown.empty() ? "" : ", ") + key.spellId + "/" + key.id;
    return shown;
  };
  if (result.onlyInOld > 0)
    text += "only in OLD, the first: " + keys(result.onlyInOldExamples) + "\n";
  if (result.onlyInNew > 0)
    text += "only in NEW, the first: " + keys(result.onlyInNewExamples) + "\n";
  // Returns before the tables, so an unchanged pair ends with this line instead of a row of
  // headings without moves.
  if (result.same()) return text + "no change: every record has the same values in both\n";
  for (const MoveTable& table : result.tables) {
    text += std::string("\n") + ComparedColumnName(table.value) + ": " +
            WithThousands(table.moved) + (table.ofSpells ? " spells" : " episodes") + " moved\n";
    // The heading with its zero is still printed, but front() below needs at least one move.
    if (table.moves.empty()) continue;
    // The width is taken over the whole table, hidden moves included, so the arrows line up at the
    // same place whatever movesShown is.
    size_t width = 0;
    for (const ValueMove& move : table.moves) width = std::max(width, ShownValue(move.from).size());
    // The first move has the largest count and so the widest text. With counts 120 and 7 the width
    // is 3 and the 7 gets two spaces. Moves in another order could make countWidth - count.size()
    // wrap around, as both are unsigned.
    const size_t countWidth = WithThousands(table.moves.front().count).size();
    for (size_t i = 0; i < table.moves.size() && i < movesShown; ++i) {
      const ValueMove& move = table.moves[i];
      const std::string count = WithThousands(move.count);
      const std::string from = ShownValue(move.from);
      text += "  " + std::string(countWidth - count.size(), ' ') + count + "  " + from +
              std::string(width - from.size(), ' ') + " -> " + ShownValue(move.to) + "\n";
    }
    // With 25 moves and 20 shown the line says 5 more. The test also keeps the unsigned
    // subtraction from wrapping.
    if (table.moves.size() > movesShown) {
      text += "  (" + WithThousands(table.moves.size() - movesShown) +
              " more moves in --json FILE and --report FILE.html)\n";
    }
  }
  return text;
}

// The writer emits straight into the buffer, so the calls must follow the document's order: a key
// before its value, and an end for each start. The report page embeds this document, and its key
// names are what readers look up. OnlyInOld and OnlyInNew occur twice: as counts inside Records
// and as lists of records at the top level.
std::string FormatDiffJson(const DiffResult& result) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  // The length is passed along, so a value with a zero byte in it is written whole instead of
  // being cut there.
  auto text = [&writer](const std::string& value) {
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  };
  auto side = [&](const char* name, const DiffSide& s) {
    writer.Key(name);
    writer.StartObject();
    writer.Key("File");
    text(s.name);
    writer.Key("Format");
    text(s.format);
    writer.Key("Records");
    writer.Uint64(s.records);
    writer.EndObject();
  };
  // Shared by the examples of a move and the two lists of unpaired records, which keeps their
  // shape the same. An empty list is written as an empty array.
  auto records = [&](const std::vector<RecordKey>& keys) {
    writer.StartArray();
    for (const RecordKey& key : keys) {
      writer.StartObject();
      writer.Key("SpellId");
      text(key.spellId);
      writer.Key("Id");
      text(key.id);
      writer.Key("Line");
      writer.Int64(key.line);
      writer.EndObject();
    }
    writer.EndArray();
  };
  writer.StartObject();
  side("Old", result.old);
  side("New", result.now);
  writer.Key("Mode");
  writer.String(OutputModeName(result.mode));
  writer.Key("Records");
  writer.StartObject();
  writer.Key("Unchanged");
  writer.Uint64(result.unchanged);
  writer.Key("Changed");
  writer.Uint64(result.changed);
  writer.Key("OnlyInOld");
  writer.Uint64(result.onlyInOld);
  writer.Key("OnlyInNew");
  writer.Uint64(result.onlyInNew);
  writer.EndObject();
  // Written in either mode, unlike the text's spells line, so the document's shape does not depend
  // on the mode.
  writer.Key("Spells");
  writer.StartObject();
  writer.Key("Compared");
  writer.Uint64(result.spellsCompared);
  writer.Key("Moved");
  writer.Uint64(result.spellsMoved);
  writer.EndObject();
  writer.Key("Moves");
  writer.StartArray();
  for (const MoveTable& table : result.tables) {
    writer.StartObject();
    writer.Key("Column");
    writer.String(ComparedColumnName(table.value));
    writer.Key("Of");
    writer.String(table.ofSpells ? "spells" : "episodes");
    writer.Key("Moved");
    writer.Uint64(table.moved);
    writer.Key("Transitions");
    writer.StartArray();
    // The full list of moves, with no limit like movesShown.
    for (const ValueMove& move : table.moves) {
      writer.StartObject();
      writer.Key("Old");
      text(move.from);
      writer.Key("New");
      text(move.to);
      writer.Key("Count");
      writer.Uint64(move.count);
      writer.Key("Examples");
      records(move.examples);
      writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
  }
  writer.EndArray();
  writer.Key("OnlyInOld");
  records(result.onlyInOldExamples);
  writer.Key("OnlyInNew");
  records(result.onlyInNewExamples);
  // Also written when nothing was joined; Joined tells a reader whether the two Held values apply.
  writer.Key("Join");
  writer.StartObject();
  writer.Key("Joined");
  writer.Bool(result.joined);
  writer.Key("HeldFromLine");
  writer.Int64(result.heldFromLine);
  writer.Key("HeldRecords");
  writer.Uint64(result.heldRecords);
  writer.EndObject();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace zeb
