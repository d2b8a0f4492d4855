// vantorq-cli session, add, baseline and stats, run as separate processes on a
// database in a temporary folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "vantorq/storage.h"

using vantorq::testing::cli_path;
using vantorq::testing::run_command;
using vantorq::testing::TempDir;

namespace {

// Each test gets its own temporary folder and database, and runs the command-line program as a
// separate process on it. Tests reach that database two ways: through the program's commands, and
// through a Store opened in the test to plant settings or read back what a command wrote. Those
// Store objects live in short scopes, so a command started afterwards finds their changes in the
// file. Checks cover exit codes, printed text, parsed JSON and stored lifts.
class CliWorkout : public ::testing::Test {
 protected:
  TempDir dir;
  std::string db = (dir / "data.db").string();

  vantorq::testing::CommandResult cli(const std::string& args) {
    return run_command("env -u VANTORQ_EDITION '" + cli_path() + "' --db '" + db + "' " + args + " 2>&1");
  }
  void set_start(const char* date) {
    vantorq::Store store(db);
    store.set("start", date);
  }
};

}  // namespace

TEST_F(CliWorkout, BaselineThenSessionIsPrefilled) {
  set_start("2025-01-06");
  // The baseline is dated one week before the stored start, so set_start has to run first for the
  // date checked below to hold.
  EXPECT_EQ(cli("baseline Squat 200 5").code, 0);
  {
    vantorq::Store store(db);
    auto lifts = store.lifts();
    ASSERT_EQ(lifts.size(), 1u);
    EXPECT_EQ(vantorq::iso_date(lifts[0].date), "2024-12-30");
    EXPECT_EQ(lifts[0].kind, "baseline");
    EXPECT_EQ(lifts[0].note, "starting max");
    EXPECT_EQ(lifts[0].reps, 5);
    EXPECT_FALSE(lifts[0].week.has_value());
  }
  auto r = cli("session 1 0");
  ASSERT_EQ(r.code, 0) << r.out;
  auto s = nlohmann::json::parse(r.out);
  EXPECT_EQ(s["week"], 1);
  EXPECT_EQ(s["day"], 0);
  EXPECT_EQ(s["date"], "2025-01-06");
  EXPECT_EQ(s["day_name"], "Day 1 - Heavy");
  // Block 0 is another exercise, so Squat is at index 1. Its numbers follow from the baseline: 200
  // x (1 + 5/30) is about 233, 70% of that is about 163, and the nearest step of 5 gives 165.
  const auto& squat = s["blocks"][1];
  EXPECT_EQ(squat["exercise"], "Squat");
  EXPECT_EQ(squat["scheme"], "3 x 6 @ 70%");
  EXPECT_EQ(squat["source"], "TM 233");
  EXPECT_EQ(squat["planned"], 3);
  EXPECT_EQ(squat["note"], "");
  ASSERT_EQ(squat["rows"].size(), 3u);
  EXPECT_EQ(squat["rows"][0],
            nlohmann::json::parse(R"({"target":"165 x 6","weight":"165","reps":"6","rpe":"","done":false})"));
  // A week above 52 and a missing day both end with code 2, while refused add and baseline input
  // ends with 1.
  EXPECT_EQ(cli("session 53 0").code, 2);
  EXPECT_EQ(cli("session 1").code, 2);
}

TEST_F(CliWorkout, AddPrintsRecordsAndRefusesBadInput) {
  auto first = cli("add 2025-03-01 Squat 200 5");
  EXPECT_EQ(first.code, 0);
  // A set of five also counts as a record for each lower rep count, so one set yields 1RM to 5RM.
  EXPECT_EQ(first.out, "New PR!\nEstimated 1RM 233\n1RM 200\n2RM 200\n3RM 200\n4RM 200\n5RM 200\n");
  EXPECT_EQ(cli("add 2025-03-02 Squat 200 3").out, "");
  // The name is trimmed and 3.7 reps become 3. The estimate is then 205 x 1.1 = 225.5, below 233,
  // so no estimate line is printed, and 4RM and 5RM stay at 200.
  EXPECT_EQ(cli("add 2025-03-03 ' Squat ' 205 3.7").out, "New PR!\n1RM 205\n2RM 205\n3RM 205\n");
  // 0.5 reps is refused although 3.7 is accepted, as cutting it to a whole number leaves none. The
  // date needs two-digit months and days.
  for (const char* bad : {"add 2025-3-1 Squat 200 5", "add 2025-03-01 Squat 0 5", "add 2025-03-01 Squat 200 0.5",
                          "add 2025-03-01 ' ' 200 5", "add 2025-03-01 Squat abc 5", "add 2025-03-01 Squat"}) {
    auto r = cli(bad);
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_EQ(r.out, "Enter date (YYYY-MM-DD), exercise, weight and reps\n") << bad;
  }
  vantorq::Store store(db);
  auto lifts = store.lifts();
  // Three lifts means the six refused commands stored nothing.
  ASSERT_EQ(lifts.size(), 3u);
  EXPECT_EQ(lifts[2].exercise, "Squat");
  EXPECT_EQ(lifts[2].reps, 3);
  EXPECT_EQ(lifts[2].kind, "training");
  EXPECT_TRUE(lifts[2].done);
}

