// The table maintainers' tool: enciphering and deciphering table files, or
// the six files of a table directory at once. `zeb-tables` is this command
// alone; `zeb tables encrypt|decrypt` runs it too.
#ifndef ZEB_CLIENT_TABLE_TOOL_H_
#define ZEB_CLIENT_TABLE_TOOL_H_

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

// The command line without the program name: "encrypt" or "decrypt", then
// [--key-file FILE] IN OUT, or "--help". IN and OUT are files, or, when IN
// is a directory, directories: encrypt then enciphers each of the six
// <name>.csv of IN into OUT/<name>.csv.enc, decrypt deciphers each
// <name>.csv.enc into OUT/<name>.csv (OUT is created when missing; a table
// missing from IN is an error, after the others are done). Without
// --key-file the key comes from the table key setting; a key that is not
// 16 bytes long is refused. Messages go to err (help to out) and start with
// `program`. Returns the exit status: 0 done, 1 failure, 2 usage error.
int RunTableCommand(std::string_view program, const std::vector<std::string>& args,
                    std::ostream& out, std::ostream& err);

}  // namespace zeb

#endif  // ZEB_CLIENT_TABLE_TOOL_H_
