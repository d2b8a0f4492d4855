// Showing and saving one session over a store of 40,000 logged sets.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "vantorq/exercises.h"
#include "vantorq/storage.h"
#include "vantorq/workout.h"

using namespace vantorq;

namespace {

// Times two operations on one session: building its model from the store, and saving that model
// after mark_all_done. Both benchmarks share one lazily built fixture, whose constructor fills a
// temporary database and whose destructor removes it. The random generator has a fixed seed, so
// repeated runs of the same build work on the same data.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<Store> store;
  Settings cfg;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorq-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    store = std::make_unique<Store>(dir / "data.db");
    cfg.start = Date{std::chrono::year{2025}, std::chrono::month{1}, std::chrono::day{6}};
    std::mt19937 rng(7);
    const auto& cat = CATALOG();
    std::uniform_int_distribution<std::size_t> pick(0, cat.size() - 1);
    std::uniform_int_distribution<int> reps(1, 12);
    std::uniform_real_distribution<double> weight(20, 300);
    for (int i = 0; i < 40000; ++i) {
      LogEntry e;
      // One hundred sets a day: i = 0 falls 200 days before the start, i = 20000 on it and i =
      // 39999 199 days after.
      e.date = add_days(cfg.start, i / 100 - 200);
      e.exercise = cat[pick(rng)].name;
      e.weight = weight(rng);
      e.reps = reps(rng);
      store->add_lift(e);
    }
  }
  ~Fixture() {
    // The store goes first, so that its database is closed before the directory is deleted.
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_WorkoutModel(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(workout_model(*f.store, 1, 2, f.cfg));
}
BENCHMARK(BM_WorkoutModel)->Unit(benchmark::kMillisecond);

void BM_SaveWorkout(benchmark::State& state) {
  Fixture& f = fixture();
  // Built outside the loop, so only the saving is timed.
  auto blocks = workout_model(*f.store, 1, 2, f.cfg);
  mark_all_done(blocks);
  for (auto _ : state) benchmark::DoNotOptimize(save_workout(*f.store, 1, 2, blocks, f.cfg));
}
BENCHMARK(BM_SaveWorkout)->Unit(benchmark::kMillisecond);

}  // namespace