TEST_F(CliWorkout, BaselineRefusals) {
  for (const char* bad : {"baseline Squat 0 5", "baseline Squat 100 0", "baseline '' 100 5", "baseline Squat"}) {
    auto r = cli(bad);
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_EQ(r.out, "Pick an exercise and enter weight and reps\n") << bad;
  }
  EXPECT_TRUE(vantorq::Store(db).lifts().empty());
}

TEST_F(CliWorkout, StatsListsMainLiftsLoggedExercisesAndCustomNames) {
  set_start("2025-01-06");
  ASSERT_EQ(cli("baseline Squat 100 5").code, 0);  // estimate 116.666...
  ASSERT_EQ(cli("add 2025-01-08 'Zercher Squat' 150 3").code, 0);
  ASSERT_EQ(cli("add 2025-01-08 'Atlas Stone' 80 1").code, 0);
  ASSERT_EQ(cli("add 2025-01-08 'Box Jump' 24 3").code, 0);
  ASSERT_EQ(cli("add 2025-04-01 Squat 200 1").code, 0);  // after cycle 2 starts (2025-03-31)
  auto r = cli("stats");
  ASSERT_EQ(r.code, 0) << r.out;
  auto stats = nlohmann::json::parse(r.out);
  std::vector<std::string> names;
  for (const auto& row : stats) names.push_back(row["exercise"]);
  // The four main lifts come first, even those without sets. The plyo exercise follows, then the
  // custom names in alphabetical order, although Zercher Squat was added before Atlas Stone.
  EXPECT_EQ(names, (std::vector<std::string>{"Squat", "Bench Press", "Deadlift", "Overhead Press", "Box Jump",
                                             "Atlas Stone", "Zercher Squat"}));
  const auto& squat = stats[0];
  EXPECT_EQ(squat["category"], "main");
  EXPECT_EQ(squat["best_e1rm"], 200.0);
  EXPECT_EQ(squat["rep_maxes"]["1"], 200.0);
  // The heavier single cannot stand in for five reps, so the baseline's 100 remains the 5RM.
  EXPECT_EQ(squat["rep_maxes"]["5"], 100.0);
  EXPECT_TRUE(squat["rep_maxes"]["6"].is_null());
  ASSERT_EQ(squat["training_max"].size(), 5u);
  EXPECT_NEAR(squat["training_max"][0]["value"].get<double>(), 116.6667, 1e-3);
  // The 200 single is dated a day after cycle 2 begins, so that cycle keeps 116.67 and the new
  // value first appears in cycle 3.
  EXPECT_NEAR(squat["training_max"][1]["value"].get<double>(), 116.6667, 1e-3);
  EXPECT_EQ(squat["training_max"][2]["value"], 200.0);
  EXPECT_EQ(squat["training_max"][4]["cycle"], 5);
  EXPECT_EQ(squat["training_max"][0]["estimate"], false);
  EXPECT_TRUE(stats[1]["best_e1rm"].is_null());
  EXPECT_TRUE(stats[1]["training_max"][0]["value"].is_null());
  const auto& box = stats[4];
  EXPECT_EQ(box["category"], "plyo");
  EXPECT_TRUE(box["best_e1rm"].is_null());
  // A jump of 24 for 3 reps is kept as a best under 1 only, with no estimate and no 3-rep entry.
  EXPECT_EQ(box["rep_maxes"]["1"], 24.0);
  EXPECT_TRUE(box["rep_maxes"]["3"].is_null());
  EXPECT_EQ(stats[5]["category"], "custom");
  EXPECT_EQ(stats[6]["best_e1rm"], 165.0);
}

// "History only": sets before the lifter's date count for records, not for
// training maxes, in the session's targets and in stats; starting maxes always count.
TEST_F(CliWorkout, HistoryBeforeTheChosenDateLeavesTrainingMaxesAlone) {
  set_start("2025-01-06");
  ASSERT_EQ(cli("baseline Squat 300 1").code, 0);        // TM 300
  ASSERT_EQ(cli("add 2021-06-01 Squat 340 1").code, 0);  // an imported old set: 340
  auto before = nlohmann::json::parse(cli("stats").out);
  EXPECT_EQ(before[0]["training_max"][0]["value"], 340.0);  // the old set raises it
  {
    vantorq::Store store(db);
    store.set("history_before", "2024-01-01");
  }
  auto after = nlohmann::json::parse(cli("stats").out);
  // Only the 340 set falls before the cutoff, so the training max drops back to the baseline's
  // 300.
  EXPECT_EQ(after[0]["training_max"][0]["value"], 300.0);
  EXPECT_EQ(after[0]["best_e1rm"], 340.0);  // still the record
  auto session = cli("session 1 0");
  ASSERT_EQ(session.code, 0) << session.out;
  EXPECT_NE(session.out.find("TM 300"), std::string::npos) << session.out;
  EXPECT_EQ(session.out.find("TM 340"), std::string::npos) << session.out;
}
