// The workout model over a real store file.
#include <gtest/gtest.h>

#include <tuple>

#include "support/hand_edit.h"
#include "support/log_entries.h"
#include "support/temp_dir.h"
#include "vantorq/clock.h"
#include "vantorq/storage.h"
#include "vantorq/workout.h"

using namespace vantorq;
using vantorq::testing::logged_set;
using vantorq::testing::TempDir;
using vantorq::testing::ymd;

namespace {

const Date START = ymd(2025, 1, 6);  // a Monday

// The height of 70 inches feeds the jump standards, and nullopt takes them out of the source text.
// Percentages of a training max round to multiples of the increment, 5.
Settings lb_settings(std::optional<double> height = 70.0) {
  Settings cfg;
  cfg.start = START;
  cfg.unit = "lb";
  cfg.increment = 5;
  cfg.height = height;
  return cfg;
}

// Returns a reference into the caller's vector, so edits reach the block that is saved later, and
// the reference dies if the vector grows. A missing exercise throws, which fails the test at once.
WorkoutBlock& block_of(std::vector<WorkoutBlock>& blocks, const std::string& exercise) {
  for (auto& b : blocks)
    if (b.p.exercise == exercise) return b;
  throw std::runtime_error("no block " + exercise);
}

class WorkoutTest : public ::testing::Test {
 protected:
  // Declared before the store, so the directory is there when the file is opened and outlives the
  // store that uses it.
  TempDir dir;
  Store store{dir / "data.db"};
};

}  // namespace

TEST(WorkoutInput, NumbersAndDefaultReps) {
  struct {
    const char* in;
    std::optional<double> want;
  } nums[] = {{" 7.5 ", 7.5},        {"185", 185.0},        {"1e2", 100.0},        {"+3", 3.0},
              {"0", std::nullopt},   {"-5", std::nullopt},  {"abc", std::nullopt}, {"", std::nullopt},
              {"inf", std::nullopt}, {"nan", std::nullopt}, {"1,5", std::nullopt}};
  for (auto c : nums) EXPECT_EQ(number(c.in), c.want) << '"' << c.in << '"';
  struct {
    const char* in;
    const char* want;
  } reps[] = {{"Max", "1"}, {"10-15", "10"}, {"30-60s", "30"}, {"3RM", "3"}, {"8", "8"}, {"", ""}, {"AMRAP", ""}};
  // The leading digits count: "10-15" gives the lower end, 10, and "3RM" gives 3. Max means one
  // rep, and other text without leading digits gives an empty field.
  for (auto c : reps) EXPECT_EQ(default_reps(c.in), c.want) << c.in;
  // scheme leaves out what is not there: no percentage when it is unset or 0, and no set count
  // when that is 0.
  EXPECT_EQ(scheme({"Squat", 3, "6", 72.5, "", "main"}), "3 x 6 @ 72.5%");
  EXPECT_EQ(scheme({"Squat", 1, "Max", std::nullopt, "", "test"}), "1 x Max");
  EXPECT_EQ(scheme({"Plank", 0, "30-60s", 0.0, "", "accessory"}), "30-60s");
}

TEST_F(WorkoutTest, SettingsFromStore) {
  // The default start is the next Monday. The clock is held on Tuesday 7 January 2025, so an empty
  // store must give 13 January.
  FixedClock fixed(std::chrono::system_clock::now(), ymd(2025, 1, 7));  // a Tuesday
  set_clock(&fixed);
  Settings empty = Settings::from_store(store);
  EXPECT_EQ(empty.unit, "lb");
  EXPECT_EQ(empty.increment, 5.0);
  EXPECT_EQ(empty.start, ymd(2025, 1, 13));
  EXPECT_EQ(empty.height, std::nullopt);
  EXPECT_EQ(empty.height_unit(), "in");

  store.set("units", "kg");
  store.set("start", "2025-01-06");
  store.set("height", "180");
  Settings kg = Settings::from_store(store);
  EXPECT_EQ(kg.unit, "kg");
  EXPECT_EQ(kg.increment, 2.5);
  EXPECT_EQ(kg.start, START);
  EXPECT_EQ(kg.height, 180.0);
  EXPECT_EQ(kg.height_unit(), "cm");

  // What an older version or a hand edit may have left (the store refuses such values now).
  vantorq::testing::hand_edit_setting(store, "units", "stone");  // unknown units read as lb
  store.set("increment", " 2 ");
  // 30 February does not exist, so the start falls back to the default Monday. Bad values are
  // replaced one by one: the readable increment of 2 is kept.
  vantorq::testing::hand_edit_setting(store, "start", "2025-02-30");
  store.set("height", "tall");
  Settings odd = Settings::from_store(store);
  EXPECT_EQ(odd.unit, "lb");
  EXPECT_EQ(odd.increment, 2.0);
  EXPECT_EQ(odd.start, ymd(2025, 1, 13));
  EXPECT_EQ(odd.height, std::nullopt);
  vantorq::testing::hand_edit_setting(store, "increment", "0");
  EXPECT_EQ(Settings::from_store(store).increment, 5.0);
  // Puts the real clock back before the local one is destroyed; later tests would otherwise read a
  // dead object.
  set_clock(nullptr);
}

