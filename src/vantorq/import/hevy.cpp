// Hevy's CSV export: one row per set, weights in weight_kg or weight_lbs,
// start_time like "8 Apr 2026, 16:50", set_index from 0, set_type kept in the note.
#include "vantorq/import/formats.h"

namespace vantorq::import::detail {

namespace {

// Holds column numbers rather than names, so parse does no lookups by name. A column the header
// lacks stays at -1, which field() reads as an empty cell.
class Hevy : public Format {
 public:
  Hevy(const Columns& c, bool decimal_comma) : decimal_comma_(decimal_comma) {
    start_ = c.find({"start_time"});
    exercise_ = c.find({"exercise_title"});
    index_ = c.find({"set_index"});
    type_ = c.find({"set_type"});
    weight_ = c.find({"weight_kg"});
    // The unit follows from which weight column exists. With both present, weight_kg is read and
    // the pound column is ignored.
    if (weight_ >= 0) unit_ = Unit::kg;
    else if ((weight_ = c.find({"weight_lbs", "weight_lb"})) >= 0) unit_ = Unit::lb;
    reps_ = c.find({"reps"});
    distance_ = c.find({"distance_km", "distance_miles", "distance_meters"});
    duration_ = c.find({"duration_seconds"});
    notes_ = c.find({"exercise_notes"});
    rpe_ = c.find({"rpe"});
  }
  // Type, distance, duration, notes and RPE may be missing; without one of the columns tested here
  // the header is not taken as Hevy's.
  bool complete() const { return start_ >= 0 && exercise_ >= 0 && index_ >= 0 && weight_ >= 0 && reps_ >= 0; }

  App app() const override { return App::hevy; }
  std::optional<Unit> header_unit() const override { return unit_; }

  RowResult parse(const std::vector<std::string>& f) const override {
    SourceSet s;
    auto when = parse_date_time(field(f, start_));
    if (!when) return bad("start_time '" + shown(field(f, start_)) + "' is not a date and time");
    s.date = when->date;
    s.start = when->text();
    s.exercise = trim(field(f, exercise_));
    if (s.exercise.empty()) return bad("no exercise_title");
    s.order = trim(field(f, index_));
    if (!s.order.empty() && !parse_int(s.order)) return bad("set_index '" + shown(s.order) + "' is not a whole number");

    std::string error;
    // One error string serves three checks, which works because each failure returns at once.
    // These checks come before the test for missing reps, so a row with a broken weight and no
    // reps is bad, not skipped.
    auto reps = reps_of(field(f, reps_), decimal_comma_, error);
    if (!error.empty()) return bad(error);
    s.weight = weight_of(field(f, weight_), decimal_comma_, "weight", error);
    if (!error.empty()) return bad(error);
    s.rpe = rpe_of(field(f, rpe_), decimal_comma_, error);
    if (!error.empty()) return bad(error);
    if (!reps || *reps == 0) {
      if (has_amount(field(f, distance_), decimal_comma_) || has_amount(field(f, duration_), decimal_comma_))
        return skipped("no reps (distance or time only)");
      return skipped("no reps");
    }
    s.reps = *reps;
    s.unit = unit_;
    std::string type = trim(field(f, type_));
    // An ordinary set needs no remark; another type, such as "warmup", leads the note.
    if (type == "normal") type.clear();
    s.note = join_notes({type, field(f, notes_)});
    // Runs after unit and note are set, since it uses both.
    clamp_assisted(s);
    RowResult r;
    r.set = std::move(s);
    return r;
  }

 private:
  bool decimal_comma_;
  int start_, exercise_, index_, type_, weight_, reps_, distance_, duration_, notes_, rpe_;
  std::optional<Unit> unit_;
};

}  // namespace

std::unique_ptr<Format> hevy_format(const Columns& c, bool decimal_comma) {
  auto f = std::make_unique<Hevy>(c, decimal_comma);
  if (!f->complete()) return nullptr;
  return f;
}

}  // namespace vantorq::import::detail
