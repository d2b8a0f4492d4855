// A heavy lifter's first backup and a new device's first pull, as a person
// runs them: `vantorq-cli cloud sync` against a real vantorq-server process
// on 127.0.0.1, on each storage backend (SQLite; PostgreSQL in a throwaway
// cluster with fsync on).
//
// BM_FirstBackup/records:N: a device holding N records backs them all up
// (chunks of 2000), then a second device pulls the account (pages of 5000)
// from a server restarted for it, so that the server's peak memory is that of
// the pull alone (the peak is counted from after the sign-ins). Reports, for
// each: seconds, records received, the CLI's and the server's CPU seconds
// (on a shared machine the wall time includes waiting for a core; on
// PostgreSQL the cluster's processes are counted too) and peak resident
// memory.
//
// Targets: 80,000 records backed up in under 5 s, linear in size (the
// target scales with N); the server under 100 MB during the pull. The floor
// it is set against, measured in the same run: the same chunk bodies posted
// to a bare cpp-httplib server that parses each one and answers "{}"
// (transport and parsing alone, nothing stored): backup_floor_ratio is the
// backup's time over that floor.
//
// Run: VANTORQ_SERVER=build/src/server/vantorq-server VANTORQ_CLI=build/src/cli/vantorq-cli
//      build/bench/bench_server --benchmark_filter=FirstBackup

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "proc_cpu.h"
#include "server/pg_cluster.h"
#include "server/records.h"
#include "server/server_process.h"
#include "vantorq/storage.h"

extern char** environ;

using namespace vantorq::testing;
using nlohmann::json;

