// Export of a 30-week year from a store, as `vantorq-cli export` does it, against
// its limit measured in the same run: the exporter's own compressor at its own
// level (libdeflate, excel::PART_LEVEL) over the same parts, each part in one
// call as the exporter does it. The "ratio" counter is export time / limit time.
// The exporter compresses on a second thread while it writes the next part, so
// its wall time can hide part of its work: "cpu_ratio" compares the CPU time
// of the whole process (every thread) of the export with that of the limit.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "vantorq/excel/book.h"
#include "vantorq/excel/input.h"
#include "vantorq/excel/zip_archive.h"
#include "vantorq/program.h"
#include "vantorq/storage.h"

namespace fs = std::filesystem;
using namespace vantorq;

namespace {

fs::path temp_folder() {
  fs::path p = fs::temp_directory_path() / ("vantorq-bench-export-" + std::to_string(::getpid()));
  fs::remove_all(p);  // a folder a killed run left under the same process id holds an older store
  fs::create_directories(p);
  return p;
}

// Weeks 0 to 29 trained as planned: every prescribed set saved done.
void fill_30_weeks(Store& store) {
  store.set("start", "2025-01-06");
  store.set("units", "lb");
  store.set("bodyweight_start", "200");
  const Date start = *parse_date("2025-01-06");
  for (const Session& s : build_program()) {
    if (s.week > 29) break;
    std::vector<LogEntry> sets;
    for (const Prescription& p : s.exercises) {
      for (int k = 1; k <= p.sets; ++k) {
        LogEntry e;
        e.date = s.date(start);
        e.exercise = p.exercise;
        e.weight = 100 + (k * 7 + s.week) % 40 * 2.5;
        e.reps = 3 + k % 5;
        e.week = s.week;
        e.day = s.day_index;
        e.set_no = k;
        e.kind = p.kind == "test" ? "test" : "training";
        sets.push_back(e);
      }
    }
    store.save_workout(s.week, s.day_index, sets);
  }
  for (int w = 0; w < 30; ++w) store.set_bodyweight({w, add_days(start, w * 7), 200 + w * 0.5});
  for (int m = 1; m <= 7; ++m) store.set_bodyfat({m, add_days(start, (m - 1) * 28), 18.0 - m * 0.2, "InBody", 200.0});
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Every part of the workbook, uncompressed.
std::vector<std::string> unzipped_parts(const fs::path& file) {
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!za) throw std::runtime_error("cannot open the workbook");
  std::vector<std::string> parts;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (st.size) zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    parts.push_back(std::move(data));
  }
  zip_close(za);
  return parts;
}

// Raw deflate of every part, each in one call, by the exporter's compressor at
// the exporter's level; the compressor is made once, as the exporter makes one
// per workbook.
std::size_t deflate_all(const std::vector<std::string>& parts) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(excel::PART_LEVEL);
  if (!c) throw std::runtime_error("libdeflate_alloc_compressor failed");
  std::size_t total = 0;
  std::string out;
  for (const std::string& p : parts) {
    out.resize(libdeflate_deflate_compress_bound(c, p.size()));
    total += libdeflate_deflate_compress(c, p.data(), p.size(), out.data(), out.size());
  }
  libdeflate_free_compressor(c);
  return total;
}

void BM_Export30Weeks(benchmark::State& state) {
  const fs::path dir = temp_folder();
  const fs::path db = dir / "data.db";
  {
    Store store(db);
    fill_30_weeks(store);
  }
  const fs::path out = dir / "Vantorq.xlsx";
  double export_s = 0, limit_s = 0, export_cpu = 0, limit_cpu = 0;
  std::size_t deflated = 0;
  for (auto _ : state) {
    const double c0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    {
      Store store(db);
      excel::build_workbook(out, excel::export_data(excel::intake_from_settings(store), store));
    }
    auto t1 = std::chrono::steady_clock::now();
    const double c1 = cpu_seconds();
    state.PauseTiming();
    const std::vector<std::string> parts = unzipped_parts(out);
    // Once untimed first, so that the timed run finds the compressor's memory
    // already mapped: the limit is the compressor's work alone, the same
    // whatever the export before it left in the heap.
    deflate_all(parts);
    const double c2 = cpu_seconds();
    auto t2 = std::chrono::steady_clock::now();
    deflated = deflate_all(parts);
    auto t3 = std::chrono::steady_clock::now();
    const double c3 = cpu_seconds();
    state.ResumeTiming();
    export_s += std::chrono::duration<double>(t1 - t0).count();
    limit_s += std::chrono::duration<double>(t3 - t2).count();
    export_cpu += c1 - c0;
    limit_cpu += c3 - c2;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["export_ms"] = export_s / n * 1000;
  state.counters["limit_ms"] = limit_s / n * 1000;
  state.counters["ratio"] = export_s / limit_s;
  // The same on the CPU time of every thread, steadier on a busy machine.
  state.counters["cpu_ratio"] = export_cpu / limit_cpu;
  state.counters["export_cpu_ms"] = export_cpu / n * 1000;
  state.counters["limit_cpu_ms"] = limit_cpu / n * 1000;
  state.counters["target_ratio"] = 1.3;
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
  state.counters["deflated_bytes"] = static_cast<double>(deflated);
  // BENCH_KEEP=<file> keeps the last workbook, to compare one build's output with another's.
  if (const char* keep = std::getenv("BENCH_KEEP")) fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
  fs::remove_all(dir);
}
BENCHMARK(BM_Export30Weeks)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
