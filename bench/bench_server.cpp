// vantorq-server as a self-hoster runs it: real server processes on
// 127.0.0.1 over HTTP, on each storage backend: an SQLite file, and a
// PostgreSQL database in a throwaway cluster with fsync on (a 200 means
// durable on both).
//
// BM_FirstYearPushAndPull: a device backs up a 20,000-record year (10 requests
// of 2000, each answered with everything above since = 0, as the client
// does), then a second device pulls the whole account. Target: under 2 s.
//
// BM_ConcurrentDevices: 50 devices, each its own account, each making 20
// syncs of 10 new records, against one server process or two on the same
// database (devices split between them, as behind a load balancer). Reports requests/s, p50 and p99 latency, errors
// and the server's resident memory, and the CPU time of the server processes,
// of the devices' own threads and of the PostgreSQL cluster's processes. Targets: p99 under 100 ms, no errors,
// under 100 MB resident.
//
// BM_DevicesUnderAttack: the same 50 devices while attackers hold idle and
// trickling connections and send 16 MiB bodies of nested brackets (see there).
//
// Memory is judged on the peak (VmHWM), and devices keep their connection
// alive between syncs as the real client does.
//
// Run: VANTORQ_SERVER=build/src/server/vantorq-server build/bench/bench_server

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "proc_cpu.h"
#include "server/pg_cluster.h"
#include "server/raw_peer.h"
#include "server/records.h"
#include "server/server_process.h"

using namespace vantorq::testing;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

std::string token_of(Http& http, const std::string& email) {
  Reply r = http.post("/api/register", json{{"email", email}, {"password", "correct horse"}});
  if (r.status != 200) throw std::runtime_error("register failed: " + r.text);
  return r.body["token"];
}

