// The built zeb program run as a child process for a test: its arguments,
// its standard output and error caught, its exit status; the table key
// setting is the test key.
#ifndef ZEB_TESTING_ZEB_CHILD_H_
#define ZEB_TESTING_ZEB_CHILD_H_

#include <string>
#include <vector>

namespace zeb::testing {

struct ZebRun {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out;
  std::string err;
};

ZebRun RunBuiltZeb(const std::vector<std::string>& args);
// The same with standardInput written to its standard input through a pipe
// (the first overload gives it /dev/null).
ZebRun RunBuiltZeb(const std::vector<std::string>& args, const std::string& standardInput);

}  // namespace zeb::testing

#endif  // ZEB_TESTING_ZEB_CHILD_H_
