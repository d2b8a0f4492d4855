// The entry of the workbook module vantorq-workbook.so (workbook_module.h).
#include "vantorq/edition.h"
#include "vantorq/excel/book.h"
#include "vantorq/excel/workbook_module.h"
#include "vantorq/module_loader.h"

namespace {

// Has exactly the signature that the build pointer in WorkbookCalls needs; exceptions from the
// builder pass through.
std::filesystem::path build_in_module(const std::filesystem::path& path,
                                      const std::optional<vantorq::excel::WorkbookData>& data) {
  return vantorq::excel::build_workbook(path, data);
}

// The values follow the field order of WorkbookCalls. The table is static, so the pointer handed
// out stays valid while the module is loaded.
const vantorq::excel::detail::WorkbookCalls CALLS{vantorq::excel::detail::WORKBOOK_CALLS_VERSION, build_in_module,
                                                  vantorq::edition};

}  // namespace

extern "C" VANTORQ_MODULE_ENTRY const vantorq::excel::detail::WorkbookCalls* vantorq_workbook_calls() { return &CALLS; }
