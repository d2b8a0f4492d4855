// Export of a full year with 1,000 log entries (target: under 1.5 s); the
// file size is reported as the "bytes" counter.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "vantorq/excel/book.h"

using namespace vantorq;
using namespace vantorq::excel;
using namespace std::chrono;

namespace {

// Every value is computed from loop indexes, with no clock or random source, so each run exports
// the same data.
WorkbookData full_year() {
  WorkbookData d;
  d.units = std::optional<std::string>("lb");
  d.increment = std::optional<double>(5);
  d.start = std::optional<Date>(Date{year{2027} / January / 4});
  d.height = std::optional<double>(70);
  d.bodyweight_start = std::optional<double>(200);
  d.bodyfat_start = std::optional<double>(18);
  for (const char* ex : {"Squat", "Bench Press", "Deadlift", "Overhead Press"}) d.baseline.push_back({ex, 200, 5});
  const char* lifts[] = {"Squat", "Bench Press", "Deadlift", "Overhead Press", "Box Squat", "Barbell Row"};
  for (int i = 0; i < 1000; ++i) {
    const double reps = 1 + i % 8;
    // Three entries share a date: i = 0 to 2 fall on January 4 and i = 999 falls 333 days later.
    // Since lifts repeat every six entries, dates alternate between the first three and the last
    // three. A note goes on every tenth entry.
    d.log.push_back({add_days(Date{year{2027} / January / 4}, i / 3), lifts[i % 6], 100.0 + i % 50, reps,
                     i % 10 ? "" : "felt good"});
  }
  for (int w = 0; w <= 52; ++w) d.bodyweight[w] = 200 + w * 0.25;
  // Readings are 28 days apart, so m = 13 lands on day 336 with 16.7.
  for (int m = 1; m <= 13; ++m)
    d.bodyfat[m] = {add_days(Date{year{2027} / January / 4}, (m - 1) * 28), 18.0 - m * 0.1, "InBody", 200 + m};
  return d;
}

void BM_ExportFullYear(benchmark::State& state) {
  // Built before the loop so that only build_workbook is timed.
  const WorkbookData data = full_year();
  const auto dir = std::filesystem::temp_directory_path() / ("vantorq-bench-" + std::to_string(::getpid()));
  const auto path = dir / "Vantorq.xlsx";
  for (auto _ : state) build_workbook(path, data);
  // Read before remove_all deletes the folder; it measures the last iteration's file, as all share
  // one path.
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ExportFullYear)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
