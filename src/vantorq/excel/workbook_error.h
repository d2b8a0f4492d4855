#pragma once
// What building a workbook throws when the spreadsheet writer or the ZIP
// library fails. File-system failures are std::system_error instead, so that
// the system's own message reaches the lifter.

#include <stdexcept>

namespace vantorq::excel {

class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vantorq::excel
