/*
 * Escapes text in one pass over its bytes, and holds the browser script that reorders table rows
 * in place; the two share no state.
 */
#include "batch/html_page.h"

namespace zeb::html {

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Input already escaped is escaped again: "&lt;" comes out as "&amp;lt;".
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The script looks tables up as it runs, so it must come after them in the page. A heading's first
// click sorts descending, as data-order is still unset. "1,234" is compared as 1234; if either
// cell of a pair has no leading number, both are compared as text.
const char kSortableTablesScript[] = R"(
document.querySelectorAll('table.sortable').forEach(function (table) {
  table.querySelectorAll('th').forEach(function (th, column) {
    th.addEventListener('click', function () {
      var body = table.tBodies[0];
      var down = th.getAttribute('data-order') !== 'down';
      th.setAttribute('data-order', down ? 'down' : 'up');
      var key = function (row) {
        var text = row.cells[column].textContent.replace(/[,%+]/g, '');
        var n = parseFloat(text);
        return isNaN(n) ? row.cells[column].textContent : n;
      };
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a), y = key(b);
        var order = typeof x === 'number' && typeof y === 'number' ? x - y : String(x).localeCompare(String(y));
        return down ? -order : order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
});
)";

}  // namespace zeb::html
