// Window benchmarks: a full refresh over 40,000 logged sets (after a change of
// the store, and again with nothing changed), and the time from process start
// to the first shown window on an empty store.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QWindow>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/body_tab.h"
#include "gui/log_tab.h"
#include "gui/program_tab.h"
#include "gui/progress_tab.h"
#include "gui/prs_tab.h"
#include "gui/start_tab.h"
#include "plain_rows.h"
#include "vantorq/program.h"
#include "vantorq/storage.h"

namespace fs = std::filesystem;
using namespace vantorq;

namespace {

fs::path temp_folder(const char* tag) {
  fs::path p = fs::temp_directory_path() / (std::string("vantorq-bench-") + tag + "-" + std::to_string(::getpid()));
  fs::create_directories(p);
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

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// Seconds from starting this program as a child (`mode` "app" or "empty") to
// its report of a shown window; negative when it never showed one.
double child_seconds(const char* mode) {
  fs::path home = temp_folder("start");
  std::string cmd = "HOME='" + home.string() +
                    "' VANTORQ_NO_UPDATE_CHECK=1 QT_QPA_PLATFORM=offscreen "
                    "VANTORQ_BENCH_CHILD=" +
                    mode + " '" + self_path() + "'";
  auto t0 = std::chrono::steady_clock::now();
  FILE* child = ::popen(cmd.c_str(), "r");
  int c = child ? std::fgetc(child) : EOF;
  auto t1 = std::chrono::steady_clock::now();
  if (child) ::pclose(child);
  fs::remove_all(home);
  return c == 'x' ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

// Start to the first shown window on an empty store, against the limit of
// an empty QMainWindow shown and closed by the same kind of process.
void BM_StartToShownWindow(benchmark::State& state) {
  double app_s = 0, empty_s = 0;
  for (auto _ : state) {
    const double a = child_seconds("app");
    const double e = child_seconds("empty");
    if (a < 0 || e < 0) {
      state.SkipWithError("the window did not show");
      break;
    }
    app_s += a;
    empty_s += e;
    state.SetIterationTime(a);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["limit_ms"] = empty_s / n * 1000;
  state.counters["ratio"] = app_s / empty_s;
  state.counters["target_ratio"] = 2;
}
BENCHMARK(BM_StartToShownWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The child process: the desktop program up to its first shown window.
int run_child(const std::string& mode) {
  int argc = 1;
  char name[] = "vantorq";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  if (mode == "empty") {
    QMainWindow window;
    window.resize(1180, 820);
    show_and_wait(window);
    window.close();
  } else {
    auto* window = new gui::MainWindow();
    show_and_wait(*window);
  }
  std::fputc('x', stdout);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const char* child = std::getenv("VANTORQ_BENCH_CHILD");
  if (child && *child) return run_child(child);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("VANTORQ_NO_UPDATE_CHECK", "1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
