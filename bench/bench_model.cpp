// The metrics one refresh needs: best estimate, rep maxes and training max of
// every catalogue exercise for one cycle, over 40,000 logged sets.
#include <benchmark/benchmark.h>

#include <random>

#include "vantorq/exercises.h"
#include "vantorq/program.h"
#include "vantorq/tracking.h"

using namespace vantorq;

namespace {

std::vector<LogEntry> make_log(std::size_t n) {
  std::mt19937 rng(42);
  const auto& cat = CATALOG();
  std::uniform_int_distribution<std::size_t> pick(0, cat.size() - 1);
  std::uniform_int_distribution<int> reps(1, 12);
  std::uniform_real_distribution<double> weight(20, 300);
  Date start{std::chrono::year{2024}, std::chrono::month{1}, std::chrono::day{1}};
  std::vector<LogEntry> log;
  log.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    LogEntry e;
    e.date = add_days(start, static_cast<int>(i / 40));  // ordered by date, as the store hands them over
    e.exercise = cat[pick(rng)].name;
    e.weight = weight(rng);
    e.reps = reps(rng);
    e.done = i % 17 != 0;
    e.id = static_cast<long long>(i + 1);
    log.push_back(std::move(e));
  }
  return log;
}

// Every catalogue exercise's metrics, asked of a whole log or of its index.
template <typename Source>
void refresh_metrics(const Source& source, Date cycle_start_date) {
  for (const Exercise& e : CATALOG()) {
    benchmark::DoNotOptimize(best_e1rm(source, e.name));
    benchmark::DoNotOptimize(rep_maxes(source, e.name));
    benchmark::DoNotOptimize(training_max(source, e.name, cycle_start_date));
  }
}

Date second_cycle() {
  return cycle_start(Date{std::chrono::year{2024}, std::chrono::month{6}, std::chrono::day{3}}, 2);
}

void BM_RefreshMetrics(benchmark::State& state) {
  auto log = make_log(static_cast<std::size_t>(state.range(0)));
  const Date cs = second_cycle();
  for (auto _ : state) refresh_metrics(LiftIndex(log), cs);  // one index per refresh, as the tabs build it
}
BENCHMARK(BM_RefreshMetrics)->Arg(40000)->Unit(benchmark::kMillisecond);

// The same metrics scanning the whole log once per exercise and metric.
void BM_RefreshMetricsUnindexed(benchmark::State& state) {
  auto log = make_log(static_cast<std::size_t>(state.range(0)));
  const Date cs = second_cycle();
  for (auto _ : state) refresh_metrics(log, cs);
}
BENCHMARK(BM_RefreshMetricsUnindexed)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_BuildProgram(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_program());
}
BENCHMARK(BM_BuildProgram)->Unit(benchmark::kMicrosecond);

}  // namespace