// The first row of a session is pre-filled from the log alone. The jump cases settle which sets
// count: a training set of 8 January is ignored in the cycle that began on 6 January, a baseline
// of that day counts, and week 13, in the next cycle, sees the training set too. For accessories
// the latest set with a weight above 0 wins: 60 x 10, not the later 0 x 10.
TEST(WorkoutPrefill, RowsAndSourcesTable) {
  const Date before = ymd(2025, 1, 1);
  // 200 x 5 estimates 200 x (1 + 5/30) = 233.33. As Max that rounds to 235, as 5RM it leads back
  // to 200, and the training max for Box Squat, 210, is 90 % of it.
  const LogEntry squat_base = logged_set("Squat", before, 200, 5, {.kind = "baseline"});  // training max 233.33...
  struct Case {
    const char* situation;
    int week, day;
    const char* exercise;
    std::vector<LogEntry> log;
    std::optional<double> height;
    const char* unit;
    // Text as the input field shows it: empty when nothing can be suggested, in which case the
    // target shows a dash.
    const char* weight;
    const char* target;
    // Says where the weight comes from; "(est.)" marks a training max derived from another lift.
    const char* source;
  } cases[] = {
      {"squat without any set", 1, 0, "Squat", {}, 70, "lb", "", "- x 6", "enter a starting max"},
      {"squat with a baseline", 1, 0, "Squat", {squat_base}, 70, "lb", "165", "165 x 6", "TM 233"},
      {"squat as Max", 12, 0, "Squat", {squat_base}, 70, "lb", "235", "235 x 1", "TM 233 - try to beat it"},
      {"squat as 5RM", 0, 0, "Squat", {squat_base}, 70, "lb", "200", "200 x 5", "TM 233 - try to beat it"},
      {"box squat from parent", 1, 2, "Box Squat", {squat_base}, 70, "lb", "135", "135 x 6", "TM 210 (est.)"},
      {"box jump, nothing yet",
       1,
       0,
       "Box Jump",
       {},
       70,
       "lb",
       "7.5",
       "7.5 x 3",
       "start low - next standard: Beginner 7.5 in"},
      {"box jump best 24",
       1,
       0,
       "Box Jump",
       {logged_set("Box Jump", before, 24, 1)},
       70,
       "lb",
       "24",
       "24 x 3",
       "best 24 in - next standard: Proficient 50.4 in"},
      {"box jump best 66",
       1,
       0,
       "Box Jump",
       {logged_set("Box Jump", before, 66, 1)},
       70,
       "lb",
       "66",
       "66 x 3",
       "best 66 in - Elite!"},
      {"box jump, no height",
       1,
       0,
       "Box Jump",
       {logged_set("Box Jump", before, 24, 1)},
       std::nullopt,
       "lb",
       "24",
       "24 x 3",
       "best 24 in"},
      {"box jump in kg", 1, 0, "Box Jump", {}, 180, "kg", "19", "19 x 3", "start low - next standard: Beginner 19 cm"},
      {"box jump after the cycle start",
       1,
       0,
       "Box Jump",
       {logged_set("Box Jump", ymd(2025, 1, 8), 30, 1)},
       70,
       "lb",
       "7.5",
       "7.5 x 3",
       "start low - next standard: Beginner 7.5 in"},
      {"box jump baseline after the start",
       1,
       0,
       "Box Jump",
       {logged_set("Box Jump", ymd(2025, 1, 8), 30, 1, {.kind = "baseline"})},
       70,
       "lb",
       "30",
       "30 x 3",
       "best 30 in - next standard: Proficient 50.4 in"},
      {"box jump of cycle 1 counts in cycle 2",
       13,
       0,
       "Box Jump",
       {logged_set("Box Jump", ymd(2025, 1, 8), 30, 1)},
       70,
       "lb",
       "30",
       "30 x 3",
       "best 30 in - next standard: Proficient 50.4 in"},
      {"broad jump never tested", 1, 1, "Broad Jump", {}, 70, "lb", "", "- x 3", "distance"},
      {"broad jump tested",
       1,
       1,
       "Broad Jump",
       {logged_set("Broad Jump", before, 80.5, 1)},
       70,
       "lb",
       "80.5",
       "80.5 x 3",
       "beat 80.5 in"},
      {"accessory last done",
       1,
       0,
       "Barbell Row",
       {logged_set("Barbell Row", before, 50, 12), logged_set("Barbell Row", ymd(2025, 1, 2), 60, 10),
        logged_set("Barbell Row", ymd(2025, 1, 3), 0, 10)},
       70,
       "lb",
       "60",
       "60 x 8",
       "last time 60 x 10"},
      {"accessory never done", 1, 0, "Barbell Row", {}, 70, "lb", "", "- x 8", "pick a weight"},
      {"timed accessory", 1, 1, "Plank", {}, 70, "lb", "", "- x 30", "pick a weight"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    TempDir dir;
    Store store(dir / "data.db");
    for (const LogEntry& e : c.log) store.add_lift(e);
    Settings cfg = lb_settings(c.height);
    cfg.unit = c.unit;
    cfg.increment = default_increment(c.unit);
    auto blocks = workout_model(store, c.week, c.day, cfg);
    const WorkoutBlock& b = block_of(blocks, c.exercise);
    ASSERT_FALSE(b.rows.empty());
    EXPECT_EQ(b.rows[0].weight, c.weight);
    EXPECT_EQ(b.rows[0].target, c.target);
    EXPECT_EQ(b.source, c.source);
    EXPECT_EQ(static_cast<int>(b.rows.size()), b.planned);
    EXPECT_FALSE(b.rows[0].done);
    EXPECT_EQ(b.rows[0].rpe, "");
  }
}

TEST(WorkoutPrefill, AccessoryTieOnDateGoesToTheHigherId) {
  Prescription row{"Barbell Row", 4, "8-10", std::nullopt, "", "accessory"};
  LogEntry a = logged_set("Barbell Row", ymd(2025, 1, 2), 70, 8), b = logged_set("Barbell Row", ymd(2025, 1, 2), 65, 9);
  // Both sets have the same date, so the higher id, 9, decides. It stands first in the list, so
  // taking the last entry would give 65 instead of 70.
  a.id = 9;
  b.id = 4;
  EXPECT_EQ(expected_weight(row, {a, b}, START, "8", lb_settings()),
            (std::pair<std::string, std::string>{"70", "last time 70 x 8"}));
}

TEST_F(WorkoutTest, SavedSetsOverlayByPositionWithExtraRows) {
  store.add_lift(logged_set("Squat", ymd(2025, 1, 1), 200, 5, {.kind = "baseline"}));
  Settings cfg = lb_settings();
  // Four Squat sets saved where the plan has three, stored out of set order.
  std::vector<LogEntry> saved;
  // The weight 160 + k shows which set landed in which row: although set 3 is stored first, the
  // first row must hold set 1 with 161.
  for (int k : {3, 1, 4, 2}) {
    // Set 4 is stored with 0 reps, which must come back as an empty field, not as "0".
    LogEntry e = logged_set("Squat", START, 160 + k, k == 4 ? 0 : 6);
    e.set_no = k;
    e.done = k != 2;
    e.note = k == 3 ? "knees ok" : "";
    if (k == 1) e.rpe = 8.5;
    saved.push_back(e);
  }
  store.save_workout(1, 0, saved);
  auto blocks = workout_model(store, 1, 0, cfg);
  const WorkoutBlock& sq = block_of(blocks, "Squat");
  ASSERT_EQ(sq.rows.size(), 4u);
  // A row is target, weight, reps, RPE and done. The target stays the plan's 165 x 6 although
  // other weights were saved; the fourth set has no planned row and is labelled as extra.
  std::vector<SetRow> want{{"165 x 6", "161", "6", "8.5", true},
                           {"165 x 6", "162", "6", "", false},
                           {"165 x 6", "163", "6", "", true},
                           {"extra set", "164", "", "", true}};
  EXPECT_EQ(sq.rows, want);
  EXPECT_EQ(sq.note, "");  // the note of the first set in set order (set 1)
  // Other exercises of the session keep the plan's rows.
  EXPECT_EQ(block_of(blocks, "Bench Press").rows.size(), 3u);

  // Without the saved sets: the plan's rows, and nothing is deleted.
  auto fresh = workout_model(store, 1, 0, cfg, false);
  EXPECT_EQ(block_of(fresh, "Squat").rows, std::vector<SetRow>(3, SetRow{"165 x 6", "165", "6", "", false}));
  EXPECT_EQ(store.workout(1, 0).size(), 4u);
}

// Over sets read once (the window's refresh): only the session's own sets
// overlay, and progress counts only its done sets, as the store's lookup does.
TEST_F(WorkoutTest, FromReadSetsOnlyTheSessionsOwnSetsCount) {
  store.add_lift(logged_set("Squat", ymd(2025, 1, 1), 200, 5, {.kind = "baseline"}));
  auto saved_in = [&](int week, int day, double weight, bool done) {
    LogEntry e = logged_set("Squat", session(week, day).date(START), weight, 6);
    e.set_no = 1;
    e.done = done;
    store.save_workout(week, day, {e});
  };
  saved_in(1, 0, 170, true);
  saved_in(1, 1, 175, true);   // same week, other day
  saved_in(2, 0, 180, true);   // same day, other week
  saved_in(0, 0, 150, false);  // week 0, day 0: not done
  const std::vector<LogEntry> entries = store.lifts();
  Settings cfg = lb_settings();

  auto blocks = workout_model(entries, 1, 0, cfg);
  // Only the 170 belongs to week 1, day 0. The other two rows keep the pre-fill: the baseline
  // gives 233, while even 180 x 6 estimates only 180 x 1.2 = 216, so the training max does not
  // move.
  std::vector<SetRow> want{
      {"165 x 6", "170", "6", "", true}, {"165 x 6", "165", "6", "", false}, {"165 x 6", "165", "6", "", false}};
  EXPECT_EQ(block_of(blocks, "Squat").rows, want);
  auto from_store = workout_model(store, 1, 0, cfg);
  ASSERT_EQ(blocks.size(), from_store.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].rows, from_store[i].rows) << blocks[i].p.exercise;
    EXPECT_EQ(blocks[i].source, from_store[i].source) << blocks[i].p.exercise;
  }
  auto plan_only = workout_model(entries, 1, 0, cfg, false);
  EXPECT_EQ(block_of(plan_only, "Squat").rows, std::vector<SetRow>(3, SetRow{"165 x 6", "165", "6", "", false}));

  // The last two give 0 for different reasons: in week 0, day 0 the set is saved but not done, and
  // week 2, day 1 has no saved set.
  for (auto [week, day, done] : {std::tuple{1, 0, 1}, {1, 1, 1}, {2, 0, 1}, {0, 0, 0}, {2, 1, 0}}) {
    EXPECT_EQ(day_progress(entries, week, day).first, done) << week << " " << day;
    EXPECT_EQ(day_progress(entries, week, day), day_progress(store, week, day)) << week << " " << day;
  }
}

