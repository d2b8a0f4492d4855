// Window benchmarks: a full refresh over 40,000 logged sets (after a change of
// the store, and again with nothing changed), and the time from the start of
// the desktop program to its first shown window, on an empty store and on
// 40,000 sets.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWindow>

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/tabs/body_tab.h"
#include "gui/tabs/log_tab.h"
#include "gui/tabs/program_tab.h"
#include "gui/tabs/progress_tab.h"
#include "gui/tabs/prs_tab.h"
#include "gui/tabs/start_tab.h"
#include "plain_rows.h"
#include "vantorq/program.h"
#include "vantorq/storage.h"

namespace fs = std::filesystem;
using namespace vantorq;

namespace {

fs::path temp_folder(const char* tag) {
  fs::path p = fs::temp_directory_path() / (std::string("vantorq-bench-") + tag + "-" + std::to_string(::getpid()));
  fs::create_directories(p);
  fs::permissions(p, fs::perms::owner_all);  // also the children's runtime folder, which Qt wants private
  return p;
}

QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "bench_gui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void show_and_wait(QWidget& w) {
  w.show();
  while (!(w.windowHandle() && w.windowHandle()->isExposed())) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// 159 sessions x 252 sets = 40,068 sets, saved session by session.
void fill(Store& store, const Date& start) {
  for (const Session& s : build_program()) {
    std::vector<LogEntry> sets;
    for (int k = 1; k <= 252; ++k) {
      LogEntry e;
      e.date = s.date(start);
      e.exercise = s.exercises[static_cast<std::size_t>(k) % s.exercises.size()].exercise;
      e.weight = 100 + (k % 40) * 2.5;
      e.reps = 1 + k % 10;
      e.set_no = k;
      e.done = k % 7 != 0;
      sets.push_back(e);
    }
    store.save_workout(s.week, s.day_index, sets);
  }
}

void BM_RefreshWith40kSets(benchmark::State& state) {
  qt_app();
  fs::path dir = temp_folder("refresh");
  auto store = std::make_shared<Store>(dir / "data.db");
  store->set("start", "2025-01-06");
  fill(*store, *parse_date("2025-01-06"));
  gui::MainWindow window(store);
  show_and_wait(window);
  gui::App& app = *window.app();
  // Built here (a hidden tab is built when first shown), refreshed on its own below.
  gui::ProgramTab* program_tab = app.program_tab();
  // The tabs a refresh leaves alone while hidden (each is refreshed when shown).
  std::vector<std::function<void(const std::vector<LogEntry>&)>> hidden_tabs = {
      [t = app.tab<gui::ProgressTab>()](const std::vector<LogEntry>& e) { t->refresh(e); },
      [t = app.tab<gui::PrsTab>()](const std::vector<LogEntry>& e) { t->refresh(e); },
      [t = app.tab<gui::BodyTab>()](const std::vector<LogEntry>& e) { t->refresh(e); },
      [t = app.tab<gui::LogTab>()](const std::vector<LogEntry>& e) { t->refresh(e); }};
  double read = 0, start = 0, program = 0, views = 0, full = 0, limit = 0, again = 0, full_cpu = 0;
  int i = 0;
  for (auto _ : state) {
    // A refresh after a save: the store has changed, so the sets are read.
    state.PauseTiming();
    store->set("name", "Lifter " + std::to_string(++i));
    state.ResumeTiming();
    const double c0 = cpu_seconds();
    auto r0 = std::chrono::steady_clock::now();
    app.refresh(false);
    auto r1 = std::chrono::steady_clock::now();
    const double c1 = cpu_seconds();
    // The shares of the window's own parts, for the counters below.
    state.PauseTiming();
    full += std::chrono::duration<double, std::milli>(r1 - r0).count();
    full_cpu += (c1 - c0) * 1000;
    // A refresh on a change of tab: nothing changed in between.
    auto a0 = std::chrono::steady_clock::now();
    app.refresh(false);
    again += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a0).count();
    auto l0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read_rows_plainly(dir / "data.db"));
    limit += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - l0).count();
    auto t0 = std::chrono::steady_clock::now();
    auto entries = store->lifts();
    auto t1 = std::chrono::steady_clock::now();
    app.start_tab()->refresh(entries);
    auto t2 = std::chrono::steady_clock::now();
    program_tab->refresh(entries, false);
    auto t3 = std::chrono::steady_clock::now();
    for (auto& refresh_tab : hidden_tabs) refresh_tab(entries);
    views += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t3).count();
    read += std::chrono::duration<double, std::milli>(t1 - t0).count();
    start += std::chrono::duration<double, std::milli>(t2 - t1).count();
    program += std::chrono::duration<double, std::milli>(t3 - t2).count();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sets"] = static_cast<double>(store->lifts().size());
  state.counters["read_ms"] = read / n;
  state.counters["start_tab_ms"] = start / n;
  state.counters["program_tab_ms"] = program / n;
  state.counters["view_tabs_ms"] = views / n;  // Progress, PRs, Body and Log together
  // The limit of the read: the same rows through one prepared statement, nothing copied.
  state.counters["limit_read_ms"] = limit / n;
  state.counters["read_ratio"] = read / limit;
  state.counters["refresh_ms"] = full / n;
  state.counters["refresh_cpu_ms"] = full_cpu / n;
  state.counters["unchanged_refresh_ms"] = again / n;
  state.counters["target_refresh_ms"] = 30;
  store.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_RefreshWith40kSets)->Unit(benchmark::kMillisecond)->Iterations(20);

