// What zeb group and zeb explain say about a CSV header once it is read:
// the columns the mode does not read, with the name each was likely meant
// to be, and the other mode when the header has that mode's columns.
#ifndef ZEB_HOST_COLUMN_NOTES_H_
#define ZEB_HOST_COLUMN_NOTES_H_

#include <string>
#include <vector>

#include "host/episode_rows.h"

namespace zeb {

struct ColumnNotes {
  std::vector<std::string> unread;  // each column not read, as "AGE (did you mean Age?)"
  std::string notKept;              // those of them not kept, joined with ", "
  std::string unreadLine;           // "IN: columns that APC does not read: ..."; empty when every one is read
  std::string otherModeLine;        // "warning: IN has the columns of NAC ..."; empty when none fits better
};

// shownInput names the input in the lines ("standard input" for -).
ColumnNotes NotesOnColumns(const RowMapping& mapping, const std::string& shownInput);

}  // namespace zeb

#endif  // ZEB_HOST_COLUMN_NOTES_H_