TEST_F(WorkoutTest, SavedSetNumbersFillRowsByPosition) {
  std::vector<LogEntry> saved;
  for (int k : {5, 2}) {
    LogEntry e = logged_set("Squat", START, 100 + k, 5);
    e.set_no = k;
    e.note = "set " + std::to_string(k);
    saved.push_back(e);
  }
  store.save_workout(1, 0, saved);
  auto blocks = workout_model(store, 1, 0, lb_settings());
  const WorkoutBlock& sq = block_of(blocks, "Squat");
  // Sets 2 and 5 fill the first two rows: the numbers give only the order, and gaps between them
  // leave no empty rows.
  ASSERT_EQ(sq.rows.size(), 3u);
  EXPECT_EQ(sq.rows[0].weight, "102");
  EXPECT_EQ(sq.rows[1].weight, "105");
  EXPECT_EQ(sq.rows[2], (SetRow{"- x 6", "", "6", "", false}));  // no training max: empty pre-fill
  EXPECT_EQ(sq.note, "set 2");
}

TEST(WorkoutEditing, AddSetAndMarkAllDone) {
  std::vector<WorkoutBlock> blocks(2);
  blocks[0].rows = {{"165 x 6", "165", "6", "8", true}};
  // The new row copies weight and reps of the last row, but not its RPE or done flag, as those
  // describe a set already lifted.
  add_set(blocks, 0);
  ASSERT_EQ(blocks[0].rows.size(), 2u);
  EXPECT_EQ(blocks[0].rows[1], (SetRow{"extra set", "165", "6", "", false}));
  add_set(blocks, 1);  // a block without rows gets an empty row
  ASSERT_EQ(blocks[1].rows.size(), 1u);
  EXPECT_EQ(blocks[1].rows[0], (SetRow{"extra set", "", "", "", false}));
  blocks[0].rows.push_back({"x", "100", "", "", false});
  mark_all_done(blocks);
  EXPECT_TRUE(blocks[0].rows[0].done);
  EXPECT_TRUE(blocks[0].rows[1].done);
  EXPECT_FALSE(blocks[0].rows[2].done);  // empty reps keep their flag
  EXPECT_FALSE(blocks[1].rows[0].done);
  EXPECT_THROW(add_set(blocks, 5), std::out_of_range);
}

