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
// Run: VANTORQ_SERVER=build/src/server/vantorq-server build/bench/bench_server

#include <benchmark/benchmark.h>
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

#include "server/pg_cluster.h"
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

// Resident and peak resident memory of a process, in MB.
std::pair<double, double> memory_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  double rss = 0, peak = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) / 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024.0;
  }
  return {rss, peak};
}

// CPU seconds the process has used (user + system): on a shared machine this
// shows the server's own cost apart from the time spent waiting for a core.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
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

// The parent process id and the command line of a process.
std::pair<pid_t, std::string> parent_and_command(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  pid_t parent = 0;
  if (const auto close = text.rfind(')'); close != std::string::npos) {
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    rest >> state >> parent;
  }
  std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
  std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
  std::replace(line.begin(), line.end(), '\0', ' ');
  return {parent, line};
}

// CPU seconds used by the PostgreSQL cluster (its postmaster and every
// process it started: connection backends, WAL writer, ...), per process, so
// that processes started later count from zero.
std::map<pid_t, double> database_cpu() {
  std::map<pid_t, double> out;
  const std::string port = "-p " + std::to_string(cluster().port()) + " ";
  pid_t postmaster = 0;
  std::vector<pid_t> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    all.push_back(pid);
    const auto [parent, command] = parent_and_command(pid);
    if (command.find("postgres") != std::string::npos && command.find(port) != std::string::npos) postmaster = pid;
  }
  for (pid_t pid : all)
    if (pid == postmaster || (postmaster && parent_and_command(pid).first == postmaster)) out[pid] = cpu_seconds(pid);
  return out;
}

double cpu_since(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after) {
  double total = 0;
  for (const auto& [pid, seconds] : after) {
    auto it = before.find(pid);
    total += seconds - (it == before.end() ? 0 : it->second);
  }
  return total;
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
    const double cpu_before = cpu_seconds(server.pid());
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
    state.counters["server_cpu_s"] = cpu_seconds(server.pid()) - cpu_before;
    state.counters["target_s"] = 2.0;
    state.counters["within_target"] = push + pull < 2.0 ? 1 : 0;
  }
  // The server hands freed memory back a second after the last large exchange.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto [rss, peak] = memory_mb(server.pid());
  state.counters["server_rss_mb"] = rss;
  state.counters["server_peak_rss_mb"] = peak;
}
BENCHMARK(BM_FirstYearPushAndPull)->ArgName("backend")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ConcurrentDevices(benchmark::State& state) {
  constexpr int DEVICES = 50, SYNCS = 20, CHANGES = 10;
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
  for (auto _ : state) {
    std::vector<double> latencies;
    std::mutex mu;
    std::atomic<int> errors{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> devices;
    for (int d = 0; d < DEVICES; ++d) {
      devices.emplace_back([&, d] {
        Http http(servers[d % processes]->base());
        std::vector<double> mine;
        long long since = 0;
        int n = 0;
        while (!go) std::this_thread::yield();
        for (int s = 0; s < SYNCS; ++s) {
          json changes = json::array();
          for (int c = 0; c < CHANGES; ++c, ++n) changes.push_back(lift_record(n + 1, stamp(n + 1)));
          const auto t0 = Clock::now();
          Reply r = http.post("/api/sync", sync_body(changes, since), tokens[d]);
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
          if (r.status != 200 || r.body["changes"].size() != CHANGES) {
            if (errors == 0) std::fprintf(stderr, "a failed sync: %d %s\n", r.status, r.text.substr(0, 300).c_str());
            ++errors;
            continue;
          }
          since = r.body["seq"];
        }
        std::lock_guard lock(mu);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
    auto server_cpu = [&] {
      double total = 0;
      for (const auto& s : servers) total += cpu_seconds(s->pid());
      return total;
    };
    const bool postgres = state.range(0) == 1;
    const double cpu_before = server_cpu(), client_before = cpu_seconds(getpid());
    const auto db_before = postgres ? database_cpu() : std::map<pid_t, double>{};
    const auto start = Clock::now();
    go = true;
    for (auto& t : devices) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (postgres) state.counters["database_cpu_s"] = cpu_since(db_before, database_cpu());
    state.counters["client_cpu_s"] = cpu_seconds(getpid()) - client_before;
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) { return latencies[static_cast<std::size_t>(p * (latencies.size() - 1))]; };
    double rss = 0, peak = 0;  // of the largest process
    for (const auto& s : servers) {
      const auto [r, p] = memory_mb(s->pid());
      rss = std::max(rss, r);
      peak = std::max(peak, p);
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
    state.counters["within_target"] = pct(0.99) < 100 && errors == 0 && rss < 100 ? 1 : 0;
  }
}
BENCHMARK(BM_ConcurrentDevices)
    ->ArgNames({"backend", "processes"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
