// The store under abuse: a writer killed at random moments, many threads at
// once, and random or truncated change records. Every run is bounded.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <random>
#include <thread>

#include "core/test_store_support.h"

namespace vantorq::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Session generation g of session k: 2 + g % 4 sets of k's exercise, all
// carrying g as weight and note, numbered 1..n.
std::vector<LogEntry> generation(int k, long long g) {
  std::vector<LogEntry> out;
  // The set count cycles through 2 to 5, so neighbouring generations differ in length as well as
  // in weight. Generation 7 gives 2 + 3 = 5 sets, generation 8 gives 2.
  const int n = 2 + static_cast<int>(g % 4);
  for (int i = 1; i <= n; ++i) {
    LogEntry e = logged_set("Lift " + std::to_string(k), ymd(2025, 3, 3), static_cast<double>(g), 5, {.set_no = i});
    e.note = "g" + std::to_string(g);
    out.push_back(e);
  }
  return out;
}

// The session holds exactly one whole generation (or nothing yet).
void expect_whole_session(const std::vector<LogEntry>& rows, const std::string& where) {
  // A writer can be killed, or a reader can look, before the first save has finished, so no rows
  // is a valid state.
  if (rows.empty()) return;
  // The weight of the first row names the generation; the expected count, the other weights and
  // the notes all follow from it. A mix of two saves then disagrees in at least one of them.
  const long long g = static_cast<long long>(rows[0].weight);
  const size_t n = 2 + static_cast<size_t>(g % 4);
  ASSERT_EQ(rows.size(), n) << where << " generation " << g;
  std::vector<int> numbers;
  for (const auto& e : rows) {
    EXPECT_EQ(e.weight, static_cast<double>(g)) << where;
    EXPECT_EQ(e.note, "g" + std::to_string(g)) << where;
    // A missing set number becomes -1, which can never match the 1..n expected below. Sorting
    // makes the check independent of the order in which rows are returned.
    numbers.push_back(e.set_no.value_or(-1));
  }
  std::sort(numbers.begin(), numbers.end());
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(numbers[i], static_cast<int>(i) + 1) << where;
}

json merge_batch(long long g) {
  // Each generation is stamped one microsecond after the previous one while the uids stay the
  // same, so a later batch is a newer version of the same twelve records. Generation 1000000 is
  // stamped one second into 2030.
  const std::string stamp = utc_stamp(at(2030, 1, 1) + std::chrono::microseconds(g));
  json batch = json::array();
  for (int j = 0; j < 6; ++j) {
    batch.push_back({{"uid", std::string(31, '0') + std::to_string(j)},
                     {"kind", "lift"},
                     {"updated", stamp},
                     {"deleted", false},
                     {"data",
                      {{"date", "2025-03-04"},
                       {"exercise", "Merged"},
                       {"weight", static_cast<double>(g)},
                       {"reps", 3},
                       {"note", "g" + std::to_string(g)}}}});
    batch.push_back({{"uid", "bw:" + std::to_string(j)},
                     {"kind", "bodyweight"},
                     {"updated", stamp},
                     {"deleted", g % 5 == 0},
                     {"data", {{"week", j}, {"date", "2025-03-04"}, {"weight", static_cast<double>(g)}}}});
  }
  return batch;
}

// Runs in the forked child and must not return, or the child would carry on with the parent's test
// body. It writes until it is killed; an exception ends it early.
[[noreturn]] void crash_child(const std::filesystem::path& db, long long first_gen) {
  try {
    Store s(db);
    for (long long g = first_gen;; ++g) {
      for (int k = 0; k < 4; ++k) s.save_workout(k + 1, 0, generation(k, g));
      s.apply(merge_batch(g));
    }
  } catch (...) {}
  // _Exit skips static destructors and exit handlers inherited from the parent. The normal exit
  // also makes WIFSIGNALED false, so a child that failed by itself is missing from killed_mid_run.
  std::_Exit(3);
}

