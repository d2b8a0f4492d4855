// dump / restore: the lifter's local backup of the store as change records.

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/output.h"
#include "vantorq/output_file.h"
#include "vantorq/storage.h"

namespace vantorq::cli {
namespace {

// Writes the whole store out as JSON text and merges such text back into it. Both commands report
// on the context's error stream and return 2 for wrong usage, 1 for a failure. Restoring reads and
// checks its input before it opens the store, so unreadable or malformed input never reaches the
// database. The static registration at the end makes both commands available by name.
int run_dump(Context& ctx) {
  if (ctx.args.size() > 1) {
    ctx.err << "usage: vantorq-cli dump [FILE]\n";
    return 2;
  }
  Store store(store_path(ctx));
  const std::string text = store.dump() + "\n";
  if (ctx.args.empty() || ctx.args[0] == "-") {
    ctx.out << text;
    return 0;
  }
  try {
    write_file_whole(ctx.args[0], text);
  } catch (const std::system_error& e) {
    ctx.err << "dump: cannot write " << ctx.args[0] << ": " << e.code().message() << "\n";
    return 1;
  }
  return 0;
}

int run_restore(Context& ctx) {
  if (ctx.args.size() != 1) {
    ctx.err << "usage: vantorq-cli restore FILE   (- reads standard input)\n";
    return 2;
  }
  const std::string& source = ctx.args[0];
  std::string text;
  if (source == "-") {
    text.assign(std::istreambuf_iterator<char>(ctx.in), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      ctx.err << "restore: cannot read " << source << "\n";
      return 1;
    }
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  nlohmann::json records;
  try {
    records = read_change_records(text);
  } catch (const nlohmann::json::parse_error& e) {
    ctx.err << "restore: " << (source == "-" ? "the input" : source) << " is not valid JSON (" << e.what() << ")\n";
    return 1;
  } catch (const MergeError& e) {
    ctx.err << "restore: " << e.what() << "\nNothing was restored\n";
    return 1;
  }
  // Text can be valid JSON and still be a single object or number. Checked before the store is
  // opened, and before size() below is taken as the number of records.
  if (!records.is_array()) {
    ctx.err << "restore: " << (source == "-" ? "the input" : source)
            << " is not a list of change records (expected a JSON array, as written by dump)\n";
    return 1;
  }
  Store store(store_path(ctx));
  try {
    int merged = store.apply(records);
    // Must come before the write to ctx.out: if that output is lost, the closing error message can
    // still say that the merge was stored.
    saved_before_output("the dump was restored");
    ctx.out << "Merged " << merged << " of " << records.size() << " records\n";
    return 0;
  } catch (const MergeError& e) {
    ctx.err << "restore: " << e.what() << "\nNothing was restored\n";
    return 1;
  } catch (const ApplyError& e) {
    // Unlike the MergeError case, this message does not promise that nothing was restored.
    ctx.err << "restore: " << e.what() << "\n";
    return 1;
  }
}

// register_command returns true, so && goes on to the second call. The constant exists only to run
// both during static initialisation.
const bool registered_dump = register_command({"dump", "dump [FILE]",
                                               "write every record of the store as JSON change records to FILE "
                                               "(whole or not at all), or print them",
                                               run_dump}) &&
                             register_command({"restore", "restore FILE",
                                               "merge the change records of a dump (FILE, or - for standard input) "
                                               "into the store, newest wins",
                                               run_restore});

}  // namespace
}  // namespace vantorq::cli
