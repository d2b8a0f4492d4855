// Logged sets and the strength metrics derived from them.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>

#include "support/expect_throws.h"
#include "support/log_entries.h"
#include "vantorq/tracking.h"

using namespace vantorq;

using vantorq::testing::logged_set;
using vantorq::testing::ymd;

// Pins the numbers derived from logged sets: estimated one-rep maxes, rep maxes, new records,
// training maxes and the running best over time, with lean mass and the body fat guide at the end.
// Most metrics can be asked of the plain log or of a LiftIndex built from it, and the tests
// require the same answer from both. Sets that are not done or carry no weight must not influence
// a result. Ties are decided by date or log order, so many cases use equal values on purpose.
TEST(Epley, EstimatesAndRefusals) {
  // A single returns its own weight. The formula used for more reps, weight * (1 + reps / 30),
  // would give 103.3 here, so one rep is a case of its own. With 5 reps it yields 100 * 35 / 30 =
  // 116.67, with 30 reps exactly double.
  EXPECT_EQ(estimate_1rm(100, 1), 100.0);
  EXPECT_DOUBLE_EQ(estimate_1rm(100, 5), 116.66666666666667);
  EXPECT_EQ(estimate_1rm(100, 30), 200.0);
  EXPECT_EQ(estimate_1rm(0, 5), 0.0);
  // Zero weight is accepted and gives 0, but zero reps and negative weights are refused by an
  // exception rather than by a number that could slip into later maxima.
  for (auto [w, r] : {std::pair{100.0, 0}, std::pair{-1.0, 5}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(r));
    vantorq::testing::expect_throws<std::invalid_argument>([&] { estimate_1rm(w, r); }, std::nullopt,
                                                           "weight must be >= 0 and reps >= 1");
  }
}

TEST(Records, SuccessiveSquatSets) {
  std::vector<LogEntry> log;
  // A set of five also proves every lower count, so the first step fills 1RM to 5RM and estimates
  // 200 * 35 / 30 = 233. The triple at 205 beats the lower counts but estimates only 225.5, so no
  // estimate is listed. Twelve reps at 102.5 win just the counts nobody had reached: 6, 8, 10 and
  // 12.
  struct Step {
    double weight;
    int reps;
    std::vector<std::string> want;
  } steps[] = {
      {200, 5, {"Estimated 1RM 233", "1RM 200", "2RM 200", "3RM 200", "4RM 200", "5RM 200"}},
      {200, 3, {}},
      {205, 3, {"1RM 205", "2RM 205", "3RM 205"}},
      {102.5, 12, {"6RM 102.5", "8RM 102.5", "10RM 102.5", "12RM 102.5"}},
  };
  unsigned day = 1;
  for (const auto& s : steps) {
    LogEntry e = logged_set("Squat", ymd(2025, 3, day++), s.weight, s.reps);
    log.push_back(e);  // the list may already hold the entry itself
    // The entry under test is itself the last element of the log. Were it compared with itself, it
    // would only tie and no record would ever be reported.
    EXPECT_EQ(new_prs(log, log.back()), s.want) << s.weight << " x " << s.reps;
  }
}

TEST(Records, EstimateWrittenHalfToEvenAndStoredCopyIgnoredById) {
  std::vector<LogEntry> log{logged_set("Bench Press", ymd(2025, 1, 1), 150, 10)};  // estimate 200
  LogEntry e = logged_set("Bench Press", ymd(2025, 1, 2), 155, 15);                // estimate 232.5 -> 232
  // The id is what ties the entry to its stored copy. The copy is a separate object with equal
  // values, so without the id check it would equal every mark of the entry and hide the record.
  e.id = 7;
  LogEntry stored = e;  // a copy as the store returns it, same id
  log.push_back(stored);
  auto prs = new_prs(log, e);
  // Stops the test before front() is called on an empty list.
  ASSERT_FALSE(prs.empty());
  EXPECT_EQ(prs.front(), "Estimated 1RM 232");
  // Other exercises, undone sets and weightless sets never block a record.
  std::vector<LogEntry> noise{logged_set("Squat", ymd(2025, 1, 1), 500, 5),
                              logged_set("Bench Press", ymd(2025, 1, 1), 500, 5, {.done = false}),
                              logged_set("Bench Press", ymd(2025, 1, 1), 0, 20)};
  // Had the undone bench sets at 500 counted, a single at 100 would set no record. It is a record
  // for one rep only, so just the estimate and the 1RM are listed.
  EXPECT_EQ(new_prs(noise, logged_set("Bench Press", ymd(2025, 1, 3), 100, 1)),
            (std::vector<std::string>{"Estimated 1RM 100", "1RM 100"}));
}

