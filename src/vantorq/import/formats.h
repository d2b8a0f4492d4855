#pragma once
// The CSV formats this program reads, recognised by their header names
// (never by column position): Strong, Hevy, FitNotes and Vantorq's own. Each
// format turns one row into a set in the file's own terms, a skipped row with
// its reason, or a bad row with what is wrong.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantorq/import/text.h"
#include "vantorq/import/values.h"

namespace vantorq::import {

enum class App { strong, hevy, fitnotes, vantorq };

// "Strong", "Hevy", "FitNotes", "Vantorq".
std::string_view app_name(App app);
// "strong", "hevy", "fitnotes", "vantorq" (the --from names).
std::string_view app_key(App app);
std::optional<App> app_from_key(std::string_view key);

// One set as the source file gives it.
struct SourceSet {
  int line = 0;
  Date date{};
  std::string start;         // workout start, "YYYY-MM-DD HH:MM:SS" or the date alone
  std::string exercise;      // the file's name
  std::string order;         // the file's set order; "" when it has none
  double weight = 0;         // in `unit`; 0 for a bodyweight set
  std::optional<Unit> unit;  // nullopt when the file doesn't say
  int reps = 0;
  std::optional<double> rpe;
  std::string note;
  // Vantorq's own files carry the rest of a logged set.
  std::string kind = "training";
  std::optional<int> week, day, set_no;
  bool done = true;
};

struct RowResult {
  enum class Kind { set, skipped, bad };
  Kind kind = Kind::set;
  SourceSet set;       // Kind::set
  std::string reason;  // Kind::skipped: why; Kind::bad: what is wrong
};

// Header names (trimmed, lower case) to their column.
class Columns {
 public:
  explicit Columns(const std::vector<std::string>& header);
  // Column of the first of `names` present, or -1.
  int find(std::initializer_list<std::string_view> names) const;
  bool has(std::string_view name) const { return find({name}) >= 0; }

 private:
  std::unordered_map<std::string, int> index_;
};

class Format {
 public:
  virtual ~Format() = default;
  virtual App app() const = 0;
  // The weight unit the header names ("Weight (kg)", weight_lbs), if any.
  virtual std::optional<Unit> header_unit() const { return std::nullopt; }
  virtual RowResult parse(const std::vector<std::string>& fields) const = 0;
};

// The format of a header, or nullptr when no known format matches.
// `decimal_comma` (semicolon files) reads "102,5" as 102.5.
std::unique_ptr<Format> detect_format(const std::vector<std::string>& header, bool decimal_comma);
// The format `app` over this header, or nullptr when the header lacks its columns.
std::unique_ptr<Format> make_format(App app, const std::vector<std::string>& header, bool decimal_comma);

// The headers this program reads, one line per format, for error messages.
std::string known_headers();

// ---- pieces shared by the format readers ----
namespace detail {

std::unique_ptr<Format> strong_format(const Columns& c, bool decimal_comma);
std::unique_ptr<Format> hevy_format(const Columns& c, bool decimal_comma);
std::unique_ptr<Format> fitnotes_format(const Columns& c, bool decimal_comma);
std::unique_ptr<Format> vantorq_format(const Columns& c, bool decimal_comma);

// The field of column `col` (-1 or past the row's end: empty).
std::string_view field(const std::vector<std::string>& fields, int col);

RowResult bad(std::string reason);
RowResult skipped(std::string reason);

// Heavier than any lift (and still finite in either unit): a mistake in the file.
inline constexpr double MAX_WEIGHT = 100000;

// Reads a weight column: empty -> 0; not a number, or beyond MAX_WEIGHT
// either way -> error text in `error`.
double weight_of(std::string_view text, bool decimal_comma, std::string_view column, std::string& error);
// Reads reps: empty -> nullopt; whole numbers (also "5.0"); else error text.
std::optional<int> reps_of(std::string_view text, bool decimal_comma, std::string& error);
// Reads an RPE column: empty -> nullopt; else error text.
std::optional<double> rpe_of(std::string_view text, bool decimal_comma, std::string& error);
// True when a distance or time column holds a value other than 0.
bool has_amount(std::string_view text, bool decimal_comma);
// Joins the non-empty parts with "; ", literal "\n" turned into line breaks.
std::string join_notes(std::initializer_list<std::string_view> parts);
// Assisted lifts written as negative weights become bodyweight sets noting the help.
void clamp_assisted(SourceSet& set);

}  // namespace detail

}  // namespace vantorq::import
