/*
 * Turns what a RowMapping found in a CSV header into text for the user: one line for the columns
 * not read and a warning when another mode fits better. Nothing is printed here, and a line stays
 * empty when there is nothing to say.
 */
#include "host/column_notes.h"

namespace zeb {

ColumnNotes NotesOnColumns(const RowMapping& mapping, const std::string& shownInput) {
  ColumnNotes notes;
  std::string unread;
  for (const ColumnNote& note : mapping.unread()) {
    std::string shown = note.name;
    if (!note.suggestion.empty()) shown += " (did you mean " + note.suggestion + "?)";
    notes.unread.push_back(shown);
    // The list entry and notKept take the text before " (kept)" is added below; only unreadLine
    // carries that mark.
    if (!note.kept) notes.notKept += (notes.notKept.empty() ? "" : ", ") + shown;
    if (note.kept) shown += " (kept)";
    unread += (unread.empty() ? "" : ", ") + shown;
  }
  if (!unread.empty()) notes.unreadLine = shownInput + ": columns that " + mapping.mode() + " does not read: " + unread;
  if (!mapping.betterMode().empty()) {
    std::string columns;
    for (const std::string& name : mapping.betterModeColumns()) columns += (columns.empty() ? "" : ", ") + name;
    notes.otherModeLine = "warning: " + shownInput + " has the columns of " + mapping.betterMode() + " (" + columns +
                          "), which " + mapping.mode() + " does not read: give --mode " + mapping.betterMode() +
                          " if it holds " + mapping.betterMode() + " activity";
  }
  return notes;
}

}  // namespace zeb
