// The table maintainers' tool: enciphering and deciphering table files, or
// the six files of a table directory at once. `zeb-tables` is this command
// alone; `zeb tables encrypt|decrypt` runs it too.
#ifndef ZEB_CLIENT_TABLE_TOOL_H_
#define ZEB_CLIENT_TABLE_TOOL_H_

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace zeb {

// The command line without the program name: "encrypt" or "decrypt", then
// [--key-file FILE] IN OUT, or "--help". IN and OUT are files, or, when IN
// is a directory, directories: encrypt then enciphers each of the six
// <name>.csv of IN into OUT/<name>.csv.enc, decrypt deciphers each
// <name>.csv.enc into OUT/<name>.csv (OUT is created when missing; a table
// missing from IN is an error, after the others are done). Without
// --key-file the key comes from the table key setting; a key that is not
// 16 bytes long is refused. Messages along the way (a file that could not
// be done, a warning) go to err and start with `program`, help goes to out.
// Returns ok, or the error to show as `program`'s: a usage error (followed
// by TableToolUsageHint), or one of the tables, already shown when a file
// could not be done.
Status RunTableCommand(std::string_view program, const std::vector<std::string>& args,
                       std::ostream& out, std::ostream& err);

// What follows the message of a usage error: a line with the usage.
std::string TableToolUsageHint(std::string_view program);

}  // namespace zeb

#endif  // ZEB_CLIENT_TABLE_TOOL_H_
