// Reading a file of requests (one per line) for the benchmarks and their
// helper.
#ifndef ZEB_BENCH_REQUEST_FILE_H_
#define ZEB_BENCH_REQUEST_FILE_H_

#include <string>
#include <vector>

namespace zeb::bench {

// The lines of a file without their line feeds, blank lines dropped; false
// when the file cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>* lines);

}  // namespace zeb::bench

#endif  // ZEB_BENCH_REQUEST_FILE_H_
