// The store's heavy paths: restoring 20,000 change records (and the same again,
// all skipped), listing 40,000 sets, and saving a 30-set session.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "plain_rows.h"
#include "vantorq/clock.h"
#include "vantorq/storage.h"

namespace {

using namespace vantorq;
using nlohmann::json;
namespace fs = std::filesystem;

struct Dir {
  fs::path path;
  Dir() {
    std::string pattern = (fs::temp_directory_path() / "vantorq-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Dir() { fs::remove_all(path); }
};

std::string stamp_at(long long us) {
  using namespace std::chrono;
  return utc_stamp(sys_days{year{2025} / 1 / 1} + microseconds(us));
}

// 20,000 change records as a year of use produces them: mostly session sets,
// some free sets, bodyweights, body-fat readings, settings and deletions.
const json& records_20k() {
  static const json all = [] {
    json out = json::array();
    long long t = 0;
    const char* exercises[] = {"Squat", "Bench Press", "Deadlift", "Overhead Press", "Box Squat", "Barbell Row"};
    for (int i = 0; out.size() < 19000; ++i) {
      const int week = i / 400 % 53, day = i / 130 % 3, set_no = i % 10 + 1;
      const std::string ex = exercises[i % 6] + std::string(" ") + std::to_string(i / 60);
      out.push_back({{"uid", set_uid(week, day, ex, set_no)}, {"kind", "lift"}, {"updated", stamp_at(++t)},
                     {"deleted", false},
                     {"data", {{"date", "2025-03-10"}, {"exercise", ex}, {"weight", 100 + i % 150 * 2.5},
                               {"reps", 1 + i % 8}, {"kind", "training"}, {"note", ""}, {"week", week}, {"day", day},
                               {"set_no", set_no}, {"rpe", nullptr}, {"done", true}}}});
    }
    for (int i = 0; i < 500; ++i)
      out.push_back({{"uid", random_uid()}, {"kind", "lift"}, {"updated", stamp_at(++t)}, {"deleted", false},
                     {"data", {{"date", "2025-04-01"}, {"exercise", "Curl"}, {"weight", 30}, {"reps", 12},
                               {"kind", "training"}, {"note", "free"}, {"week", nullptr}, {"day", nullptr},
                               {"set_no", nullptr}, {"rpe", 8.5}, {"done", true}}}});
    for (int w = 0; w <= 52; ++w)
      out.push_back({{"uid", "bw:" + std::to_string(w)}, {"kind", "bodyweight"}, {"updated", stamp_at(++t)},
                     {"deleted", false}, {"data", {{"week", w}, {"date", "2025-01-06"}, {"weight", 180 + w * 0.1}}}});
    for (int m = 1; m <= 13; ++m)
      out.push_back({{"uid", "bf:" + std::to_string(m)}, {"kind", "bodyfat"}, {"updated", stamp_at(++t)},
                     {"deleted", false},
                     {"data", {{"month", m}, {"date", "2025-02-01"}, {"percent", 15.0}, {"method", "InBody"},
                               {"weight", nullptr}}}});
    for (auto key : SYNCED_SETTINGS)
      out.push_back({{"uid", "setting:" + std::string(key)}, {"kind", "setting"}, {"updated", stamp_at(++t)},
                     {"deleted", false}, {"data", {{"key", key}, {"value", "x"}}}});
    for (int i = 0; out.size() < 20000; ++i)
      out.push_back({{"uid", "set:52:2:Gone " + std::to_string(i) + ":1"}, {"kind", "lift"},
                     {"updated", stamp_at(++t)}, {"deleted", true}, {"data", nullptr}});
    return out;
  }();
  return all;
}

void BM_Restore20kIntoEmptyStore(benchmark::State& state) {
  const json& records = records_20k();
  for (auto _ : state) {
    state.PauseTiming();
    Dir dir;
    {
      Store s(dir.path / "data.db");
      state.ResumeTiming();
      int n = s.apply(records);
      state.PauseTiming();
      if (n != 20000) state.SkipWithError("not every record was merged");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_Restore20kIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Restore20kAgainAllSkipped(benchmark::State& state) {
  Dir dir;
  Store s(dir.path / "data.db");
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
    for (int i = 0; i * 30 < 40000; ++i) {
      for (int k = 0; k < 30; ++k) {
        LogEntry& e = session[static_cast<size_t>(k)];
        e.date = Date{std::chrono::year{2025}, std::chrono::month{static_cast<unsigned>(1 + i % 12)},
                      std::chrono::day{static_cast<unsigned>(1 + i % 28)}};
        e.exercise = "Lift " + std::to_string(k % 6);
        e.weight = 100 + k;
        e.reps = 5;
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
    benchmark::DoNotOptimize(read_rows_plainly(dir.path / "data.db"));
    auto t3 = std::chrono::steady_clock::now();
    const double c3 = cpu_seconds();
    listing_cpu += c1 - c0;
    limit_cpu += c3 - c2;
    state.ResumeTiming();
    listing += std::chrono::duration<double>(t1 - t0).count();
    limit += std::chrono::duration<double>(t3 - t2).count();
  }
  if (count != 40000) state.SkipWithError("expected 40,000 sets");
  state.counters["limit_ms"] = limit / static_cast<double>(state.iterations()) * 1000;
  state.counters["ratio"] = listing / limit;
  state.counters["cpu_ratio"] = listing_cpu / limit_cpu;
}
BENCHMARK(BM_Lifts40k)->Unit(benchmark::kMillisecond);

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
    session[0].weight = 100 + (i++ % 7);
    s.save_workout(5, 1, session);
  }
}
BENCHMARK(BM_SaveWorkout30)->Unit(benchmark::kMicrosecond);

}  // namespace
