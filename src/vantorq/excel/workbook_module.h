#pragma once
// The workbook writer as the programs use it: the builder (book.h) and its
// libraries (libxlsxwriter, libzip, libdeflate) live in the module
// vantorq-workbook.so, loaded with the first export (module_loader.h), so
// that starting a program does not load them. A build without modules links
// the builder in.

#include <filesystem>
#include <optional>
#include <string>

#include "vantorq/excel/input.h"

namespace vantorq::excel {

// Writes the workbook as build_workbook (book.h) does, with the same errors;
// a module that can't be loaded throws WorkbookError.
std::filesystem::path write_workbook(const std::filesystem::path& path,
                                     const std::optional<WorkbookData>& data = std::nullopt);

namespace detail {

inline constexpr const char* WORKBOOK_MODULE = "vantorq-workbook.so";
// Raised whenever WorkbookCalls or WorkbookData changes.
inline constexpr int WORKBOOK_CALLS_VERSION = 1;

struct WorkbookCalls {
  int version;
  std::filesystem::path (*build)(const std::filesystem::path& path, const std::optional<WorkbookData>& data);
  // The edition the module's own tables were made for.
  const std::string& (*edition)();
};

}  // namespace detail
}  // namespace vantorq::excel

extern "C" const vantorq::excel::detail::WorkbookCalls* vantorq_workbook_calls();