// Two sets of 200 x 5 tie, and the one from 1 March must win although it is listed second, so date
// decides and not log position. The set of 190 x 8 is lighter but is the only one reaching 6 and 8
// reps.
TEST(RepMaxes, HeaviestThenEarliest) {
  std::vector<LogEntry> log{
      logged_set("Squat", ymd(2025, 3, 8), 200, 5),
      logged_set("Squat", ymd(2025, 3, 1), 200, 5),
      logged_set("Squat", ymd(2025, 3, 2), 190, 8),
      logged_set("Squat", ymd(2025, 3, 3), 300, 1, {.done = false}),  // not done
      logged_set("Squat", ymd(2025, 3, 4), 0, 12),                    // no weight
      logged_set("Bench Press", ymd(2025, 3, 4), 400, 12),
  };
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "whole log");
    auto rm = indexed ? rep_maxes(LiftIndex(log), "Squat") : rep_maxes(log, "Squat");
    std::vector<int> ns;
    for (auto& [n, e] : rm) ns.push_back(n);
    // There is no 7, as it is not a tracked count, and no 10 or 12: the only Squat set with that
    // many reps has no weight, and the bench set belongs to another lift.
    EXPECT_EQ(ns, (std::vector<int>{1, 2, 3, 4, 5, 6, 8}));
    EXPECT_EQ(rm.at(5).date, ymd(2025, 3, 1));
    EXPECT_EQ(rm.at(1).weight, 200);
    EXPECT_EQ(rm.at(6).weight, 190);
    EXPECT_EQ(rm.at(8).weight, 190);
  }
  EXPECT_TRUE(rep_maxes({}, "Squat").empty());
  EXPECT_TRUE(rep_maxes(LiftIndex({}), "Squat").empty());
}

// Only sets dated before the cycle start count, unless they are a baseline, which counts on any
// date. Without own sets, a variation takes a share of its parent's max and is flagged as an
// estimate.
TEST(TrainingMax, CycleStartBaselineAndParentEstimate) {
  Date start = ymd(2025, 4, 7);
  std::vector<LogEntry> log{
      logged_set("Squat", ymd(2025, 4, 1), 200, 1),                               // before: counts
      logged_set("Squat", ymd(2025, 4, 7), 300, 1),                               // on the start: does not
      logged_set("Bench Press", ymd(2025, 4, 10), 150, 1, {.kind = "baseline"}),  // baseline: counts whatever its date
      logged_set("Bench Press", ymd(2025, 4, 1), 140, 1),
      logged_set("Deadlift", ymd(2025, 4, 1), 400, 1, {.done = false}),
  };
  struct Case {
    const char* exercise;
    std::optional<Date> start;
    // Holds the value and whether it is an estimate. Box Squat gets 180, or 0.9 of the Squat's
    // 200, and Tempo Squat 160, or 0.8; the 300 lifted on the start date must not leak into
    // either. Lifts without usable sets yield no value and no estimate flag.
    TrainingMax want;
  };
  const Case cases[] = {
      {"Squat", start, {200.0, false}},
      {"Squat", std::nullopt, {300.0, false}},
      {"Bench Press", start, {150.0, false}},
      {"Box Squat", start, {180.0, true}},
      {"Tempo Squat", start, {160.0, true}},
      {"Barbell Row", start, {std::nullopt, false}},
      {"Deadlift", start, {std::nullopt, false}},
      {"Romanian Deadlift", start, {std::nullopt, false}},
      {"My Custom Lift", start, {std::nullopt, false}},
  };
  LiftIndex index(log);
  for (const Case& c : cases) {
    EXPECT_EQ(training_max(log, c.exercise, c.start), c.want) << c.exercise;
    EXPECT_EQ(training_max(index, c.exercise, c.start), c.want) << c.exercise << " indexed";
  }
  // One own set, even a weak one, replaces the parent-based estimate.
  log.push_back(logged_set("Box Squat", ymd(2025, 4, 2), 100, 1));
  // The own single gives 100 where the parent would have given 180. The index is built anew
  // because the earlier one was made before this set was logged.
  EXPECT_EQ(training_max(log, "Box Squat", start), (TrainingMax{100.0, false}));
  EXPECT_EQ(training_max(LiftIndex(log), "Box Squat", start), (TrainingMax{100.0, false}));
}