namespace {

using BackupClock = std::chrono::steady_clock;

PgCluster& backup_cluster() {
  static PgCluster durable(true);
  return durable;
}

// Starts a process's peak resident memory afresh from its present size, so
// that a sign-in's password hash (Argon2id takes 64 MB) doesn't count as the
// peak of the sync after it.
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// Peak resident memory of a live process, in MB.
double backup_peak_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// One run of a program: its output, wall time and peak resident memory.
struct MeasuredRun {
  int code = -1;
  std::string out;
  double seconds = 0;
  double cpu_s = 0;  // user + system
  double peak_mb = 0;
};

MeasuredRun run_measured(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  MeasuredRun run;
  const auto start = BackupClock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("can't start " + args[0]);
  }
  // The peak is sampled from the running program: the one wait4 reports
  // starts from this (large) process's own, which a spawned program inherits.
  std::atomic<bool> running{true};
  std::thread sampler([&] {
    while (running) {
      run.peak_mb = std::max(run.peak_mb, backup_peak_mb(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  waitid(P_PID, static_cast<id_t>(pid), nullptr, WEXITED | WNOWAIT);  // exited, not yet reaped
  running = false;
  sampler.join();
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(BackupClock::now() - start).count();
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

// "Backed up N, received M records." -> M
long long received_of(const std::string& out) {
  const auto at = out.find("received ");
  return at == std::string::npos ? -1 : std::stoll(out.substr(at + 9));
}

// A device store signed in to the account with `token`.
void sign_in_device(const std::filesystem::path& path, const std::string& base, const std::string& email,
                    const std::string& token) {
  vantorq::Store store(path);
  store.set("cloud_url", base);
  store.set("cloud_token", token);
  store.set("cloud_email", email);
  store.set("cloud_seq", "0");
  store.set("cloud_pushed", "");
}

std::string backup_token(const std::string& base, const std::string& path, const std::string& email) {
  Reply r = Http(base).post(path, json{{"email", email}, {"password", "correct horse"}});
  if (r.status != 200) throw std::runtime_error(path + " failed: " + r.text);
  return r.body["token"];
}

// The floor: the same chunk bodies posted to a bare cpp-httplib server that
// parses each and answers "{}".
double transport_floor_seconds(const std::vector<std::string>& bodies) {
  httplib::Server bare;
  bare.Post("/api/sync", [](const httplib::Request& req, httplib::Response& res) {
    const json parsed = json::parse(req.body);
    res.set_content(parsed.is_object() ? "{}" : "null", "application/json");
  });
  const int port = bare.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { bare.listen_after_bind(); });
  httplib::Client client("127.0.0.1", port);
  const auto start = BackupClock::now();
  for (const auto& body : bodies) client.Post("/api/sync", body, "application/json");
  const double seconds = std::chrono::duration<double>(BackupClock::now() - start).count();
  bare.stop();
  serving.join();
  return seconds;
}

void BM_FirstBackup(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const bool postgres = state.range(1) == 1;
  state.SetLabel(postgres ? "postgresql" : "sqlite");
  TempDir dir;
  const std::string db = postgres ? backup_cluster().fresh_database() : (dir / "server.db").string();
  const std::filesystem::path first = dir / "first.db", second = dir / "second.db";
  {
    vantorq::Store store(first);
    std::vector<vantorq::LogEntry> sets;
    sets.reserve(static_cast<std::size_t>(records));
    for (int n = 1; n <= records; ++n) {
      vantorq::LogEntry e;
      e.date = *vantorq::parse_date("2025-01-20");
      e.exercise = "Squat";
      e.weight = 100 + n % 200;
      e.reps = 5;
      e.week = 1;
      e.day = 0;
      e.set_no = n;
      sets.push_back(e);
    }
    store.save_workout(1, 0, sets);
  }
  std::vector<std::string> chunks;  // what the client sends, for the floor
  for (int from = 0; from < records; from += 2000) {
    json changes = json::array();
    for (int n = from + 1; n <= std::min(records, from + 2000); ++n)
      changes.push_back(lift_record(n, stamp(n), 100 + n % 200));
    json body = sync_body(changes);
    body["page"] = 0;
    chunks.push_back(body.dump());
  }

  for (auto _ : state) {
    ServerProcess server(db, {"--rate-limit", "100000", "--quota-records", "0", "--quota-mb", "0"});
    const std::string email = "heavy@example.com";
    sign_in_device(first, server.base(), email, backup_token(server.base(), "/api/register", email));
    reset_peak(server.pid());
    const double backup_cpu_before = process_cpu_seconds(server.pid());
    const auto db_before = postgres ? database_cpu(backup_cluster().port()) : std::map<pid_t, double>{};
    const MeasuredRun backup = run_measured({cli_path(), "--db", first.string(), "cloud", "sync"});
    if (backup.code != 0) state.SkipWithError(("backup failed: " + backup.out).c_str());
    const double backup_server_peak = backup_peak_mb(server.pid());
    const double backup_server_cpu = process_cpu_seconds(server.pid()) - backup_cpu_before;
    const double backup_db_cpu = postgres ? cpu_since(db_before, database_cpu(backup_cluster().port())) : 0;

    server.restart();
    sign_in_device(second, server.base(), email, backup_token(server.base(), "/api/login", email));
    reset_peak(server.pid());
    const double pull_cpu_before = process_cpu_seconds(server.pid());
    const MeasuredRun pull = run_measured({cli_path(), "--db", second.string(), "cloud", "sync"});
    if (pull.code != 0 || received_of(pull.out) != records)
      state.SkipWithError(("pull incomplete: " + pull.out).c_str());
    const double pull_server_peak = backup_peak_mb(server.pid());
    const double pull_server_cpu = process_cpu_seconds(server.pid()) - pull_cpu_before;
    const double floor = transport_floor_seconds(chunks);

    const double target = 5.0 * records / 80000;
    state.SetIterationTime(backup.seconds);
    state.counters["backup_s"] = backup.seconds;
    state.counters["backup_us_per_record"] = backup.seconds * 1e6 / records;
    state.counters["backup_received"] = static_cast<double>(received_of(backup.out));
    state.counters["backup_client_peak_mb"] = backup.peak_mb;
    state.counters["backup_client_cpu_s"] = backup.cpu_s;
    state.counters["backup_server_cpu_s"] = backup_server_cpu;
    state.counters["backup_server_peak_mb"] = backup_server_peak;
    if (postgres) state.counters["backup_db_cpu_s"] = backup_db_cpu;
    state.counters["backup_target_s"] = target;
    state.counters["backup_floor_s"] = floor;
    state.counters["backup_floor_ratio"] = backup.seconds / floor;
    state.counters["pull_s"] = pull.seconds;
    state.counters["pull_received"] = static_cast<double>(received_of(pull.out));
    state.counters["pull_client_peak_mb"] = pull.peak_mb;
    state.counters["pull_client_cpu_s"] = pull.cpu_s;
    state.counters["pull_server_cpu_s"] = pull_server_cpu;
    state.counters["pull_server_peak_mb"] = pull_server_peak;
    state.counters["pull_server_target_mb"] = 100;
    state.counters["within_target"] = backup.seconds < target && pull_server_peak < 100 ? 1 : 0;
    std::filesystem::remove(second);
  }
}
BENCHMARK(BM_FirstBackup)
    ->ArgNames({"records", "backend"})
    ->ArgsProduct({{20000, 80000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
