// FitNotes' CSV export: Date, Exercise, Category, Weight with Weight Unit
// (kgs / lbs) or the older Weight (lbs) / Weight (kgs), Reps, Distance, Time,
// Comment. It has no clock and no set order.
#include "vantorq/import/formats.h"

namespace vantorq::import::detail {

namespace {

// Reads FitNotes rows using column positions found once from the header. The weight's unit comes
// from a column of its own or from the weight column's title.
class FitNotes : public Format {
 public:
  FitNotes(const Columns& c, bool decimal_comma) : decimal_comma_(decimal_comma) {
    date_ = c.find({"date"});
    exercise_ = c.find({"exercise"});
    category_ = c.find({"category"});
    weight_ = c.find({"weight"});
    weight_unit_ = c.find({"weight unit"});
    // A title that names the unit is looked for only when there is no plain "weight" column, so
    // header_unit_ stays empty in the newer layout.
    if (weight_ < 0) {
      if ((weight_ = c.find({"weight (kgs)", "weight (kg)"})) >= 0) header_unit_ = Unit::kg;
      else if ((weight_ = c.find({"weight (lbs)", "weight (lb)"})) >= 0) header_unit_ = Unit::lb;
    }
    reps_ = c.find({"reps"});
    distance_ = c.find({"distance"});
    time_ = c.find({"time"});
    comment_ = c.find({"comment"});
  }
  // Distance, time and comment may be missing; a weight without any source for its unit may not.
  bool complete() const {
    return date_ >= 0 && exercise_ >= 0 && category_ >= 0 && weight_ >= 0 && reps_ >= 0 &&
           (weight_unit_ >= 0 || header_unit_);
  }

  App app() const override { return App::fitnotes; }
  std::optional<Unit> header_unit() const override { return header_unit_; }

  // A row ends as a set, as bad when a cell cannot be read, or as skipped when it is readable but
  // has no reps. The weight is read before the reps are tested, so a broken weight is reported
  // even on a row that would be skipped.
  RowResult parse(const std::vector<std::string>& f) const override {
    SourceSet s;
    auto when = parse_date_time(field(f, date_));
    if (!when) return bad("Date '" + shown(field(f, date_)) + "' is not a date");
    s.date = when->date;
    s.start = iso_date(when->date);
    s.exercise = trim(field(f, exercise_));
    if (s.exercise.empty()) return bad("no Exercise");

    std::string error;
    auto reps = reps_of(field(f, reps_), decimal_comma_, error);
    if (!error.empty()) return bad(error);
    s.weight = weight_of(field(f, weight_), decimal_comma_, "Weight", error);
    if (!error.empty()) return bad(error);
    if (!reps || *reps == 0) {
      // Distance and time serve just to give the more exact reason; their values are not kept.
      if (has_amount(field(f, distance_), decimal_comma_) || has_amount(field(f, time_), decimal_comma_))
        return skipped("no reps (distance or time only)");
      return skipped("no reps");
    }
    s.reps = *reps;
    // The unit in the title is the starting value, and a readable unit in the row replaces it. A
    // blank unit cell leaves it as it was, which may be no unit at all.
    s.unit = header_unit_;
    if (weight_unit_ >= 0) {
      const std::string_view unit_text = field(f, weight_unit_);
      if (auto u = parse_unit(unit_text)) s.unit = u;
      else if (!trim(unit_text).empty()) return bad("Weight Unit '" + shown(unit_text) + "' is not kgs or lbs");
    }
    s.note = join_notes({field(f, comment_)});
    clamp_assisted(s);
    RowResult r;
    r.set = std::move(s);
    return r;
  }

 private:
  bool decimal_comma_;
  // Column positions, negative when the header lacks the column.
  int date_, exercise_, category_, weight_, weight_unit_, reps_, distance_, time_, comment_;
  std::optional<Unit> header_unit_;
};

}  // namespace

// Returns null when the header does not fit this format. The check follows construction because
// the constructor has to find the columns first.
std::unique_ptr<Format> fitnotes_format(const Columns& c, bool decimal_comma) {
  auto f = std::make_unique<FitNotes>(c, decimal_comma);
  if (!f->complete()) return nullptr;
  return f;
}

}  // namespace vantorq::import::detail