// Saving turns the edited text rows into log entries. A row ticked without a whole rep is still
// stored, but as not done, and problems names it by its set number counted from 1. The one valid
// done set, 135 x 3, is estimated at 135 x (1 + 3/30) = 148.5, reported as 148, and it also sets
// the 1RM, 2RM and 3RM records.
TEST_F(WorkoutTest, SaveStoresEveryRowWithProblemsAndKinds) {
  Settings cfg = lb_settings();
  auto blocks = workout_model(store, 12, 1, cfg);  // test week, day index 1
  // Squat (light technique work, 2 x 3): row 1 done; row 2 ticked without reps.
  WorkoutBlock& sq = block_of(blocks, "Squat");
  sq.rows[0] = {"", "135", "3", "7", true};
  sq.rows[1] = {"", " 140 ", "", "abc", true};
  sq.note = "felt light";
  // Deadlift 1 x Max: ticked with 0.5 reps; an extra row with 2.9 reps, not ticked.
  WorkoutBlock& dl = block_of(blocks, "Deadlift");
  // Reps are cut to whole numbers: 0.5 becomes 0 and makes this ticked set a problem, while 2.9
  // below becomes 2. That row is not ticked, so it is no problem.
  dl.rows[0] = {"", "400", "0.5", "", true};
  // add_set takes an index, which the distance from the first block gives. It grows this block's
  // rows, not the vector of blocks, so dl stays valid.
  add_set(blocks, static_cast<std::size_t>(&dl - blocks.data()));
  dl.rows[1].reps = "2.9";

  SaveResult r = save_workout(store, 12, 1, blocks, cfg);
  EXPECT_EQ(r.problems, (std::vector<std::string>{"Squat set 2", "Deadlift set 1"}));
  std::size_t rows = 0;
  for (const auto& b : blocks) rows += b.rows.size();
  ASSERT_EQ(r.saved.size(), rows);  // every row is saved, done or not
  EXPECT_EQ(store.workout(12, 1).size(), rows);

  const Date date = ymd(2025, 3, 26);  // week 12, Wednesday: start + 11 weeks + 2 days
  std::vector<LogEntry> squat, dead;
  for (const LogEntry& e : r.saved) {
    EXPECT_EQ(e.date, date);
    EXPECT_TRUE(e.id.has_value());
    EXPECT_EQ(e.week, 12);
    EXPECT_EQ(e.day, 1);
    if (e.exercise == "Squat") squat.push_back(e);
    if (e.exercise == "Deadlift") dead.push_back(e);
  }
  ASSERT_EQ(squat.size(), 2u);
  EXPECT_EQ(squat[0].weight, 135);
  EXPECT_EQ(squat[0].reps, 3);
  EXPECT_EQ(squat[0].rpe, 7.0);
  EXPECT_TRUE(squat[0].done);
  // The kind follows the plan and not the week: the light Squat work of the test week is training,
  // the Deadlift Max a test.
  EXPECT_EQ(squat[0].kind, "training");
  EXPECT_EQ(squat[0].note, "felt light");
  EXPECT_EQ(squat[0].set_no, 1);
  EXPECT_EQ(squat[1].weight, 140);
  EXPECT_EQ(squat[1].reps, 0);
  EXPECT_EQ(squat[1].rpe, std::nullopt);
  EXPECT_FALSE(squat[1].done);
  EXPECT_EQ(squat[1].set_no, 2);
  ASSERT_EQ(dead.size(), 2u);
  EXPECT_EQ(dead[0].kind, "test");
  EXPECT_EQ(dead[0].reps, 0);
  EXPECT_FALSE(dead[0].done);
  EXPECT_EQ(dead[1].reps, 2);
  EXPECT_FALSE(dead[1].done);
  EXPECT_EQ(dead[1].weight, 400);  // carried over by the added row
  // An untouched accessory row with an empty weight is stored with weight 0.
  for (const LogEntry& e : r.saved)
    if (e.exercise == "Chin-up") {
      EXPECT_EQ(e.weight, 0.0);
    }
  // The only done set is the first squat; there are no earlier sets to beat.
  EXPECT_EQ(r.prs, (std::vector<std::string>{"Squat: Estimated 1RM 148", "Squat: 1RM 135", "Squat: 2RM 135",
                                             "Squat: 3RM 135"}));
}