TEST(StoreStress, WriterKilledAtRandomMomentsLeavesWholeSessions) {
  TempDir dir;
  const auto db = dir / "data.db";
  // The fixed seed repeats the same delays on every run, though where the kill lands in the
  // child's work still depends on scheduling.
  std::mt19937 rng(20250120);
  std::uniform_int_distribution<int> delay_ms(5, 150);
  int killed_mid_run = 0, rounds_with_sessions = 0;
  long long last_seen = -1;
  bool progressed = false;
  for (int round = 0; round < 30; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // Rounds start a million generations apart (1000000, 2000000, ...), far more than a child can
    // write within 150 ms, so each round's stamps are newer than those of the round before.
    if (pid == 0) crash_child(db, (round + 1) * 1000000LL);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    ::kill(pid, SIGKILL);
    // Waiting for the child makes sure its file locks are gone before the database is opened here,
    // and leaves no zombie behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed_mid_run;

    // The shortest delays may kill the child before it has created the file, which leaves nothing
    // to check.
    if (!std::filesystem::exists(db)) continue;
    {
      // This is the first connection after the kill, so SQLite recovers any leftover journal here.
      // The inner scope closes it before the Store opens the same file.
      Raw raw(db);
      ASSERT_EQ(raw.one("PRAGMA integrity_check"), "ok") << "round " << round;
    }
    Store s(db);
    for (int k = 0; k < 4; ++k) expect_whole_session(s.workout(k + 1, 0), "round " + std::to_string(round));
    if (auto first = s.workout(1, 0); !first.empty()) {
      ++rounds_with_sessions;
      const long long g = static_cast<long long>(first[0].weight);
      // A generation different from the one seen in an earlier round shows that later children
      // still manage to write to a file whose previous writer was killed.
      if (last_seen >= 0 && g != last_seen) progressed = true;
      last_seen = g;
    }
    for (const auto& e : s.lifts()) {
      if (e.exercise != "Merged") continue;
      EXPECT_EQ(e.note, "g" + std::to_string(static_cast<long long>(e.weight))) << "round " << round;
    }
    for (const auto& bw : s.bodyweights()) EXPECT_GT(bw.weight, 0) << "round " << round;
    // A fatal assertion inside expect_whole_session leaves only that function, so the test has to
    // stop itself here.
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(killed_mid_run, 30);
  // The children did write (and got further than one generation) before dying.
  EXPECT_GT(rounds_with_sessions, 20);
  EXPECT_TRUE(progressed);
}

TEST(StoreStress, ManyThreadsShareOneStoreWithoutLocksOrTornReads) {
  TempDir dir;
  const auto db = dir / "data.db";
  Store s(db);
  std::atomic<bool> writing{true};
  // Wraps a job so that a std::exception comes back as its message and success as an empty string.
  // The main thread can then compare every result in one place.
  auto guarded = [](auto fn) {
    return [fn]() -> std::string {
      try {
        fn();
        return {};
      } catch (const std::exception& e) {
        return e.what();
      }
    };
  };
  std::vector<std::future<std::string>> jobs;
  // Session writers.
  for (int w = 0; w < 2; ++w)
    jobs.push_back(std::async(std::launch::async, guarded([&, w] {
                                for (long long g = 0; g < 120; ++g) s.save_workout(10 + w, 1, generation(w, g));
                              })));
  // A merger taking the lock record by record.
  jobs.push_back(std::async(std::launch::async, guarded([&] {
                              // These batches touch other records than the session writers do, so
                              // the two kinds of job compete for the store but not for the same
                              // rows.
                              for (long long g = 1; g < 60; ++g) s.apply(merge_batch(g));
                            })));
  // Settings, free sets and deletions.
  jobs.push_back(std::async(std::launch::async, guarded([&] {
                              for (int i = 0; i < 150; ++i) {
                                s.set("units", i % 2 ? "kg" : "lb");
                                auto e = s.add_lift(logged_set("Curl", ymd(2025, 1, 20), 30, 10));
                                // No other job writes this setting, so an empty default here means
                                // that the value just set was not visible.
                                if (s.get("units", "").empty()) throw std::runtime_error("units lost");
                                s.delete_lift(*e.id);
                              }
                            })));
  // A second connection on the same file (another program, such as the CLI).
  jobs.push_back(std::async(std::launch::async, guarded([&] {
                              Store other(db);
                              for (int i = 0; i < 60; ++i) {
                                // Week 40 lies outside weeks 0 to 5 used by merge_batch, so the
                                // merger cannot overwrite it and the last value, 80 + 59 = 139,
                                // can be checked at the end.
                                other.set_bodyweight({40, ymd(2025, 5, 5), 80.0 + i});
                                other.changes();
                              }
                            })));
  // Readers: every read sees whole sessions.
  std::atomic<int> reads{0};
  std::vector<std::future<std::string>> readers;
  for (int r = 0; r < 2; ++r)
    readers.push_back(std::async(std::launch::async, guarded([&] {
                                   while (writing) {
                                     for (int w = 0; w < 2; ++w) {
                                       auto rows = s.workout(10 + w, 1);
                                       if (rows.empty()) continue;
                                       const long long g = static_cast<long long>(rows[0].weight);
                                       // Count and weights come from one call, so a mismatch means
                                       // that the read itself saw part of a save. Throwing reports
                                       // it through the future.
                                       if (rows.size() != 2 + static_cast<size_t>(g % 4))
                                         throw std::runtime_error("torn session read");
                                       for (const auto& e : rows)
                                         if (e.weight != rows[0].weight) throw std::runtime_error("mixed session read");
                                     }
                                     s.lifts();
                                     s.changes();
                                     ++reads;
                                   }
                                 })));

  // One deadline is shared by all the futures, so the whole wait is limited to 90 seconds rather
  // than 90 for each job.
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  auto finish = [&](std::future<std::string>& f) {
    if (f.wait_until(deadline) != std::future_status::ready) {
      std::fprintf(stderr, "store operations did not finish: deadlock\n");
      std::fflush(stderr);
      // Returning is no way out: the destructor of a future from std::async waits for its thread,
      // so a deadlocked job would hang the test for good.
      std::_Exit(1);
    }
    EXPECT_EQ(f.get(), "");
  };
  // The writers must finish before the flag is cleared, so that readers overlap with them
  // throughout. Waiting for the readers first would run into the deadline, as they loop until the
  // flag changes.
  for (auto& f : jobs) finish(f);
  writing = false;
  for (auto& f : readers) finish(f);
  EXPECT_GT(reads.load(), 0);

  expect_whole_session(s.workout(10, 1), "writer 0");
  EXPECT_EQ(s.workout(10, 1)[0].weight, 119);
  EXPECT_EQ(s.workout(11, 1)[0].weight, 119);
  EXPECT_EQ(s.bodyweights().back().weight, 80.0 + 59);
  Raw raw(db);
  EXPECT_EQ(raw.one("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(raw.one("SELECT count(*) FROM lifts WHERE exercise = 'Curl'"), "0");
}

// Random values that a peer might send in place of the right ones.
json random_value(std::mt19937& rng) {
  // The choices cover wrong types, an impossible date, an empty text, a huge double, an integer
  // too large for 32 bits and a well-formed stamp far in the future.
  switch (rng() % 10) {
    case 0:
      return nullptr;
    case 1:
      return static_cast<int>(rng() % 200) - 100;
    case 2:
      return 1e300;
    case 3:
      return "2025-13-45";
    case 4:
      return "";
    case 5:
      return true;
    case 6:
      return json::array({1, "x"});
    case 7:
      return json::object({{"a", 1}});
    case 8:
      return 4294967296LL * 1024;
    default:
      return "2099-01-01T00:00:00.000000Z";
  }
}

TEST(StoreStress, RandomAndTruncatedChangeRecordsNeverBreakTheStore) {
  TempDir dir;
  std::string text;
  {
    Store src(dir / "src.db");
    src.save_workout(1, 0, generation(0, 7));
    src.save_workout(1, 0, generation(0, 4));  // leaves tombstones
    src.add_lift(logged_set("Curl", ymd(2025, 1, 20), 30, 12));
    src.set_bodyweight({1, ymd(2025, 1, 27), 80});
    src.set_bodyfat({1, ymd(2025, 1, 30), 15, "DEXA", 80});
    src.set("units", "kg");
    text = src.dump();
  }
  const json base = json::parse(text);
  // The source holds six live entries: two sets, the curl, a body weight, a body fat and a
  // setting. The higher bound expects the deleted sets to be exported too.
  ASSERT_GT(base.size(), 8u);

  Store s(dir / "data.db");
  std::mt19937 rng(7);
  int merged_runs = 0, refused_runs = 0;
  for (int round = 0; round < 400; ++round) {
    json records = base;
    const int mutations = 1 + static_cast<int>(rng() % 4);
    for (int m = 0; m < mutations; ++m) {
      json& rec = records[rng() % records.size()];
      json* target = &rec;
      // If an earlier mutation erased "data", this lookup inserts it again as null, which is not
      // an object, so the record itself stays the target.
      if (rec["data"].is_object() && rng() % 2) target = &rec["data"];
      if (!target->is_object() || target->empty()) continue;
      auto it = target->begin();
      std::advance(it, static_cast<long>(rng() % target->size()));
      // The key is copied because erasing the entry would destroy the text that the iterator
      // refers to.
      const std::string key = it.key();
      switch (rng() % 4) {
        case 0:
          target->erase(key);
          break;
        case 1:
          (*target)[key] = random_value(rng);
          break;
        default:
          // Newer stamps so that most records pass the comparison.
          rec["updated"] = utc_stamp(at(2031, 1, 1) + std::chrono::seconds(round));
          (*target)[key] = random_value(rng);
      }
    }
    // In about one round in five the tail of the list is dropped. Index 0 is possible and leaves
    // an empty list.
    if (rng() % 5 == 0) records.erase(records.begin() + static_cast<long>(rng() % records.size()), records.end());
    // MergeError is the one accepted refusal; any other exception escapes and fails the test. The
    // store is kept between rounds, so damage from one round would affect the next.
    try {
      s.apply(records);
      ++merged_runs;
    } catch (const MergeError&) {
      ++refused_runs;
    }
  }
  // Both outcomes must occur, otherwise the mutations were too harsh or too mild to exercise both
  // paths.
  EXPECT_GT(merged_runs, 0);
  EXPECT_GT(refused_runs, 0);

  // Text cut anywhere is either refused by the reader or merged as a list.
  for (size_t cut = 0; cut < text.size(); cut += 7) {
    // With exceptions turned off, the parser returns a discarded value for broken text, including
    // the empty text at cut 0.
    json records = json::parse(text.substr(0, cut), nullptr, false);
    if (records.is_discarded()) continue;
    try {
      s.apply(records);
    } catch (const MergeError&) {}
  }

  // Whatever got in can be listed, exported and read back.
  EXPECT_NO_THROW(s.lifts());
  EXPECT_NO_THROW(s.bodyweights());
  EXPECT_NO_THROW(s.bodyfats());
  EXPECT_NO_THROW(json::parse(s.dump()));
  Raw raw(dir / "data.db");
  EXPECT_EQ(raw.one("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace vantorq::testing
