// The store's heavy paths: restoring 20,000 change records (against a plain
// bulk insert of the same rows, and the same again, all skipped), listing
// 40,000 sets, and saving a 30-set session.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "plain_rows.h"
#include "vantorq/clock.h"
#include "vantorq/storage.h"

namespace {

using namespace vantorq;
using nlohmann::json;
namespace fs = std::filesystem;

// Owns a new directory for one benchmark's database files and deletes it with everything in it on
// destruction. Declare it before the Store that lives in it: locals are destroyed in reverse
// order, so the store goes before its files do.
struct Dir {
  fs::path path;
  Dir() {
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and the string is
    // the real path only after the call.
    std::string pattern = (fs::temp_directory_path() / "vantorq-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Dir() { fs::remove_all(path); }
};

// Turns a count of microseconds since the start of 2025 into the store's stamp format; stamp_at(1)
// is one microsecond past midnight UTC on 1 January.
std::string stamp_at(long long us) {
  using namespace std::chrono;
  return utc_stamp(sys_days{year{2025} / 1 / 1} + microseconds(us));
}

// A value the key's rule takes: its fallback, else a date.
std::string valid_setting_value(std::string_view key) {
  // The lookup is dereferenced directly, so the key must be a known setting; the caller takes its
  // keys from SYNCED_SETTINGS.
  const std::string fallback(setting_key(key)->fallback);
  try {
    // A rejected fallback shows itself as a RecordError, and only then is the date used.
    check_setting_value(key, fallback);
    return fallback;
  } catch (const RecordError&) {
    return "2025-01-06";
  }
}

// 20,000 change records as a year of use produces them: mostly session sets,
// some free sets, bodyweights, body-fat readings, settings and deletions.
const json& records_20k() {
  // Built once, on the first call, then shared by reference. The random uids of the free sets
  // therefore stay the same for the whole run, which lets a second restore meet the very records
  // of the first.
  static const json all = [] {
    json out = json::array();
    long long t = 0;
    const char* exercises[] = {"Squat", "Bench Press", "Deadlift", "Overhead Press", "Box Squat", "Barbell Row"};
    for (int i = 0; out.size() < 19000; ++i) {
      // For i = 1000 this gives week 2, day 1 (1000 / 130 = 7, 7 % 3) and set 1 of "Box Squat 16".
      // The exercise and set number repeat after 30 steps within a block of 60, so i = 0 and i =
      // 30 are both week 0, day 0, "Squat 0", set 1: the list holds repeated identities on purpose
      // of the merge, the later one with the later stamp.
      const int week = i / 400 % 53, day = i / 130 % 3, set_no = i % 10 + 1;
      const std::string ex = exercises[i % 6] + std::string(" ") + std::to_string(i / 60);
      out.push_back({{"uid", set_uid(week, day, ex, set_no)},
                     {"kind", "lift"},
                     {"updated", stamp_at(++t)},
                     {"deleted", false},
                     {"data",
                      {{"date", "2025-03-10"},
                       {"exercise", ex},
                       {"weight", 100 + i % 150 * 2.5},
                       {"reps", 1 + i % 8},
                       {"kind", "training"},
                       {"note", ""},
                       {"week", week},
                       {"day", day},
                       {"set_no", set_no},
                       {"rpe", nullptr},
                       {"done", true}}}});
    }
    // Free sets have no week, day or set number to form an identity from, so each gets a random
    // uid. They bring the list to 19,500 records.
    for (int i = 0; i < 500; ++i)
      out.push_back({{"uid", random_uid()},
                     {"kind", "lift"},
                     {"updated", stamp_at(++t)},
                     {"deleted", false},
                     {"data",
                      {{"date", "2025-04-01"},
                       {"exercise", "Curl"},
                       {"weight", 30},
                       {"reps", 12},
                       {"kind", "training"},
                       {"note", "free"},
                       {"week", nullptr},
                       {"day", nullptr},
                       {"set_no", nullptr},
                       {"rpe", 8.5},
                       {"done", true}}}});
    // Weeks 0 to 52 are 53 records, and the 13 body-fat months after them bring the total to
    // 19,566.
    for (int w = 0; w <= 52; ++w)
      out.push_back({{"uid", "bw:" + std::to_string(w)},
                     {"kind", "bodyweight"},
                     {"updated", stamp_at(++t)},
                     {"deleted", false},
                     {"data", {{"week", w}, {"date", "2025-01-06"}, {"weight", 180 + w * 0.1}}}});
    for (int m = 1; m <= 13; ++m)
      out.push_back(
          {{"uid", "bf:" + std::to_string(m)},
           {"kind", "bodyfat"},
           {"updated", stamp_at(++t)},
           {"deleted", false},
           {"data",
            {{"month", m}, {"date", "2025-02-01"}, {"percent", 15.0}, {"method", "InBody"}, {"weight", nullptr}}}});
    for (auto key : SYNCED_SETTINGS)
      out.push_back({{"uid", "setting:" + std::string(key)},
                     {"kind", "setting"},
                     {"updated", stamp_at(++t)},
                     {"deleted", false},
                     {"data", {{"key", key}, {"value", valid_setting_value(key)}}}});
    // Deletions fill whatever the settings leave of the last 434 places, so the total stays 20,000
    // when a few settings are added. The session sets above only reach week 47, so these week 52
    // uids match none of them.
    for (int i = 0; out.size() < 20000; ++i)
      out.push_back({{"uid", "set:52:2:Gone " + std::to_string(i) + ":1"},
                     {"kind", "lift"},
                     {"updated", stamp_at(++t)},
                     {"deleted", true},
                     {"data", nullptr}});
    return out;
  }();
  return all;
}

// The limit of a restore: the same rows, already taken apart, inserted in one
// transaction with one prepared statement per table (a later row of an
// identity replacing the earlier, as in the merge) into a fresh file that has
// the store's tables, its unique index on the sets' identities and its
// journal settings (and none of its triggers). Returns the seconds taken, and
// the thread's CPU seconds in `cpu`.
double insert_rows_plainly(const fs::path& file, const json& records, double& cpu) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  };
  // The schema is made before the clocks start, so the limit covers only preparing, inserting,
  // committing and closing.
  exec(
      "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 4000;"
      "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated TEXT);"
      "CREATE TABLE lifts (id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT NOT NULL, exercise TEXT NOT NULL,"
      " weight REAL NOT NULL, reps INTEGER NOT NULL, kind TEXT NOT NULL DEFAULT 'training',"
      " note TEXT NOT NULL DEFAULT '', week INTEGER, day INTEGER, set_no INTEGER, rpe REAL,"
      " done INTEGER NOT NULL DEFAULT 1, uid TEXT, updated TEXT);"
      "CREATE UNIQUE INDEX lifts_uid ON lifts(uid);"
      "CREATE TABLE bodyweight (week INTEGER PRIMARY KEY, date TEXT NOT NULL, weight REAL NOT NULL, updated TEXT);"
      "CREATE TABLE bodyfat (month INTEGER PRIMARY KEY, date TEXT NOT NULL, percent REAL NOT NULL,"
      " method TEXT NOT NULL, weight REAL, updated TEXT);"
      "CREATE TABLE tombstones (uid TEXT PRIMARY KEY, kind TEXT NOT NULL, updated TEXT NOT NULL);");
  // The values as a caller would hold them: one list of fields per row.
  struct Row {
    // Index into both sql and st below: 0 lifts, 1 bodyweight, 2 bodyfat, 3 settings, 4
    // tombstones. The numbers and the order of the statements must change together.
    int table;
    // Bound by position, so the order must be that of the column list in the matching INSERT.
    std::vector<json> values;
  };
  std::vector<Row> rows;
  for (const json& r : records) {
    const json& d = r["data"];
    const std::string kind = r["kind"];
    // Tested before the kind, because a deletion also says "lift" but its data is null and has no
    // fields to read.
    if (r["deleted"] == true) rows.push_back({4, {r["uid"], r["kind"], r["updated"]}});
    else if (kind == "lift")
      rows.push_back({0,
                      {d["date"], d["exercise"], d["weight"], d["reps"], d["kind"], d["note"], d["week"], d["day"],
                       d["set_no"], d["rpe"], d["done"], r["uid"], r["updated"]}});
    else if (kind == "bodyweight") rows.push_back({1, {d["week"], d["date"], d["weight"], r["updated"]}});
    else if (kind == "bodyfat")
      rows.push_back({2, {d["month"], d["date"], d["percent"], d["method"], d["weight"], r["updated"]}});
    else rows.push_back({3, {d["key"], d["value"], r["updated"]}});
  }
  // REPLACE removes the row that conflicts on the primary key, or for lifts on the unique uid
  // index, before inserting. A plain INSERT would fail on the repeated identities in the records.
  const char* sql[] = {
      "INSERT OR REPLACE INTO lifts (date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done, uid, "
      "updated) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      "INSERT OR REPLACE INTO bodyweight (week, date, weight, updated) VALUES (?, ?, ?, ?)",
      "INSERT OR REPLACE INTO bodyfat (month, date, percent, method, weight, updated) VALUES (?, ?, ?, ?, ?, ?)",
      "INSERT OR REPLACE INTO settings (key, value, updated) VALUES (?, ?, ?)",
      "INSERT OR REPLACE INTO tombstones (uid, kind, updated) VALUES (?, ?, ?)"};
  const double c0 = cpu_seconds();
  auto t0 = std::chrono::steady_clock::now();
  sqlite3_stmt* st[5];
  for (int k = 0; k < 5; ++k) sqlite3_prepare_v2(db, sql[k], -1, &st[k], nullptr);
  // One transaction around all rows means one commit; without it each INSERT would commit by
  // itself and the limit would measure commits.
  exec("BEGIN IMMEDIATE");
  for (const Row& row : rows) {
    sqlite3_stmt* s = st[row.table];
    for (size_t c = 0; c < row.values.size(); ++c) {
      const json& v = row.values[c];
      // SQLite numbers its parameters from 1, not 0.
      const int i = static_cast<int>(c) + 1;
      if (v.is_null()) sqlite3_bind_null(s, i);
      else if (v.is_string()) {
        const auto& t = v.get_ref<const std::string&>();
        // SQLITE_STATIC makes SQLite use the string without copying it. That holds because the
        // text belongs to rows, which is not changed here and outlives the statements.
        sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
      } else if (v.is_boolean()) sqlite3_bind_int(s, i, v.get<bool>() ? 1 : 0);
      else if (v.is_number_integer()) sqlite3_bind_int64(s, i, v.get<long long>());
      else sqlite3_bind_double(s, i, v.get<double>());
    }
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    // A statement must be reset before it can be bound again. Reset keeps the old bindings, which
    // does no harm as each row binds every parameter of its statement.
    sqlite3_reset(s);
  }
  exec("COMMIT");
  // Statements go first: sqlite3_close refuses with SQLITE_BUSY while any is still open. The
  // clocks are read after the close, so writing the log back into the file is counted.
  for (sqlite3_stmt* s : st) sqlite3_finalize(s);
  sqlite3_close(db);
  cpu = cpu_seconds() - c0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration restores into a new store, then inserts the same records plainly into a second
// file in the same directory. The counters come from clocks read here, not from the benchmark's
// own time, so the two halves can be compared.
void BM_Restore20kIntoEmptyStore(benchmark::State& state) {
  // Fetched before the loop so that building the list is not timed.
  const json& records = records_20k();
  double restore = 0, limit = 0, restore_cpu = 0, limit_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Dir dir;
    {
      Store s(dir.path / "data.db");
      state.ResumeTiming();
      const double c0 = cpu_seconds();
      auto t0 = std::chrono::steady_clock::now();
      int n = s.apply(records);
      // Closed inside the measured span, as the limit's file is: both end with
      // the log written back into the file.
      s.close();
      restore += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      restore_cpu += cpu_seconds() - c0;
      state.PauseTiming();
      // Repeated identities count too: each carries a later stamp than the one before it, so all
      // 20,000 are expected to be merged.
      if (n != 20000) state.SkipWithError("not every record was merged");
    }
    double cpu = 0;
    limit += insert_rows_plainly(dir.path / "plain.db", records, cpu);
    limit_cpu += cpu;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 20000);
  // Seconds summed over all iterations, turned into a mean in milliseconds: 0.3 s over 3
  // iterations gives 100.
  state.counters["limit_ms"] = limit / static_cast<double>(state.iterations()) * 1000;
  state.counters["restore_cpu_ms"] = restore_cpu / static_cast<double>(state.iterations()) * 1000;
  state.counters["limit_cpu_ms"] = limit_cpu / static_cast<double>(state.iterations()) * 1000;
  // A ratio of the two sums; both cover the same number of iterations, so no division by it is
  // needed.
  state.counters["ratio"] = restore / limit;
  state.counters["cpu_ratio"] = restore_cpu / limit_cpu;
  state.counters["target_ratio"] = 2;
}
BENCHMARK(BM_Restore20kIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Restore20kAgainAllSkipped(benchmark::State& state) {
  Dir dir;
  Store s(dir.path / "data.db");
  // The first restore is setup, outside the timed loop. Every later one brings the same stamps
  // again and must merge nothing.
  s.apply(records_20k());
  for (auto _ : state) {
    int n = s.apply(records_20k());
    if (n != 0) state.SkipWithError("records were merged twice");
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_Restore20kAgainAllSkipped)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Lifts40k(benchmark::State& state) {
  Dir dir;
  Store s(dir.path / "data.db");
  {
    // 40,000 sets in sessions of 30 (1,334 saves, one commit each).
    std::vector<LogEntry> session(30);
    // i runs from 0 to 1333; the last save has 40000 - 39990 = 10 sets, which the min below cuts
    // from the session.
    for (int i = 0; i * 30 < 40000; ++i) {
      for (int k = 0; k < 30; ++k) {
        LogEntry& e = session[static_cast<size_t>(k)];
        // Days stop at 28 so that every month has them; i = 13 gives 14 February.
        e.date = Date{std::chrono::year{2025}, std::chrono::month{static_cast<unsigned>(1 + i % 12)},
                      std::chrono::day{static_cast<unsigned>(1 + i % 28)}};
        e.exercise = "Lift " + std::to_string(k % 6);
        e.weight = 100 + k;
        e.reps = 5;
        // Six lifts of five sets: k = 7 is set 2 of "Lift 1", so no lift and set number occur
        // twice in a session.
        e.set_no = k / 6 + 1;
      }
      const int n = std::min(30, 40000 - i * 30);
      s.save_workout(i, 0, std::vector<LogEntry>(session.begin(), session.begin() + n));
    }
  }
  size_t count = 0;
  double listing = 0, limit = 0, listing_cpu = 0, limit_cpu = 0;
  for (auto _ : state) {
    const double c0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    auto all = s.lifts();
    auto t1 = std::chrono::steady_clock::now();
    const double c1 = cpu_seconds();
    count = all.size();
    benchmark::DoNotOptimize(all);
    state.PauseTiming();
    const double c2 = cpu_seconds();
    auto t2 = std::chrono::steady_clock::now();
    // Reads the same file while the store is still open, with the benchmark's timer paused, so its
    // time goes only into the limit.
    benchmark::DoNotOptimize(read_rows_plainly(dir.path / "data.db"));
    auto t3 = std::chrono::steady_clock::now();
    const double c3 = cpu_seconds();
    listing_cpu += c1 - c0;
    limit_cpu += c3 - c2;
    state.ResumeTiming();
    listing += std::chrono::duration<double>(t1 - t0).count();
    limit += std::chrono::duration<double>(t3 - t2).count();
  }
  // Sets lost or replaced during setup would make the listing look faster than it is, so a wrong
  // count fails the run.
  if (count != 40000) state.SkipWithError("expected 40,000 sets");
  state.counters["limit_ms"] = limit / static_cast<double>(state.iterations()) * 1000;
  state.counters["ratio"] = listing / limit;
  state.counters["cpu_ratio"] = listing_cpu / limit_cpu;
}
BENCHMARK(BM_Lifts40k)->Unit(benchmark::kMillisecond);

// Saves one session of six lifts with five sets each over and over, with the same first two
// arguments each time.
void BM_SaveWorkout30(benchmark::State& state) {
  Dir dir;
  Store s(dir.path / "data.db");
  std::vector<LogEntry> session(30);
  for (int k = 0; k < 30; ++k) {
    LogEntry& e = session[static_cast<size_t>(k)];
    e.date = Date{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{10}};
    e.exercise = "Lift " + std::to_string(k / 5);
    e.weight = 100 + k;
    e.reps = 5;
    e.set_no = k % 5 + 1;
  }
  int i = 0;
  for (auto _ : state) {
    // Cycles through 100 to 106, so two saves in a row always differ in the first set and none
    // merely repeats the one before.
    session[0].weight = 100 + (i++ % 7);
    s.save_workout(5, 1, session);
  }
}
BENCHMARK(BM_SaveWorkout30)->Unit(benchmark::kMicrosecond);

}  // namespace
