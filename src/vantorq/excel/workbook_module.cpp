#include "vantorq/excel/workbook_module.h"

#include "vantorq/edition.h"
#include "vantorq/excel/workbook_error.h"
#include "vantorq/module_loader.h"

namespace vantorq::excel {

namespace {

const detail::WorkbookCalls& workbook_calls() {
#if VANTORQ_LOAD_MODULES
  try {
    return module_calls<detail::WorkbookCalls>(detail::WORKBOOK_MODULE, "vantorq_workbook_calls",
                                               detail::WORKBOOK_CALLS_VERSION);
  } catch (const ModuleError& e) {
    throw WorkbookError(e.what());
  }
#else
  return *vantorq_workbook_calls();
#endif
}

}  // namespace

std::filesystem::path write_workbook(const std::filesystem::path& path, const std::optional<WorkbookData>& data) {
  const detail::WorkbookCalls& calls = workbook_calls();
  // The module keeps its own copy of the edition's tables, read from the
  // environment as this program's were; a change of the variable since would
  // give a workbook of another edition.
  if (calls.edition() != edition())
    throw WorkbookError("the workbook module sees the edition \"" + calls.edition() + "\", this program \"" +
                        edition() + "\"");
  return calls.build(path, data);
}

}  // namespace vantorq::excel