TEST_F(WorkoutTest, ResavingWithFewerRowsDropsSetsAndLeavesDeletionMarkers) {
  Settings cfg = lb_settings();
  auto blocks = workout_model(store, 1, 0, cfg);
  for (auto& row : blocks[1].rows) row = {"", "100", "6", "", true};  // Squat
  save_workout(store, 1, 0, blocks, cfg);
  const std::size_t first = store.workout(1, 0).size();
  // A save replaces the whole session, so the set missing from blocks, Squat set 3, is removed
  // from the store.
  blocks[1].rows.pop_back();
  save_workout(store, 1, 0, blocks, cfg);
  auto after = store.workout(1, 0);
  EXPECT_EQ(after.size(), first - 1);
  int squats = 0;
  for (const auto& e : after) squats += e.exercise == "Squat";
  EXPECT_EQ(squats, 2);
  // The removal must stay visible in the change list, under the uid made of week, day, exercise
  // and set number.
  bool marker = false;
  for (const auto& c : store.changes())
    if (c["uid"] == set_uid(1, 0, "Squat", 3) && c["deleted"] == true) marker = true;
  EXPECT_TRUE(marker);
}

TEST_F(WorkoutTest, RecordsOfASaveOnePerTypeGreatestValue) {
  Settings cfg = lb_settings();
  // The sets to beat come from before the session: 185 x 5 for Squat and 20 for Box Jump. Bench
  // Press has none, so its first done sets are records.
  store.add_lift(logged_set("Squat", ymd(2025, 1, 1), 185, 5));
  store.add_lift(logged_set("Box Jump", ymd(2025, 1, 1), 20, 3));
  auto blocks = workout_model(store, 1, 0, cfg);
  auto& sq = blocks[1];
  ASSERT_EQ(sq.p.exercise, "Squat");
  // All three beat 185, but only the best value of each record type is reported: 200, and 200 x (1
  // + 5/30) = 233. Five reps count for 1RM up to 5RM.
  sq.rows = {{"", "190", "5", "", true}, {"", "195", "5", "", true}, {"", "200", "5", "", true}};
  auto& bench = blocks[2];
  ASSERT_EQ(bench.p.exercise, "Bench Press");
  bench.rows = {{"", "95", "1", "", true}, {"", "100", "1", "", true}, {"", "300", "1", "", false}};
  auto& box = blocks[0];
  box.rows = {{"", "24", "3", "", true}, {"", "22", "3", "", true}};

  const std::vector<std::string> want{
      "Box Jump: Best 24",   "Squat: Estimated 1RM 233", "Squat: 1RM 200", "Squat: 2RM 200",
      "Squat: 3RM 200",      "Squat: 4RM 200",           "Squat: 5RM 200", "Bench Press: Estimated 1RM 100",
      "Bench Press: 1RM 100"};
  EXPECT_EQ(save_workout(store, 1, 0, blocks, cfg).prs, want);
  // Saving the same session again compares with the other sessions only, so the records stand.
  EXPECT_EQ(save_workout(store, 1, 0, blocks, cfg).prs, want);
}

