// Importing a 100,000-row and a 1,000,000-row Strong export as the lifter
// does it: a whole `vantorq-cli import` process into a fresh store, timed from
// start to exit, with the child's peak memory, beside libcsv alone splitting
// the same file. And writing 40,000 logged sets as CSV. Each result carries
// its limit and whether it was met in this run.

#include <benchmark/benchmark.h>
#include <csv.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vantorq/import/export_csv.h"

namespace {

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

// Strong workouts, `rows` rows (100,000 is ten years), a few rest timers and cardio rows among them.
void write_strong_file(const fs::path& p, int rows) {
  std::ofstream out(p, std::ios::binary);
  out << "Date,Workout Name,Duration,Exercise Name,Set Order,Weight,Reps,Distance,Seconds,Notes,Workout Notes,RPE\n";
  const char* names[] = {"Squat (Barbell)",          "Bench Press (Barbell)", "Deadlift (Barbell)",
                         "Overhead Press (Barbell)", "Front Squat (Barbell)", "Bent Over Row (Barbell)",
                         "Lat Pulldown (Cable)",     "Zercher Squat"};
  int day = 0;
  for (int row = 0; row < rows; ++day) {
    const int y = 2016 + day / 336, m = 1 + day / 28 % 12, d = 1 + day % 28;
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %d:%02d:00 %s", y, m, d, 1 + day % 12, day % 60,
                  day % 2 ? "PM" : "AM");
    for (int ex = 0; ex < 4 && row < rows; ++ex) {
      const char* name = names[(day + ex) % 8];
      for (int set = 1; set <= 5 && row < rows; ++set, ++row) {
        if (row % 97 == 0) {
          out << date << ",\"Workout, " << day << "\",1h 3m," << name << ",Rest Timer,0,0,0,120,,,\n";
          continue;
        }
        out << date << ",\"Workout, " << day << "\",1h 3m," << name << "," << set << "," << 95 + (row % 60) * 2.5 << ","
            << 1 + row % 10 << ",0,0," << (set == 1 ? "felt good\\nfast" : "") << ",," << (set % 3 ? "" : "8") << "\n";
      }
    }
  }
}

// The reference: the same file only split into fields by libcsv itself, read
// in the same pieces, in this process (no store, no sets kept).
double libcsv_parse_seconds(const fs::path& file) {
  const auto t0 = std::chrono::steady_clock::now();
  csv_parser parser;
  csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
  std::size_t fields = 0;
  auto on_field = [](void*, std::size_t, void* n) { ++*static_cast<std::size_t*>(n); };
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    csv_parse(&parser, buffer.data(), static_cast<std::size_t>(in.gcount()), on_field, nullptr, &fields);
  csv_fini(&parser, on_field, nullptr, &fields);
  csv_free(&parser);
  benchmark::DoNotOptimize(fields);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A whole `vantorq-cli import` of a `rows`-row Strong file into a fresh
// store, timed from start to exit, with the child's peak memory; the limits
// are this machine's targets (100,000 rows: 1.5 s and 150 MB; 1,000,000:
// 10 s and 400 MB).
void BM_ImportStrong(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const double limit_s = rows > 100000 ? 10 : 1.5, limit_mb = rows > 100000 ? 400 : 150;
  Dir dir;
  const fs::path file = dir.path / "strong.csv";
  write_strong_file(file, rows);
  double worst_s = 0, peak_mb = 0, worst_cpu_s = 0, reference_s = 1e9;
  int round = 0;
  for (auto _ : state) {
    const std::string db = (dir.path / ("data" + std::to_string(round++) + ".db")).string();
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(VANTORQ_CLI_PATH, "vantorq-cli", "--db", db.c_str(), "import", file.c_str(), "--units", "lb",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("vantorq-cli import failed");
    worst_s = std::max(worst_s, s);
    peak_mb = std::max(peak_mb, usage.ru_maxrss / 1024.0);
    // CPU time of the child (user + system): what the process costs when the machine is shared.
    worst_cpu_s = std::max(worst_cpu_s, usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                                            usage.ru_stime.tv_usec / 1e6);
    fs::remove(db);
    reference_s = std::min(reference_s, libcsv_parse_seconds(file));
  }
  state.counters["rows"] = rows;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
  state.counters["worst_s"] = worst_s;
  state.counters["worst_cpu_s"] = worst_cpu_s;
  state.counters["limit_s"] = limit_s;
  state.counters["peak_MB"] = peak_mb;
  state.counters["limit_MB"] = limit_mb;
  state.counters["within_limits"] = worst_s < limit_s && peak_mb < limit_mb;
  state.counters["libcsv_only_s"] = reference_s;
  state.counters["x_libcsv_only"] = worst_s / reference_s;
}
BENCHMARK(BM_ImportStrong)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportStrong)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportCsv40k(benchmark::State& state) {
  Dir dir;
  std::vector<vantorq::LogEntry> sets;
  const char* names[] = {"Squat", "Bench Press", "Deadlift", "Overhead Press", "Box Squat", "Barbell Row"};
  for (int i = 0; i < 40000; ++i) {
    vantorq::LogEntry e;
    e.date = std::chrono::sys_days{std::chrono::year{2020} / 1 / 1} + std::chrono::days{i / 20};
    e.exercise = names[i % 6];
    e.weight = 100 + i % 150 * 2.5;
    e.reps = 1 + i % 8;
    if (i % 3 == 0) {
      e.week = i / 400 % 53;
      e.day = i / 130 % 3;
      e.set_no = i % 10 + 1;
    }
    if (i % 7 == 0) e.note = "moved fast, \"easy\"";
    sets.push_back(e);
  }
  double worst_s = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    vantorq::import::write_csv(dir.path / "log.csv", sets, "lb", vantorq::import::CsvFormat::vantorq);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    worst_s = std::max(worst_s, s);
  }
  state.counters["worst_s"] = worst_s;
  state.counters["limit_s"] = 0.3;
  state.counters["within_limit"] = worst_s < 0.3;
}
BENCHMARK(BM_ExportCsv40k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