// All three sets estimate 200: 150 * 40 / 30, the plain single, and 100 * 60 / 30. Keeping the
// first means a later tie must not replace the best so far.
TEST(BestE1rm, FirstOfEqualEstimatesWins) {
  std::vector<LogEntry> log{logged_set("Squat", ymd(2025, 1, 1), 150, 10), logged_set("Squat", ymd(2025, 1, 2), 200, 1),
                            logged_set("Squat", ymd(2025, 1, 3), 100, 30)};
  LiftIndex index(log);
  for (const auto& best : {best_e1rm(log, "Squat"), best_e1rm(index, "Squat")}) {
    ASSERT_TRUE(best);
    EXPECT_EQ(best->date, ymd(2025, 1, 1));
  }
  // The date bound is exclusive. The earliest set falls on the bound itself, so nothing remains
  // and no best is returned.
  EXPECT_FALSE(best_e1rm(log, "Squat", ymd(2025, 1, 1)));
  EXPECT_FALSE(best_e1rm(index, "Squat", ymd(2025, 1, 1)));
  EXPECT_FALSE(best_e1rm({}, "Squat"));
}

TEST(History, RunningBestPerDate) {
  // Estimates 150 (1 May), 140 and 160 (3 May), 155 (5 May); the list is not in date order.
  std::vector<LogEntry> log{logged_set("Squat", ymd(2025, 5, 5), 155, 1), logged_set("Squat", ymd(2025, 5, 1), 150, 1),
                            logged_set("Squat", ymd(2025, 5, 3), 140, 1), logged_set("Squat", ymd(2025, 5, 3), 160, 1),
                            logged_set("Squat", ymd(2025, 5, 4), 999, 1, {.done = false})};
  auto h = e1rm_history(log, "Squat");
  // One point per date, in date order, holding the best up to then. On 3 May the 160 wins over the
  // 140, on 5 May the 155 leaves the best at 160, and the undone set gives 4 May no point at all.
  std::vector<std::pair<Date, double>> want{{ymd(2025, 5, 1), 150}, {ymd(2025, 5, 3), 160}, {ymd(2025, 5, 5), 160}};
  EXPECT_EQ(h, want);
  EXPECT_EQ(e1rm_history(LiftIndex(log), "Squat"), want);
  EXPECT_TRUE(e1rm_history(log, "Bench Press").empty());
}

