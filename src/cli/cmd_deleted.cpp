// deleted / undelete: the store's recently deleted records, and bringing them back.

#include <algorithm>
#include <iostream>

#include "cli/cli.h"
#include "vantorq/storage.h"

namespace vantorq::cli {
namespace {

// Lists the records a store still keeps after deletion, and restores those named by identity. The
// listing prints each record's uid, which is what undelete takes as its arguments. Wrong usage
// returns 2 before the store is opened, and undelete returns 1 when at least one identity could
// not be restored.
int run_deleted(Context& ctx) {
  if (!ctx.args.empty()) {
    ctx.err << "usage: vantorq-cli deleted\n";
    return 2;
  }
  Store store(store_path(ctx));
  // Purging comes before reading, so the list shows what is left after it.
  store.purge_deleted();
  const auto kept = store.recently_deleted();
  if (kept.empty()) {
    ctx.out << "Nothing deleted in the last " << KEEP_DELETED_DAYS << " days\n";
    return 0;
  }
  // One line each: deletion moment (to the second, UTC), identity, what it was.
  for (const auto& r : kept)
    ctx.out << r.deleted_at.substr(0, 10) << " " << r.deleted_at.substr(11, 8) << "  " << r.uid << "  "
            << deleted_summary(r) << "\n";
  return 0;
}

int run_undelete(Context& ctx) {
  if (ctx.args.empty()) {
    ctx.err << "usage: vantorq-cli undelete UID...   (the identities listed by 'deleted')\n";
    return 2;
  }
  Store store(store_path(ctx));
  const auto restored = store.undelete(ctx.args);
  for (const auto& uid : restored) ctx.out << "Restored " << uid << "\n";
  // With arguments A and B where only A was restored, A is reported on standard output, B on the
  // error stream, and the exit code is 1 although A stays restored.
  int missing = 0;
  for (const auto& uid : ctx.args) {
    if (std::find(restored.begin(), restored.end(), uid) != restored.end()) continue;
    ctx.err << "undelete: nothing deleted in the last " << KEEP_DELETED_DAYS << " days has the identity " << uid
            << "\n";
    ++missing;
  }
  return missing ? 1 : 0;
}

const bool registered_deleted =
    register_command({"deleted", "deleted",
                      "list the records deleted in the last 30 days (newest first) with their identities",
                      run_deleted}) &&
    register_command({"undelete", "undelete UID...",
                      "restore deleted records by identity; the restoration syncs and wins over the deletion",
                      run_undelete});

}  // namespace
}  // namespace vantorq::cli
