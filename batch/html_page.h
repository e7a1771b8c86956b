// What the self-contained HTML pages of the batch host share (the run
// report, zeb diff's page): text escaped for HTML, and the small inline
// script that sorts a table by the heading clicked.
#ifndef ZEB_BATCH_HTML_PAGE_H_
#define ZEB_BATCH_HTML_PAGE_H_

#include <string>

namespace zeb::html {

// text with & < > " ' written as entities: safe in an element and in a
// quoted attribute.
std::string Escape(const std::string& text);

// Sorts every table.sortable by the column whose heading is clicked
// (numbers as numbers, the order turned at each click); for a <script>.
extern const char kSortableTablesScript[];

}  // namespace zeb::html

#endif  // ZEB_BATCH_HTML_PAGE_H_