// Starts a new peak for VmHWM: signing up hashes each password with 64 MiB,
// which would otherwise be the peak of every row that registers devices.
void reset_peak_memory(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// A device's connection to the server, kept alive between its syncs as the
// real client keeps it.
class KeptConnection {
 public:
  explicit KeptConnection(const std::string& base) : client_(base) {
    client_.set_keep_alive(true);
    client_.set_read_timeout(60, 0);
  }
  // The status (0: no answer) and the parsed body.
  std::pair<int, json> post(const std::string& path, const std::string& body, const std::string& token) {
    httplib::Headers headers{{"Authorization", "Bearer " + token}};
    auto r = client_.Post(path.c_str(), headers, body, "application/json");
    if (!r) return {0, json()};
    return {r->status, json::parse(r->body, nullptr, false)};
  }

 private:
  httplib::Client client_;
};

// One device of the 50-device rows: once `go` is set, DEVICE_SYNCS syncs of DEVICE_CHANGES
// new sets each over a kept connection; a failed sync counts in `errors`, and
// the latencies join `latencies` at the end.
constexpr int DEVICE_SYNCS = 20, DEVICE_CHANGES = 10;
void sync_as_device(const std::string& base, const std::string& token, const std::atomic<bool>& go,
                    std::atomic<int>& errors, std::mutex& mu, std::vector<double>& latencies) {
  KeptConnection http(base);
  std::vector<double> mine;
  long long since = 0;
  int n = 0;
  while (!go) std::this_thread::yield();
  for (int s = 0; s < DEVICE_SYNCS; ++s) {
    json changes = json::array();
    for (int c = 0; c < DEVICE_CHANGES; ++c, ++n) changes.push_back(lift_record(n + 1, stamp(n + 1)));
    const auto t0 = Clock::now();
    const auto [status, body] = http.post("/api/sync", sync_body(changes, since).dump(), token);
    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (status != 200 || !body.is_object() || body["changes"].size() != DEVICE_CHANGES) {
      if (errors == 0) std::fprintf(stderr, "a failed sync: %d %s\n", status, body.dump().substr(0, 300).c_str());
      ++errors;
      continue;
    }
    since = body["seq"];
  }
  std::lock_guard lock(mu);
  latencies.insert(latencies.end(), mine.begin(), mine.end());
}

PgCluster& cluster() {
  static PgCluster durable(true);
  return durable;
}

// A fresh database of backend 0 (SQLite) or 1 (PostgreSQL).
std::string fresh_db(int backend, const TempDir& dir) {
  if (backend == 0) return (dir / "bench.db").string();
  return cluster().fresh_database();
}

const char* const BACKEND_NAMES[] = {"sqlite", "postgresql"};

json year_chunk(int chunk) {
  json records = json::array();
  for (int i = 0; i < 2000; ++i) {
    const int n = chunk * 2000 + i + 1;
    records.push_back(lift_record(n, stamp(n), 100 + n % 200));
  }
  return records;
}

void BM_FirstYearPushAndPull(benchmark::State& state) {
  TempDir dir;
  state.SetLabel(BACKEND_NAMES[state.range(0)]);
  ServerProcess server(fresh_db(static_cast<int>(state.range(0)), dir), {"--rate-limit", "100000"});
  Http http(server.base());
  std::vector<std::string> bodies;
  for (int c = 0; c < 10; ++c) bodies.push_back(sync_body(year_chunk(c)).dump());
  int account = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string email = "year" + std::to_string(++account) + "@example.com";
    const std::string a = token_of(http, email);
    state.ResumeTiming();
    const double cpu_before = process_cpu_seconds(server.pid());
    const auto start = Clock::now();
    for (const auto& body : bodies)
      if (http.post("/api/sync", body, a).status != 200) state.SkipWithError("push failed");
    const double push = std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    const std::string b = Http(server.base())
                              .post("/api/login", json{{"email", email}, {"password", "correct horse"}})
                              .body.value("token", "");
    state.ResumeTiming();
    const auto pull_start = Clock::now();
    Reply all = http.post("/api/sync", sync_body(json::array()), b);
    const double pull = std::chrono::duration<double>(Clock::now() - pull_start).count();
    if (all.status != 200 || all.body["changes"].size() != 20000) state.SkipWithError("pull incomplete");
    state.counters["push_s"] = push;
    state.counters["pull_s"] = pull;
    state.counters["total_s"] = push + pull;
    state.counters["server_cpu_s"] = process_cpu_seconds(server.pid()) - cpu_before;
    state.counters["target_s"] = 2.0;
    state.counters["within_target"] = push + pull < 2.0 ? 1 : 0;
  }
  // The peak is what the machine must have; the resident size after it depends on when memory was trimmed.
  const ProcessMemory memory = process_memory(server.pid());
  state.counters["server_rss_mb"] = memory.rss_mb;
  state.counters["server_peak_rss_mb"] = memory.peak_mb;
}
BENCHMARK(BM_FirstYearPushAndPull)->ArgName("backend")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ConcurrentDevices(benchmark::State& state) {
  constexpr int DEVICES = 50;
  TempDir dir;
  const int processes = static_cast<int>(state.range(1));
  state.SetLabel(std::string(BACKEND_NAMES[state.range(0)]) + ", " + std::to_string(processes) + " process" +
                 (processes > 1 ? "es" : ""));
  const std::string db = fresh_db(static_cast<int>(state.range(0)), dir);
  std::vector<std::unique_ptr<ServerProcess>> servers;
  for (int p = 0; p < processes; ++p)
    servers.push_back(std::make_unique<ServerProcess>(db, std::vector<std::string>{"--rate-limit", "100000"}));
  std::vector<std::string> tokens;
  {
    Http http(servers[0]->base());
    for (int d = 0; d < DEVICES; ++d) tokens.push_back(token_of(http, "device" + std::to_string(d) + "@example.com"));
  }
  for (const auto& s : servers) reset_peak_memory(s->pid());
  for (auto _ : state) {
    std::vector<double> latencies;
    std::mutex mu;
    std::atomic<int> errors{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> devices;
    for (int d = 0; d < DEVICES; ++d) {
      devices.emplace_back(
          [&, d] { sync_as_device(servers[d % processes]->base(), tokens[d], go, errors, mu, latencies); });
    }
    auto server_cpu = [&] {
      double total = 0;
      for (const auto& s : servers) total += process_cpu_seconds(s->pid());
      return total;
    };
    const bool postgres = state.range(0) == 1;
    const double cpu_before = server_cpu(), client_before = process_cpu_seconds(getpid());
    const auto db_before = postgres ? database_cpu(cluster().port()) : std::map<pid_t, double>{};
    const auto start = Clock::now();
    go = true;
    for (auto& t : devices) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (postgres) state.counters["database_cpu_s"] = cpu_since(db_before, database_cpu(cluster().port()));
    state.counters["client_cpu_s"] = process_cpu_seconds(getpid()) - client_before;
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) { return latencies[static_cast<std::size_t>(p * (latencies.size() - 1))]; };
    double rss = 0, peak = 0;  // of the largest process
    for (const auto& s : servers) {
      const ProcessMemory m = process_memory(s->pid());
      rss = std::max(rss, m.rss_mb);
      peak = std::max(peak, m.peak_mb);
    }
    state.SetIterationTime(seconds);
    state.counters["server_cpu_s"] = server_cpu() - cpu_before;
    state.counters["requests_per_s"] = latencies.size() / seconds;
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["p99_target_ms"] = 100;
    state.counters["errors"] = errors.load();
    state.counters["server_rss_mb"] = rss;
    state.counters["server_peak_rss_mb"] = peak;
    state.counters["rss_target_mb"] = 100;
    state.counters["within_target"] = pct(0.99) < 100 && errors == 0 && peak < 100 ? 1 : 0;
  }
}
BENCHMARK(BM_ConcurrentDevices)
    ->ArgNames({"backend", "processes"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// 50 devices syncing as in BM_ConcurrentDevices while attackers hold 300 idle
// connections and 50 that send a request head one byte a second (each
// reopened whenever the server closes it, from 15 other loopback addresses),
// and 8 requests of 16 MiB of nested brackets arrive without a sign-in. The
// server runs with its default limits. Targets: no device errors, p99 under
// 250 ms, the server's peak resident memory under 150 MB.
void BM_DevicesUnderAttack(benchmark::State& state) {
  constexpr int DEVICES = 50, IDLE = 300, TRICKLING = 50, DEEP = 8;
  signal(SIGPIPE, SIG_IGN);  // a body the server cuts off unread is a failed write, not the end of the program
  TempDir dir;
  state.SetLabel(BACKEND_NAMES[state.range(0)]);
  ServerProcess server(fresh_db(static_cast<int>(state.range(0)), dir), {"--rate-limit", "100000", "--quiet"});
  std::vector<std::string> tokens;
  {
    Http http(server.base());
    for (int d = 0; d < DEVICES; ++d) tokens.push_back(token_of(http, "device" + std::to_string(d) + "@example.com"));
  }
  // Attackers: 10 addresses of 30 idle connections, 5 of 10 trickling ones.
  auto address = [](int n) { return "127.0.1." + std::to_string(n); };
  std::vector<std::unique_ptr<RawPeer>> idle(IDLE), trickling(TRICKLING);
  std::atomic<int> reopened{0};
  auto open = [&](std::unique_ptr<RawPeer>& peer, int from, bool trickle) {
    peer = std::make_unique<RawPeer>(server.port(), address(from).c_str());
    if (trickle) peer->send("POST /api/login HTTP/1.1\r\nHost: x\r\nX-Pad: ");
  };
  for (int i = 0; i < IDLE; ++i) open(idle[i], 1 + i % 10, false);
  for (int i = 0; i < TRICKLING; ++i) open(trickling[i], 11 + i % 5, true);
  std::atomic<bool> attacking{true};
  std::thread attacker([&] {
    for (int tick = 0; attacking && tick < 6000; ++tick) {  // at most ten minutes
      for (int i = 0; i < IDLE; ++i)
        if (idle[i]->closed()) open(idle[i], 1 + i % 10, false), ++reopened;
      for (int i = 0; i < TRICKLING; ++i)
        if ((tick % 10 == 0 && !trickling[i]->send("a")) || trickling[i]->closed())
          open(trickling[i], 11 + i % 5, true), ++reopened;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // every attacker connected
  reset_peak_memory(server.pid());

  for (auto _ : state) {
    std::vector<double> latencies;
    std::mutex mu;
    std::atomic<int> errors{0}, deep_refused{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    const std::string deep(16 << 20, '[');
    for (int i = 0; i < DEEP; ++i) {
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * i));
        const int status = Http(server.base()).post(i % 2 ? "/api/sync" : "/api/login", deep).status;
        if (status == 0 || status == 401 || status == 413) ++deep_refused;  // 0: cut off unread
      });
    }
    for (int d = 0; d < DEVICES; ++d) {
      threads.emplace_back([&, d] { sync_as_device(server.base(), tokens[d], go, errors, mu, latencies); });
    }
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int held = 0;
    for (auto& p : idle) held += !p->closed();
    for (auto& p : trickling) held += !p->closed();
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) { return latencies[static_cast<std::size_t>(p * (latencies.size() - 1))]; };
    const ProcessMemory memory = process_memory(server.pid());
    state.SetIterationTime(seconds);
    state.counters["requests_per_s"] = latencies.size() / seconds;
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["p99_target_ms"] = 250;
    state.counters["p99_of_target"] = pct(0.99) / 250;
    state.counters["errors"] = errors.load();
    state.counters["deep_refused"] = deep_refused.load();
    state.counters["attackers_held"] = held;
    state.counters["attackers_reopened"] = reopened.load();
    state.counters["server_peak_rss_mb"] = memory.peak_mb;
    state.counters["rss_target_mb"] = 150;
    state.counters["peak_of_target"] = memory.peak_mb / 150;
    state.counters["within_target"] = pct(0.99) < 250 && errors == 0 && memory.peak_mb < 150 ? 1 : 0;
  }
  attacking = false;
  attacker.join();
}
BENCHMARK(BM_DevicesUnderAttack)
    ->ArgName("backend")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
