// The main of a fuzz target in builds without libFuzzer: runs
// LLVMFuzzerTestOneInput once over every file named on the command line and
// every file of every directory named there (in name order, not recursing).
// A file whose name ends in ".hex" holds the input as hexadecimal digits
// (whitespace ignored, '#' starts a comment to the end of the line), so that
// binary inputs can be kept as text. Exits non-zero when an input cannot be
// read; a failing input aborts inside the target.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool ReadWhole(const std::filesystem::path& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  contents = out.str();
  return !in.bad();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False on a character that is neither a hex digit, whitespace nor comment,
// or on an odd number of digits.
bool DecodeHex(const std::string& text, std::string& bytes) {
  bytes.clear();
  int high = -1;
  bool comment = false;
  for (char c : text) {
    if (comment) {
      comment = c != '\n';
      continue;
    }
    if (c == '#') {
      comment = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  return high < 0;
}

bool RunFile(const std::filesystem::path& path) {
  std::string contents;
  if (!ReadWhole(path, contents)) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.string().c_str());
    return false;
  }
  if (path.extension() == ".hex") {
    std::string bytes;
    if (!DecodeHex(contents, bytes)) {
      std::fprintf(stderr, "replay: %s is not hexadecimal\n", path.string().c_str());
      return false;
    }
    contents.swap(bytes);
  }
  // A copy of exactly the input's size, so that a read past its end is seen
  // by the address sanitizer as it is under libFuzzer.
  std::unique_ptr<uint8_t[]> input(new uint8_t[contents.size()]);
  std::copy(contents.begin(), contents.end(), input.get());
  LLVMFuzzerTestOneInput(input.get(), contents.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  int inputs = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(arg, error)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(arg, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      if (error) {
        std::fprintf(stderr, "replay: cannot list %s\n", argv[i]);
        ok = false;
      }
      std::sort(files.begin(), files.end());
      for (const auto& file : files) {
        ok = RunFile(file) && ok;
        ++inputs;
      }
    } else {
      ok = RunFile(arg) && ok;
      ++inputs;
    }
  }
  std::printf("replay: %d inputs run\n", inputs);
  return ok ? 0 : 1;
}
