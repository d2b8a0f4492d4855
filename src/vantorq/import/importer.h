#pragma once
// Importing another app's CSV export into the store: read the file, piece by
// piece, into a preview (the app, its sets in the file's own terms, rows
// skipped and why, malformed rows), then add the sets in one transaction, with
// the lifter's units and exercise names, under identities derived from the source.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorq/import/csv.h"
#include "vantorq/import/exercise_map.h"
#include "vantorq/import/formats.h"
#include "vantorq/import/text.h"
#include "vantorq/tracking.h"

namespace vantorq {
class Store;
}

namespace vantorq::import {

// Anything that stops an import: an unreadable file or one that is not a
// regular file, a file of no known format (the message lists the headers this
// program reads), broken quoting, a malformed row without skip_bad, no unit
// for weights that need one, or too little memory.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BadRow {
  int line = 0;
  std::string reason;
};

// Where a set stands in the file, beside the set itself.
struct SetOrigin {
  int line = 0;
  std::optional<Unit> unit;  // the unit of the set's weight; nullopt when the file doesn't say
  DateTime start;            // the workout's start (00:00:00 when the file gives only the date)
};

struct Preview {
  App app = App::strong;
  std::optional<Unit> header_unit;  // the unit the header names, if any
  // The sets in file order and in the file's own terms: weights in the
  // file's unit, exercises as the file names them, kind "training" and no
  // week or day unless the file is Vantorq's own. One origin and one
  // identity per set.
  std::vector<LogEntry> sets;
  std::vector<SetOrigin> origins;
  std::vector<std::string> uids;
  std::map<std::string, std::size_t> skipped;  // reason -> rows
  std::vector<BadRow> bad;                     // malformed rows, file order (the first thousand)
  std::size_t bad_total = 0;                   // malformed rows in all
  std::size_t rows = 0;                        // data rows read
  Encoding encoding = Encoding::utf8;          // how the file's text was read
  bool encoding_guessed = false;               // not UTF-8, so read as Windows-1252

  // Some set with a weight gives no unit: the lifter has to say which.
  bool needs_units() const;
  // The file's own unit when every weighted set names the same one.
  std::optional<Unit> file_unit() const;
  std::optional<Date> first_date() const;
  std::optional<Date> last_date() const;
  // The file's exercise names with their set counts, in first-seen order.
  std::vector<std::pair<std::string, std::size_t>> exercises() const;
  std::size_t skipped_rows() const;
  // "The file is not UTF-8 text: read as Windows-1252 (...)" when the
  // encoding was guessed; empty otherwise.
  std::string encoding_notice() const;
};

// Reads `text` as `from` (auto-detected when absent) in `encoding`. Throws ImportError.
Preview read_import(std::string_view text, std::optional<App> from = std::nullopt, const ProgressFn& progress = {},
                    Encoding encoding = Encoding::automatic);
// The same from a regular file, read piece by piece, or from standard input
// when `path` is "-". Anything else (a FIFO, a device, a folder) is refused
// without waiting on it.
Preview read_import_file(const std::filesystem::path& path, std::optional<App> from = std::nullopt,
                         const ProgressFn& progress = {}, Encoding encoding = Encoding::automatic);

struct ImportOptions {
  Unit lifter_unit = Unit::lb;    // the store's unit
  std::optional<Unit> file_unit;  // for weights the file gives no unit for
  Mapping mapping;                // the lifter's choices (over the built-in table)
  bool skip_bad = false;
  bool dry_run = false;  // count only; nothing is written
  std::function<void(std::size_t done, std::size_t total)> progress;
};

struct ImportSummary {
  App app = App::strong;
  std::size_t total = 0;  // sets in the file
  std::size_t added = 0;
  std::size_t present = 0;  // already in the store
  std::size_t deleted = 0;  // deleted here before: not brought back
  std::map<std::string, std::size_t> skipped;
  std::size_t bad_skipped = 0;
  std::optional<Date> first, last;
  bool dry_run = false;
};

// The sets as they will be logged: the lifter's unit (two decimals), mapped
// names, kind "training", no week or day (Vantorq files keep their own names
// and fields).
// One per preview set, in its order (their identities are preview.uids).
std::vector<LogEntry> planned_sets(const Preview& preview, const ImportOptions& options);

// Adds the preview's sets in one transaction (all or nothing). Throws
// ImportError for malformed rows (unless skip_bad), a missing unit or too
// little memory. The second form turns the preview's own sets into the
// logged ones (no copy of them is made) and leaves the preview empty.
ImportSummary run_import(Store& store, const Preview& preview, const ImportOptions& options);
ImportSummary run_import(Store& store, Preview&& preview, const ImportOptions& options);

// "Imported 4,690 of 4,690 sets from Strong (2019-03-02 to 2026-04-08); skipped 12 rows: 10 rest timer, ..."
std::string summary_line(const ImportSummary& summary);
// "10 rest timer, 2 no reps (distance or time only)".
std::string skipped_text(const std::map<std::string, std::size_t>& skipped);

}  // namespace vantorq::import