TEST(WorkoutRecords, PlyometricsKeepOnlyTheBestHeight) {
  std::vector<LogEntry> others{logged_set("Broad Jump", ymd(2025, 1, 1), 80, 1)};
  // For jumps the reps play no part and no 1RM is estimated: 85 beats the earlier 80, and 79 stays
  // below it in spite of its five reps.
  LogEntry a = logged_set("Broad Jump", START, 85, 3), b = logged_set("Broad Jump", START, 79, 5);
  EXPECT_EQ(workout_prs(others, {a, b}), std::vector<std::string>{"Broad Jump: Best 85"});
  EXPECT_TRUE(workout_prs(others, {b}).empty());
  EXPECT_TRUE(workout_prs({}, {}).empty());
}

TEST_F(WorkoutTest, DayProgress) {
  EXPECT_EQ(day_progress(store, 1, 0), (std::pair<int, int>{0, 22}));
  Settings cfg = lb_settings();
  auto blocks = workout_model(store, 1, 0, cfg);
  for (auto& row : blocks[1].rows) row.done = true;  // Squat 3 of 3
  add_set(blocks, 1);
  blocks[1].rows.back().done = true;           // an extra set counts
  blocks[0].rows[0].done = true;               // Box Jump 1
  blocks[3].rows[0] = {"", "", "", "", true};  // ticked without reps: not done
  save_workout(store, 1, 0, blocks, cfg);
  // 3 planned Squat sets + 1 extra + 1 Box Jump = 5; the ticked row without reps was saved as not
  // done. The 22 counts planned sets only, so an extra set does not raise it.
  EXPECT_EQ(day_progress(store, 1, 0), (std::pair<int, int>{5, 22}));
  EXPECT_EQ(day_progress(store, 0, 1).second, 9);  // week 0 day 1: 1 + 1 + 1 + 3 x 2
}

