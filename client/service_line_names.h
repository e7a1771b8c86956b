// The names the tables give the service lines, for the summary and the
// report: the description of each identification entry (column 6 of
// TriggerAndRulesToHrg) under its service line, and under the output code
// ServiceLineToOutputCode maps it to, since a run's output shows output
// codes. Read from the enciphered files with the table key setting (as
// ChooseTables left it); the key is never kept or shown.
#ifndef ZEB_CLIENT_SERVICE_LINE_NAMES_H_
#define ZEB_CLIENT_SERVICE_LINE_NAMES_H_

#include <map>
#include <string>

namespace zeb {

// Code -> description. An output code several service lines with other
// descriptions map to has them all, joined with " / ". Empty when the
// files cannot be read; a code without a description is left out.
// REQUIRES: directory ends with '/'.
std::map<std::string, std::string> ReadServiceLineNames(const std::string& directory);

}  // namespace zeb

#endif  // ZEB_CLIENT_SERVICE_LINE_NAMES_H_
