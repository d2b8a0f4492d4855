// Strong's CSV export in its forms: the comma one (with or without Duration),
// the semicolon one with Weight Unit and Distance Unit columns, and the
// all-quoted semicolon one whose headers carry the units ("Weight (kg)").
#include <cctype>

#include "vantorq/import/formats.h"

namespace vantorq::import::detail {

namespace {

// Column positions are found once from the header, and parse then reads each row through them
// without changing the object. A row ends as a set, a skip with its reason, or a bad row with its
// message.
class Strong : public Format {
 public:
  Strong(const Columns& c, bool decimal_comma) : decimal_comma_(decimal_comma) {
    date_ = c.find({"date"});
    exercise_ = c.find({"exercise name"});
    order_ = c.find({"set order"});
    weight_ = c.find({"weight", "weight (kg)", "weight (kgs)", "weight (lb)", "weight (lbs)"});
    // This unit applies to rows that name none themselves. The lb test runs last, so it decides if
    // a header has both kinds of weight column.
    if (c.has("weight (kg)") || c.has("weight (kgs)")) header_unit_ = Unit::kg;
    if (c.has("weight (lb)") || c.has("weight (lbs)")) header_unit_ = Unit::lb;
    weight_unit_ = c.find({"weight unit"});
    reps_ = c.find({"reps"});
    distance_ = c.find(
        {"distance", "distance (meters)", "distance (m)", "distance (km)", "distance (miles)", "distance (feet)"});
    seconds_ = c.find({"seconds"});
    notes_ = c.find({"notes"});
    rpe_ = c.find({"rpe"});
  }
  // A negative position means the column is absent. Only these five are required; the others may
  // be missing without ruling the file out.
  bool complete() const { return date_ >= 0 && exercise_ >= 0 && order_ >= 0 && weight_ >= 0 && reps_ >= 0; }

  App app() const override { return App::strong; }
  std::optional<Unit> header_unit() const override { return header_unit_; }

  RowResult parse(const std::vector<std::string>& f) const override {
    const std::string order = trim(field(f, order_));
    // Rest timer rows leave before the date is read, so one with an unreadable date counts as
    // skipped, not bad. The length test spares texts of other lengths the lowered copy.
    if (order.size() == 10 && (order[0] == 'R' || order[0] == 'r')) {
      std::string lowered = order;
      for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (lowered == "rest timer") return skipped("rest timer");
    }

    SourceSet s;
    auto when = parse_date_time(field(f, date_));
    if (!when) return bad("Date '" + shown(field(f, date_)) + "' is not a date and time");
    s.date = when->date;
    s.start = when->text();
    s.exercise = trim(field(f, exercise_));
    if (s.exercise.empty()) return bad("no Exercise Name");

    std::string kind;
    if (!order.empty()) {
      if (!parse_int(order)) {
        // Newer exports mark warm-up, drop and failure sets with a letter.
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(order[0])));
        // The letter may stand alone or before a number: "W" and "W2" are both warm-ups, while
        // "Warm" makes a bad row.
        const bool number_after = order.size() == 1 || parse_int(std::string_view(order).substr(1)).has_value();
        if (letter == 'W' && number_after) kind = "warm-up";
        else if (letter == 'D' && number_after) kind = "drop set";
        else if (letter == 'F' && number_after) kind = "failure";
        else return bad("Set Order '" + shown(order) + "' is not a set number");
      }
    }
    s.order = order;

    // One error text serves all three readers and is tested after each. This comes before the
    // check for zero reps, so a row with no reps but a malformed weight is reported as bad, not
    // skipped.
    std::string error;
    auto reps = reps_of(field(f, reps_), decimal_comma_, error);
    if (!error.empty()) return bad(error);
    s.weight = weight_of(field(f, weight_), decimal_comma_, "Weight", error);
    if (!error.empty()) return bad(error);
    s.rpe = rpe_of(field(f, rpe_), decimal_comma_, error);
    if (!error.empty()) return bad(error);
    if (!reps || *reps == 0) {
      if (has_amount(field(f, distance_), decimal_comma_) || has_amount(field(f, seconds_), decimal_comma_))
        return skipped("no reps (distance or time only)");
      return skipped("no reps");
    }
    s.reps = *reps;
    s.unit = header_unit_;
    if (weight_unit_ >= 0) {
      const std::string_view unit_text = field(f, weight_unit_);
      // A row's own unit beats the header's, and a blank cell keeps the header's. parse_unit gives
      // nullopt for blank and unknown text alike, so the two are told apart here.
      if (auto u = parse_unit(unit_text)) s.unit = u;
      else if (!trim(unit_text).empty()) return bad("Weight Unit '" + shown(unit_text) + "' is not kg or lbs");
    }
    s.note = join_notes({kind, field(f, notes_)});
    clamp_assisted(s);
    RowResult r;
    r.set = std::move(s);
    return r;
  }

 private:
  bool decimal_comma_;
  int date_, exercise_, order_, weight_, weight_unit_, reps_, distance_, seconds_, notes_, rpe_;
  std::optional<Unit> header_unit_;
};

}  // namespace

// Returns null when a required column is missing, so the result must be tested before use.
std::unique_ptr<Format> strong_format(const Columns& c, bool decimal_comma) {
  auto f = std::make_unique<Strong>(c, decimal_comma);
  if (!f->complete()) return nullptr;
  return f;
}

}  // namespace vantorq::import::detail
