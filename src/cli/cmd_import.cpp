// `import` and `export-csv`: moving a training history in from other apps'
// CSV exports, and out as CSV.

#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/cli.h"
#include "cli/options.h"
#include "cli/output.h"
#include "vantorq/import/export_csv.h"
#include "vantorq/import/importer.h"
#include "vantorq/storage.h"

namespace vantorq::cli {
namespace {

using namespace vantorq::import;

// Reads another app's CSV into the store, or writes the store's sets out as CSV. An import goes
// through a preview first: the options are checked, the file is parsed, and unknown units or bad
// rows can end the run before the store is opened. Only then are the lifter's unit and the
// exercise mapping read from the settings and the preview handed to run_import. Exit code 2 means
// wrong or missing options, 1 a failure with the data or the file.
const char* const IMPORT_USAGE =
    "usage: vantorq-cli import FILE|- [--from auto|strong|hevy|fitnotes|vantorq] [--units kg|lb] "
    "[--encoding auto|utf-8|windows-1252|latin-1] [--dry-run] [--skip-bad]\n";
const char* const EXPORT_USAGE = "usage: vantorq-cli export-csv FILE|- [--format vantorq|strong]\n";

// An argument that fits no branch prints the usage and returns 2; that includes a second file
// name, as file_given is already set. A single "-" counts as the file name because only a leading
// "--" marks an option.
int run_import_cmd(Context& ctx) {
  std::string file, from = "auto", units, encoding_key = "auto";
  bool file_given = false;
  bool dry_run = false, skip_bad = false;
  for (std::size_t i = 0; i < ctx.args.size(); ++i) {
    const std::string& a = ctx.args[i];
    if (a == "--dry-run") dry_run = true;
    else if (a == "--skip-bad") skip_bad = true;
    else if (a.rfind("--from", 0) == 0 && option_value(ctx.args, i, "--from", from)) continue;
    else if (a.rfind("--units", 0) == 0 && option_value(ctx.args, i, "--units", units)) continue;
    else if (a.rfind("--encoding", 0) == 0 && option_value(ctx.args, i, "--encoding", encoding_key)) continue;
    else if (a.rfind("--", 0) != 0 && !file_given) file = a, file_given = true;
    else {
      ctx.err << IMPORT_USAGE;
      return 2;
    }
  }
  std::optional<App> app;
  // An empty app means the source was not named; an unknown key also gives an empty one, hence the
  // test for auto first.
  if (from != "auto" && !(app = app_from_key(from))) {
    ctx.err << "import: --from must be auto, strong, hevy, fitnotes or vantorq\n";
    return 2;
  }
  std::optional<Unit> file_unit;
  if (!units.empty() && !(file_unit = parse_unit(units))) {
    ctx.err << "import: --units must be kg or lb\n";
    return 2;
  }
  const std::optional<Encoding> encoding = encoding_from_key(encoding_key);
  if (!encoding) {
    ctx.err << "import: --encoding must be auto, utf-8, windows-1252 or latin-1\n";
    return 2;
  }
  // Catches both a missing file name and one given as an empty string.
  if (file.empty()) {
    ctx.err << IMPORT_USAGE;
    return 2;
  }

  Preview preview;
  try {
    preview = read_import_file(file, app, {}, *encoding);
  } catch (const ImportError& e) {
    ctx.err << "import: " << file << ": " << e.what() << "\n";
    return 1;
  }
  if (preview.encoding_guessed)
    ctx.err << "import: " << file << ": " << preview.encoding_notice()
            << "; --encoding utf-8 or latin-1 reads it otherwise\n";
  // A guess here could store pounds as kilograms or the reverse, so the run ends until --units
  // names the unit.
  if (preview.needs_units() && !file_unit) {
    ctx.err << "import: " << file << " doesn't say whether its weights are kg or lb (" << app_name(preview.app)
            << " leaves that to the app's settings): add --units kg or --units lb\n";
    return 2;
  }
  if (!preview.bad.empty()) {
    // With bad_total at 50 and at least 20 rows in the list, 20 are printed and the last line says
    // 30 more. The remainder is counted from bad_total, not from the length of the list.
    const std::size_t shown = std::min<std::size_t>(preview.bad.size(), 20);
    for (std::size_t i = 0; i < shown; ++i)
      ctx.err << (skip_bad ? "import: skipped line " : "import: line ") << preview.bad[i].line << ": "
              << preview.bad[i].reason << "\n";
    if (shown < preview.bad_total)
      ctx.err << "import: ... and " << with_thousands(static_cast<long long>(preview.bad_total - shown))
              << " more malformed rows\n";
    // Applies to a dry run too, which also returns 1 here without --skip-bad.
    if (!skip_bad) {
      ctx.err << "import: nothing was imported; --skip-bad imports the other rows\n";
      return 1;
    }
  }

  Store store(store_path(ctx));
  ImportOptions options;
  options.lifter_unit = parse_unit(store.setting("units")).value_or(Unit::lb);
  options.file_unit = file_unit;
  options.mapping = parse_mapping(store.setting(MAPPING_SETTING));
  options.skip_bad = skip_bad;
  options.dry_run = dry_run;
  if (dry_run) {
    // This listing must come before run_import, which is handed the preview by move.
    for (const auto& [name, sets] : preview.exercises()) {
      const std::string logged = map_exercise(name, options.mapping);
      ctx.out << "  " << name << (logged == name ? " (kept as is)" : " -> " + logged) << ": "
              << with_thousands(static_cast<long long>(sets)) << " sets\n";
    }
  }
  try {
    ImportSummary sum = run_import(store, std::move(preview), options);
    // Skipped when nothing was written to the store: after a dry run, or when no set was added.
    if (!dry_run && sum.added) saved_before_output("the sets were imported");
    ctx.out << summary_line(sum) << "\n";
  } catch (const ImportError& e) {
    ctx.err << "import: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

int run_export_csv(Context& ctx) {
  std::string file, format = "vantorq";
  for (std::size_t i = 0; i < ctx.args.size(); ++i) {
    const std::string& a = ctx.args[i];
    if (a.rfind("--format", 0) == 0 && option_value(ctx.args, i, "--format", format)) continue;
    // Once file is set, a second name falls through to the usage message.
    if (a.rfind("--", 0) != 0 && file.empty()) {
      file = a;
      continue;
    }
    ctx.err << EXPORT_USAGE;
    return 2;
  }
  if (file.empty() || (format != "vantorq" && format != "strong")) {
    ctx.err << EXPORT_USAGE;
    return 2;
  }
  Store store(store_path(ctx));
  const auto sets = store.lifts();
  // Any stored value other than kg, including none at all, is exported as lb.
  const std::string unit = store.setting("units") == "kg" ? "kg" : "lb";
  const CsvFormat csv_format = format == "strong" ? CsvFormat::strong : CsvFormat::vantorq;
  if (file == "-") {
    // Standard output, on purpose: the CSV and nothing else.
    ctx.out << csv_text(sets, unit, csv_format);
    return 0;
  }
  // Only system_error is turned into a message here; other exceptions leave the function.
  try {
    write_csv(file, sets, unit, csv_format);
  } catch (const std::system_error& e) {
    ctx.err << "export-csv: cannot write " << file << ": " << e.code().message() << "\n";
    return 1;
  }
  saved_before_output("the file was written");
  ctx.out << "Wrote " << with_thousands(static_cast<long long>(sets.size())) << " sets to " << file << "\n";
  return 0;
}

const bool registered_import =
    register_command({"import",
                      "import FILE|- [--from auto|strong|hevy|fitnotes|vantorq] [--units kg|lb] "
                      "[--encoding auto|utf-8|windows-1252|latin-1] [--dry-run] [--skip-bad]",
                      "add the sets of a Strong, Hevy, FitNotes or Vantorq CSV export to the log (importing "
                      "the same file again adds nothing)",
                      run_import_cmd}) &&
    register_command({"export-csv", "export-csv FILE|- [--format vantorq|strong]",
                      "write every logged set to a CSV file (Vantorq's own columns, or Strong's)", run_export_csv});

}  // namespace
}  // namespace vantorq::cli