TEST(WorkoutSession, LookupAndRefusal) {
  EXPECT_EQ(session(12, 1).phase, "Test");
  EXPECT_EQ(session(52, 2).week, 52);
  EXPECT_THROW(session(53, 0), std::out_of_range);
  EXPECT_THROW(session(1, 3), std::out_of_range);
}

TEST(TrainingMaxSets, KeepStartingMaxesAndSetsFromTheDateOn) {
  // The date limit drops older training sets but not an old baseline: with 1 January 2024 the 340
  // goes, the 280 of the same day in 2021 stays, and so does the 300 dated exactly on the limit.
  const std::vector<LogEntry> sets = {
      logged_set("Squat", ymd(2021, 5, 1), 340, 1), logged_set("Squat", ymd(2021, 5, 1), 280, 1, {.kind = "baseline"}),
      logged_set("Squat", ymd(2024, 1, 1), 300, 1), logged_set("Squat", ymd(2024, 2, 1), 310, 1)};
  auto weights = [](const std::vector<LogEntry>& kept) {
    std::vector<double> out;
    for (const auto& e : kept) out.push_back(e.weight);
    return out;
  };
  EXPECT_EQ(weights(training_max_sets(sets, std::nullopt)), (std::vector<double>{340, 280, 300, 310}));
  EXPECT_EQ(weights(training_max_sets(sets, ymd(2024, 1, 1))), (std::vector<double>{280, 300, 310}));
  Settings cfg = lb_settings();
  // expected_weight gets the full list and applies this limit itself. A single rep counts as its
  // own weight, so 310 x 1 gives TM 310.
  cfg.history_before = ymd(2024, 1, 1);
  Prescription squat{"Squat", 3, "6", 70.0, "", "main"};
  // 70 % of 310, not of 340.
  EXPECT_EQ(expected_weight(squat, sets, START, "6", cfg).second, "TM 310");
}
