/*
 * Reads a request file into strings, one per non-empty line, appending to what the vector already
 * holds.
 */
#include "bench/request_file.h"

#include <fstream>

namespace zeb::bench {

bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines->push_back(line);
  }
  return !in.bad();
}

}  // namespace zeb::bench
