// `export PATH`: the store's whole year as a standalone workbook, as the
// desktop export writes it.

#include <exception>
#include <ostream>

#include "cli/cli.h"
#include "cli/output.h"
#include "vantorq/excel/input.h"
#include "vantorq/excel/workbook_module.h"
#include "vantorq/storage.h"

namespace vantorq::cli {
namespace {

// Collects the export data from the store and its settings, writes it to the one path given and
// prints where it was saved. The store is opened inside the try block, so a failure there, like
// one in writing, becomes a message and exit code 1.
int run_export(Context& ctx) {
  if (ctx.args.size() != 1) {
    ctx.err << "usage: vantorq-cli export PATH\n";
    return 2;
  }
  try {
    Store store(store_path(ctx));
    const excel::WorkbookData data = excel::export_data(excel::intake_from_settings(store), store);
    const auto path = excel::write_workbook(ctx.args[0], data);
    saved_before_output("the workbook was saved");
    // The path printed is the one write_workbook returned, not the argument.
    ctx.out << "Spreadsheet saved to: " << path.string() << "\n";
    return 0;
  } catch (const std::exception& e) {
    ctx.err << e.what() << "\n";
    return 1;
  }
}

const bool registered_excel = register_command(
    {"export", "export PATH", "write the whole year with everything logged as an XLSX workbook", run_export});

}  // namespace
}  // namespace vantorq::cli
