// Client-side cost of a sync push (reading the change feed, cutting chunks of
// 2000, writing each request body) with an in-process transport, so the
// figure excludes the network; and the cost of comparing release versions.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "vantorq/net/sync.h"
#include "vantorq/net/updates.h"
#include "vantorq/storage.h"

using namespace vantorq;

namespace {

std::filesystem::path fresh_path() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("vantorq-bench-net-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir / "data.db";
}

void BM_SyncPush(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto path = fresh_path();
  {
    Store store(path);
    std::vector<LogEntry> entries;
    for (int i = 1; i <= n; ++i) {
      LogEntry e;
      e.date = *parse_date("2025-01-20");
      e.exercise = "Squat";
      e.weight = 100 + i % 50;
      e.reps = 5;
      e.set_no = i;
      entries.push_back(e);
    }
    store.save_workout(1, 0, entries);
    store.set("cloud_url", "https://cloud.example.com");
    store.set("cloud_token", "token");
    std::size_t bytes = 0;
    Transport transport = [&bytes](const std::string&, const std::string&, const std::optional<CloudBody>& body,
                                   const std::optional<std::string>&) {
      bytes += body ? body->dump().size() : 0;  // what the real transport sends
      return CloudAnswer{200, {{"changes", nlohmann::json::array()}, {"seq", 1}}};
    };
    Cloud cloud(store, transport);
    for (auto _ : state) {
      store.set("cloud_pushed", "");
      SyncResult r = cloud.sync();
      benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["body_bytes_per_sync"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  }
  std::filesystem::remove_all(path.parent_path());
}
BENCHMARK(BM_SyncPush)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_VersionOrder(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(updates::is_newer("v2.10.0-beta", "2.9.13"));
}
BENCHMARK(BM_VersionOrder);

}  // namespace