// Sets of many exercises interleaved the way sessions log them (runs of one
// name, names coming back later): the index answers as the whole-log scans do.
TEST(LiftIndex, AgreesWithWholeLogScans) {
  // A fixed seed repeats the same engine sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  const char* names[] = {"Squat", "Box Squat", "Bench Press", "Deadlift", "My Custom Lift"};
  const char* kinds[] = {"training", "test", "baseline"};
  std::vector<LogEntry> log;
  for (int i = 0; i < 2000; ++i) {
    // Few distinct weights, reps and dates so ties are common.
    LogEntry e = logged_set(names[rng() % 5], ymd(2025, 1 + rng() % 3, 1 + rng() % 5), 10.0 * (rng() % 6),
                            1 + rng() % 12, {.kind = kinds[rng() % 3], .done = rng() % 5 != 0});
    // Each set is logged one to four times in a row, equal except for its id. The id is the
    // position in the log plus one, so it tells which of several tied entries was chosen.
    for (int run = 1 + rng() % 4; run > 0; --run) {
      e.id = static_cast<long long>(log.size()) + 1;
      log.push_back(e);
    }
  }
  LiftIndex index(log);
  // Comparing ids is stricter than comparing weights: both sides must pick the same entry among
  // ties. No result on either side also counts as agreement.
  auto id = [](const std::optional<LogEntry>& e) { return e ? e->id : std::nullopt; };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(id(best_e1rm(index, name)), id(best_e1rm(log, name)));
    // Logged dates cover days 1 to 5 of January to March, so this bound cuts through the middle of
    // the data, with sets before, on and after it.
    EXPECT_EQ(id(best_e1rm(index, name, ymd(2025, 2, 3))), id(best_e1rm(log, name, ymd(2025, 2, 3))));
    EXPECT_EQ(training_max(index, name, ymd(2025, 2, 3)), training_max(log, name, ymd(2025, 2, 3)));
    EXPECT_EQ(e1rm_history(index, name), e1rm_history(log, name));
    std::vector<std::pair<int, std::optional<long long>>> a, b;
    for (const auto& [n, e] : rep_maxes(index, name)) a.emplace_back(n, e.id);
    for (const auto& [n, e] : rep_maxes(log, name)) b.emplace_back(n, e.id);
    EXPECT_EQ(a, b);
  }
}

TEST(Body, LeanMass) {
  BodyFat bf{1, ymd(2025, 1, 6), 15, "InBody", 200.0};
  EXPECT_EQ(bf.lean_mass(), 170.0);
  bf.percent = 12.5;
  // 181 * 0.875 = 158.375, which shows that the result is rounded to one decimal.
  bf.weight = 181;  // 158.375 -> 158.4
  EXPECT_EQ(bf.lean_mass(), 158.4);
  // Without a body weight there is nothing to take the share from, so the result is empty rather
  // than zero.
  bf.weight = std::nullopt;
  EXPECT_EQ(bf.lean_mass(), std::nullopt);
}

TEST(BodyFatGuide, Structure) {
  std::string text(BODYFAT_GUIDE);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline adds no empty entry for the final newline, so the count of 28 covers real lines, blank
  // separators included.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "How to measure body fat once a month");
  EXPECT_EQ(lines[1], "");
  std::vector<std::string> headings;
  for (const auto& l : lines) {
    // Blank lines are skipped first because back() below needs a non-empty string.
    if (l.empty()) continue;
    bool bullet = l.rfind("  - ", 0) == 0, continuation = l.rfind("    ", 0) == 0;
    // A closing bracket at the end of a line is what marks a heading here. A bullet or wrapped
    // line ending in one would be taken for a heading, so the text must avoid that.
    if (!l.empty() && l.back() == ')') {
      EXPECT_FALSE(bullet || continuation) << l;
      headings.push_back(l);
    }
    // The last heading has no bracket and is matched by its full text.
    if (l == "For every method") headings.push_back(l);
    EXPECT_NE(l.back(), ' ') << l;
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"Bod Pod (air displacement)", "InBody (bioelectrical impedance scale)",
                                                "Hydrostatic / underwater weighing (\"dunk tank\", \"float tank\")",
                                                "For every method"}));
  // Each heading is preceded by a blank line and followed by a bullet.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i)
    if (std::find(headings.begin(), headings.end(), lines[i]) != headings.end()) {
      EXPECT_EQ(lines[i - 1], "") << lines[i];
      EXPECT_EQ(lines[i + 1].rfind("  - ", 0), 0u) << lines[i];
    }
  // The last section holds three bullets.
  int bullets = 0;
  // Walks up from the end to the last heading. Each comparison adds 1 for a bullet and 0 for a
  // continuation line, so wrapped bullets count once.
  for (std::size_t i = lines.size() - 1; lines[i] != "For every method"; --i) bullets += lines[i].rfind("  - ", 0) == 0;
  EXPECT_EQ(bullets, 3);
  EXPECT_EQ(BODYFAT_METHODS.front(), "Bod Pod");
  // The nine tracked counts are those seen in the record tests: 1 to 6, 8, 10 and 12.
  EXPECT_EQ(REP_MAX_COUNTS.size(), 9u);
}