// Seconds from starting `program` to its first shown window, as reported by
// the preloaded probe; negative when it never showed one. Started directly
// (no shell), with HOME at `home` and the offscreen platform, on processor
// `on_cpu` alone (none given: wherever the system puts it). `cpu` receives
// the CPU seconds the process used (it ends as soon as the window shows):
// steadier than the wall clock on a machine others are busy on.
double seconds_to_shown(const char* program, const fs::path& home, double& cpu, int on_cpu = -1) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  const std::string home_var = "HOME=" + home.string();
  const std::string preload = std::string("LD_PRELOAD=") + VANTORQ_BENCH_PROBE;
  const std::string runtime = "XDG_RUNTIME_DIR=" + home.string();
  std::vector<std::string> env_text = {home_var, preload, runtime, "QT_QPA_PLATFORM=offscreen",
                                       "VANTORQ_NO_UPDATE_CHECK=1"};
  for (const char* keep : {"PATH", "LANG", "LC_ALL"})
    if (const char* v = std::getenv(keep)) env_text.push_back(std::string(keep) + "=" + v);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  // A started process keeps the processors of the one that started it.
  cpu_set_t own;
  const bool pin = on_cpu >= 0 && ::sched_getaffinity(0, sizeof own, &own) == 0;
  if (pin) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(on_cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
  }
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = ::posix_spawn(&pid, program, &actions, nullptr, argv, env.data());
  if (pin) ::sched_setaffinity(0, sizeof own, &own);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char c = 0;
  const bool shown = rc == 0 && ::read(out[0], &c, 1) == 1 && c == 'x';
  const auto t1 = std::chrono::steady_clock::now();
  ::close(out[0]);
  cpu = 0;
  if (rc == 0) {
    int status = 0;
    rusage use{};
    ::wait4(pid, &status, 0, &use);
    cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
          static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
  }
  return shown ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The processors this process may run on.
std::vector<int> usable_cpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  if (cpus.empty()) cpus.push_back(-1);
  return cpus;
}

// Start of the desktop program to its first shown window, on an empty store
// (argument 0) or one of about 40,000 logged sets, against its limit: an empty
// main window in a separate program linked with Qt Widgets alone, started the
// same way. The two run in turns (limit, program, limit, program, ...) so
// that both meet the same load of the machine, each pair on one processor,
// the pairs taking every processor in turn: the processors of a virtual
// machine can differ in speed by a third, and a system left to choose put
// each new process on the other processor than the last, so that the limit
// always ran on one and the program on the other. The figures are medians;
// "ratio" is the median of the pairs' own ratios.
void BM_StartToShownWindow(benchmark::State& state) {
  const fs::path home = temp_folder(state.range(0) ? "start-40k" : "start-empty");
  {
    Store store(home / ".vantorq" / "data.db");
    store.set("start", "2025-01-06");
    if (state.range(0)) fill(store, *parse_date("2025-01-06"));
  }
  const fs::path limit_home = temp_folder("start-limit");
  // One start of each first, unmeasured: the files are in the page cache after it.
  const std::vector<int> cpus = usable_cpus();
  double cpu = 0;
  for (int c : cpus) {
    seconds_to_shown(VANTORQ_BENCH_LIMIT, limit_home, cpu, c);
    seconds_to_shown(VANTORQ_BENCH_APP, home, cpu, c);
  }
  std::vector<double> app_s, limit_s, app_cpu, limit_cpu, ratios, cpu_ratios;
  std::size_t turn = 0;
  for (auto _ : state) {
    const int on = cpus[turn++ % cpus.size()];
    double l_cpu = 0, a_cpu = 0;
    const double l = seconds_to_shown(VANTORQ_BENCH_LIMIT, limit_home, l_cpu, on);
    const double a = seconds_to_shown(VANTORQ_BENCH_APP, home, a_cpu, on);
    if (a < 0 || l < 0) {
      state.SkipWithError("a window did not show");
      break;
    }
    app_s.push_back(a);
    limit_s.push_back(l);
    app_cpu.push_back(a_cpu);
    limit_cpu.push_back(l_cpu);
    ratios.push_back(a / l);
    if (l_cpu > 0) cpu_ratios.push_back(a_cpu / l_cpu);
    state.SetIterationTime(a);
  }
  if (!app_s.empty()) {
    state.counters["app_ms"] = median(app_s) * 1000;
    state.counters["limit_ms"] = median(limit_s) * 1000;
    state.counters["ratio"] = median(ratios);
    state.counters["app_cpu_ms"] = median(app_cpu) * 1000;
    state.counters["limit_cpu_ms"] = median(limit_cpu) * 1000;
    if (!cpu_ratios.empty()) state.counters["cpu_ratio"] = median(cpu_ratios);
    state.counters["target_ratio"] = 2;
  }
  fs::remove_all(home);
  fs::remove_all(limit_home);
}
BENCHMARK(BM_StartToShownWindow)->Arg(0)->Arg(40000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(16);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("VANTORQ_NO_UPDATE_CHECK", "1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
