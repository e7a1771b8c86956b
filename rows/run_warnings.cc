/*
 * Turns what a RowMapping noted about the columns, and what RunStats counted, into the texts of
 * warnings and of one refusal. Nothing is printed here: a function returns its text, and those
 * that test a condition return an empty string when it does not hold. Column readings come from
 * the mapping or from a summary's texts taken apart again, and both go through the one function
 * that condenses runs.
 */
#include "rows/run_warnings.h"

#include "client/cli.h"

namespace zeb {
namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

WarningAudience WarningAudience::Group(const std::string& input) {
  WarningAudience to;
  to.commandLine = true;
  to.keepOptions = true;
  to.input = input == "-" ? "standard input" : input;
  return to;
}

// keepOptions stays false, so the warning of unread columns ends without its hint about --keep.
WarningAudience WarningAudience::Explain(const std::string& input) {
  WarningAudience to;
  to.commandLine = true;
  to.input = input;
  return to;
}

// commandLine stays false, which puts options in keyword form, such as mode="NAC".
WarningAudience WarningAudience::Frame() {
  WarningAudience to;
  to.input = "the frame";
  return to;
}

std::string ShownColumn(const ColumnNote& note) {
  return note.name + (note.suggestion.empty() ? "" : " (did you mean " + note.suggestion + "?)");
}

std::string UnreadColumnsWarning(const RowMapping& mapping, const WarningAudience& to) {
  std::vector<std::string> shown;
  bool lost = false;
  for (const ColumnNote& note : mapping.unread()) {
    // Kept columns are shown on the command line but do not set this, so the hint about --keep
    // follows only when at least one column is lost.
    lost = lost || !note.kept;
    if (to.commandLine) {
      shown.push_back(ShownColumn(note) + (note.kept ? " (kept)" : ""));
    } else if (!note.kept) {
      shown.push_back(ShownColumn(note));
    }
  }
  if (shown.empty()) return "";
  const std::string text = "columns that " + mapping.mode() + " does not read: " + Joined(shown);
  if (!to.commandLine) return text + " (keep= carries columns to the output)";
  return to.input + ": " + text +
         (lost && to.keepOptions
              ? " (--keep carries columns to the output; --strict-columns refuses them)"
              : "");
}

std::vector<std::string> ColumnReadingsShown(const RowMapping& mapping, bool condensed) {
  std::vector<std::pair<std::string, std::string>> read;
  for (const ColumnReading& reading : mapping.readings()) {
    if (!reading.mapped) read.emplace_back(reading.column, reading.field);
  }
  return ColumnReadingsShown(read, condensed);
}

std::vector<std::string> ColumnReadingsShown(
    const std::vector<std::pair<std::string, std::string>>& read, bool condensed) {
  // "Diagnosis_12" -> ("Diagnosis", 12), or position 0 for a name without one.
  auto position = [](const std::string& field, std::string* list) {
    const size_t underscore = field.rfind('_');
    // The underscore and digits may take seven characters, so at most six digits reach std::stol
    // and the number fits a long. "Diagnosis_12" gives 12 - 9 = 3 and passes; a longer number
    // counts as no position.
    if (underscore == std::string::npos || underscore + 1 == field.size() ||
        field.find_first_not_of("0123456789", underscore + 1) != std::string::npos ||
        field.size() - underscore > 7) {
      return 0L;
    }
    *list = field.substr(0, underscore);
    return std::stol(field.substr(underscore + 1));
  };
  std::vector<std::string> shown;
  for (size_t i = 0; i < read.size();) {
    std::string list;
    // Zero keeps the loop below from starting, so uncondensed names, names without a position and
    // position 0 are each shown alone.
    const long first = condensed ? position(read[i].second, &list) : 0;
    size_t end = i + 1;
    while (first > 0 && end < read.size()) {
      std::string next;
      // position() must run before next is compared, since it fills next. From Diagnosis_1 at i,
      // the column at i + 2 must be Diagnosis_3; a gap, a repeat or another list ends the run.
      if (position(read[end].second, &next) != first + static_cast<long>(end - i) || next != list)
        break;
      ++end;
    }
    if (end - i >= 3) {
      shown.push_back(read[i].first + ".." + read[end - 1].first + " as " + read[i].second + ".." +
                      read[end - 1].second);
    } else {
      // A run of two is not condensed: its first is shown now, and the second is looked at again
      // as a possible start.
      end = i + 1;
      shown.push_back(read[i].first + " as " + read[i].second);
    }
    i = end;
  }
  return shown;
}

std::vector<std::string> ColumnReadingsCondensed(const std::vector<std::string>& readAs) {
  std::vector<std::pair<std::string, std::string>> read;
  for (const std::string& value : readAs) {
    // The last " as " is taken, so a column whose own name holds " as " stays whole.
    const size_t as = value.rfind(" as ");
    if (as != std::string::npos) read.emplace_back(value.substr(0, as), value.substr(as + 4));
  }
  return ColumnReadingsShown(read, true);
}

std::string ColumnReadingsWarning(const RowMapping& mapping, const WarningAudience& to) {
  const std::vector<std::string> shown = ColumnReadingsShown(mapping, true);
  if (shown.empty()) return "";
  return (to.commandLine ? to.input + ": " : "") + "reading " + Joined(shown);
}

std::string StrictColumnsError(const RowMapping& mapping) {
  std::vector<std::string> lost;
  for (const ColumnNote& note : mapping.unread()) {
    if (!note.kept) lost.push_back(ShownColumn(note));
  }
  std::string refused;
  if (!lost.empty())
    refused =
        "columns that " + mapping.mode() + " does not read (--strict-columns): " + Joined(lost);
  if (const std::vector<std::string> inexact = ColumnReadingsShown(mapping, true);
      !inexact.empty()) {
    refused += (refused.empty() ? "" : "; ") +
               std::string("columns not named exactly (--strict-columns): ") + Joined(inexact) +
               " (--rename or --columns names them outright)";
  }
  return refused;
}

// The input is named for both audiences, so a frame's text begins "the frame has the columns of".
std::string BetterModeWarning(const RowMapping& mapping, const WarningAudience& to) {
  const std::string& better = mapping.betterMode();
  if (better.empty()) return "";
  return to.input + " has the columns of " + better + " (" + Joined(mapping.betterModeColumns()) +
         "), which " + mapping.mode() + " does not read: give " +
         (to.commandLine ? "--mode " + better : "mode=\"" + better + "\"") + " if it holds " +
         better + " activity";
}

std::string SpellOrderWarning(const RunStats& stats, const WarningAudience& to) {
  if (stats.spellsOutOfOrder == 0) return "";
  const bool one = stats.spellsOutOfOrder == 1;
  return WithThousands(stats.spellsOutOfOrder) + (one ? " spell" : " spells") +
         (to.commandLine ? " of " + to.input : "") + (one ? " comes" : " come") +
         " back after other spells (" + OutOfOrderIdsShown(stats) +
         "): the rows of a spell must be consecutive, so each part was grouped as a spell of its "
         "own; sort the " +
         (to.commandLine ? "rows by SpellId first (see the README)"
                         : "frame by SpellId first (a stable sort keeps the episodes' order)");
}

// Tests nothing itself: the caller must know that a spell went unanswered, as GroupRowTable tells
// by returning false.
std::string UnansweredWarning() {
  return "the plug-in gave no response for some spells (see their Errors)";
}

}  // namespace zeb
