// A build without libxlsxwriter (the Windows one): workbooks are refused
// before anything is opened, so no other member is reached.
#include "batch/xlsx_book.h"

namespace zeb {

struct XlsxBook::State {};

Status XlsxBook::Supported() {
  return Status::Usage(
      "this build of zeb does not write .xlsx workbooks (it is built without libxlsxwriter): "
      "write CSV for Excel with -o FILE.csv --excel");
}

XlsxBook::XlsxBook() = default;
XlsxBook::~XlsxBook() = default;

Status XlsxBook::Open(const std::string&) { return Supported(); }

std::string XlsxBook::WriteRow(uint64_t, const std::vector<std::string>&, size_t) {
  return Supported().message();
}

std::string XlsxBook::Close(uint64_t, size_t, const std::vector<SummaryFact>&,
                            const SummaryTable&) {
  return Supported().message();
}

}  // namespace zeb
