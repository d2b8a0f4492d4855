// Vantorq's own CSV (written by export_csv): every field of a logged set.
#include <cctype>
#include <cstdint>
#include <limits>
#include <tuple>

#include "vantorq/import/export_csv.h"
#include "vantorq/import/formats.h"

namespace vantorq::import::detail {

namespace {

// An empty text reads as true, so a blank field counts as done. Lower-casing a trimmed copy makes
// "TRUE" and " Yes " match; the three escaped bytes are the UTF-8 check mark. Any other text gives
// nullopt, which parse() turns into a bad row.
std::optional<bool> flag_of(std::string_view text) {
  std::string t = trim(text);
  for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (t.empty() || t == "1" || t == "true" || t == "yes" || t == "\xE2\x9C\x93") return true;
  if (t == "0" || t == "false" || t == "no" || t == "-") return false;
  return std::nullopt;
}

class Vantorq : public Format {
 public:
  Vantorq(const Columns& c, bool decimal_comma) : decimal_comma_(decimal_comma) {
    // The loop index doubles as the enum value below, so col_[WEIGHT] is right only while the enum
    // keeps the header's order. A negative index marks a column that wasn't found.
    for (std::size_t i = 0; i < VANTORQ_CSV_HEADER.size(); ++i) col_[i] = c.find({VANTORQ_CSV_HEADER[i]});
  }
  bool complete() const {
    // The other six columns may be absent; parse() then hands their negative index to field().
    for (int i : {DATE, EXERCISE, WEIGHT, UNIT, REPS, KIND})
      if (col_[i] < 0) return false;
    return true;
  }

  App app() const override { return App::vantorq; }

  // The first check that fails decides the row's message, so a set is returned only after all of
  // them have passed.
  RowResult parse(const std::vector<std::string>& f) const override {
    SourceSet s;
    auto date = parse_date(field(f, col_[DATE]));
    if (!date) return bad("date '" + shown(field(f, col_[DATE])) + "' is not YYYY-MM-DD");
    s.date = *date;
    s.start = iso_date(*date);
    // Texts that a spreadsheet would run as formulas were written with a guard.
    s.exercise = strip_formula_guard(trim(field(f, col_[EXERCISE])));
    if (s.exercise.empty()) return bad("no exercise");
    std::string error;
    // The reading helpers report through the shared error text, which has to be tested after each
    // call, before the value is used.
    s.weight = weight_of(field(f, col_[WEIGHT]), decimal_comma_, "weight", error);
    if (!error.empty()) return bad(error);
    if (s.weight < 0) return bad("weight '" + shown(field(f, col_[WEIGHT])) + "' is below 0");
    auto reps = reps_of(field(f, col_[REPS]), decimal_comma_, error);
    if (!error.empty()) return bad(error);
    // Comes after the error test, so that missing reps skip the row while unreadable ones make it
    // bad.
    if (!reps) return skipped("no reps");
    s.reps = *reps;
    s.rpe = rpe_of(field(f, col_[RPE]), decimal_comma_, error);
    if (!error.empty()) return bad(error);
    const std::string_view unit_text = field(f, col_[UNIT]);
    s.unit = parse_unit(unit_text);
    // A blank unit passes and leaves s.unit unset; "LBS" becomes lb, and "stone" rejects the row.
    if (!s.unit && !trim(unit_text).empty()) return bad("unit '" + shown(unit_text) + "' is not kg or lb");
    s.kind = trim(field(f, col_[KIND]));
    if (s.kind.empty()) s.kind = "training";
    if (s.kind != "training" && s.kind != "test" && s.kind != "baseline")
      return bad("kind '" + shown(s.kind) + "' is not training, test or baseline");
    // The programme's weeks and days, and set numbers from 1 (as a planned set's identity has them).
    for (auto [index, target, name, low, high] :
         {std::tuple{WEEK, &s.week, "week", 0LL, 52LL}, std::tuple{DAY, &s.day, "day", 0LL, 2LL},
          std::tuple{SET, &s.set_no, "set", 1LL, static_cast<long long>(std::numeric_limits<std::int32_t>::max())}}) {
      const std::string text = trim(field(f, col_[index]));
      if (text.empty()) continue;
      // The range is checked before the cast to int: week 52 passes, 53 is refused.
      auto n = parse_int(text);
      if (!n || *n < low || *n > high)
        return bad(std::string(name) + " '" + shown(text) + "' is not a whole number from " + std::to_string(low) +
                   " to " + with_thousands(high));
      *target = static_cast<int>(*n);
    }
    auto done = flag_of(field(f, col_[DONE]));
    if (!done) return bad("done '" + shown(field(f, col_[DONE])) + "' is not 1 or 0");
    s.done = *done;
    if (s.set_no) s.order = std::to_string(*s.set_no);
    // Unlike the exercise, the note isn't trimmed before its guard is removed.
    s.note = strip_formula_guard(field(f, col_[NOTE]));
    RowResult r;
    r.set = std::move(s);
    return r;
  }

 private:
  enum { DATE, EXERCISE, WEIGHT, UNIT, REPS, RPE, KIND, WEEK, DAY, SET, DONE, NOTE };
  bool decimal_comma_;
  std::array<int, VANTORQ_CSV_HEADER.size()> col_{};
};

}  // namespace

std::unique_ptr<Format> vantorq_format(const Columns& c, bool decimal_comma) {
  auto f = std::make_unique<Vantorq>(c, decimal_comma);
  // A null result means that a required column is missing from the header.
  if (!f->complete()) return nullptr;
  return f;
}

}  // namespace vantorq::import::detail
