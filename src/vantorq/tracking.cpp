#include "vantorq/tracking.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "vantorq/exercises.h"

namespace vantorq {

namespace {

// The name is tested first: it sits next to weight and reps at the front of
// the record, so most sets are rejected without touching the rest of it.
bool qualifies(const LogEntry& e, std::string_view exercise) {
  return e.exercise == exercise && e.weight > 0 && e.reps > 0 && e.done;
}

// Qualifying sets of an exercise, in the given order.
std::vector<const LogEntry*> qualifying(const std::vector<LogEntry>& entries, std::string_view exercise) {
  std::vector<const LogEntry*> out;
  for (const LogEntry& e : entries)
    if (qualifies(e, exercise)) out.push_back(&e);
  return out;
}

}  // namespace

// Written line by line into the workbook: headings are the title, "For every
// method" and the lines ending in ")"; no other line may end in ")".
const std::string_view BODYFAT_GUIDE =
    "How to measure body fat once a month\n"
    "\n"
    "Pick one method and use it for every reading. Methods disagree with one another\n"
    "by several percent, so only the trend measured by the same method means much.\n"
    "\n"
    "Bod Pod (air displacement)\n"
    "  - At university exercise-science labs, sports-medicine clinics, larger gyms: $25-$60.\n"
    "  - Wear tight minimal clothing and a swim cap, eat nothing for 2-3 h, skip\n"
    "    exercise that day and empty your bladder first.\n"
    "\n"
    "InBody (bioelectrical impedance scale)\n"
    "  - Found at gyms, chiropractors, physical therapists and nutrition clinics;\n"
    "    free to about $30.\n"
    "  - The reading depends strongly on hydration: measure on waking, before food,\n"
    "    big drinks, caffeine or training, with an empty bladder, no lotion and bare\n"
    "    feet on clean electrodes.\n"
    "\n"
    "Hydrostatic / underwater weighing (\"dunk tank\", \"float tank\")\n"
    "  - Offered by university labs, sports-performance centres and mobile trucks\n"
    "    that visit gyms; about $40-$75.\n"
    "  - Eat nothing for 3-4 h and do not train that day. Practise a slow, complete\n"
    "    exhale: the test is taken after a full exhale under water, usually three times.\n"
    "\n"
    "For every method\n"
    "  - Keep the method, place, time of day and pre-test routine the same each month.\n"
    "  - Prefer a deload week to the day after a hard session.\n"
    "  - Record the date, the body-fat percent, the method and the weight that the\n"
    "    test measured.\n";

double estimate_1rm(double weight, int reps) {
  if (weight < 0 || reps < 1) throw std::invalid_argument("weight must be >= 0 and reps >= 1");
  if (reps == 1) return weight;
  return weight * (1.0 + reps / 30.0);
}

double LogEntry::e1rm() const { return estimate_1rm(weight, reps); }

std::optional<double> BodyFat::lean_mass() const {
  if (!weight) return std::nullopt;
  return round1(*weight * (1 - percent / 100));
}

std::map<int, LogEntry> rep_maxes(const std::vector<LogEntry>& entries, std::string_view exercise) {
  std::map<int, LogEntry> out;
  auto sets = qualifying(entries, exercise);
  for (int n : REP_MAX_COUNTS) {
    const LogEntry* best = nullptr;
    for (const LogEntry* e : sets) {
      if (e->reps < n) continue;
      // Heavier wins; at equal weight the earlier date; at equal date the first given.
      if (!best || e->weight > best->weight || (e->weight == best->weight && e->date < best->date)) best = e;
    }
    if (best) out.emplace(n, *best);
  }
  return out;
}

std::optional<LogEntry> best_e1rm(const std::vector<LogEntry>& entries, std::string_view exercise,
                                  std::optional<Date> before) {
  const LogEntry* best = nullptr;
  double best_est = 0;
  for (const LogEntry& e : entries) {
    if (!qualifies(e, exercise)) continue;
    if (before && !(e.kind == "baseline" || e.date < *before)) continue;
    double est = e.e1rm();
    if (!best || est > best_est) {
      best = &e;
      best_est = est;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

TrainingMax training_max(const std::vector<LogEntry>& entries, std::string_view exercise,
                         std::optional<Date> cycle_start) {
  if (auto own = best_e1rm(entries, exercise, cycle_start)) return {own->e1rm(), false};
  const Exercise* ex = CATALOG().find(exercise);
  if (ex && ex->parent && ex->ratio) {
    if (auto parent = best_e1rm(entries, *ex->parent, cycle_start)) return {parent->e1rm() * *ex->ratio, true};
  }
  return {std::nullopt, false};
}

std::vector<std::string> new_prs(const std::vector<LogEntry>& entries, const LogEntry& entry) {
  std::vector<const LogEntry*> others;
  for (const LogEntry& e : entries) {
    if (&e == &entry || !qualifies(e, entry.exercise)) continue;
    if (entry.id && e.id == entry.id) continue;
    others.push_back(&e);
  }
  std::vector<std::string> out;
  double best_est = 0;
  for (const LogEntry* e : others) best_est = std::max(best_est, e->e1rm());
  double est = entry.e1rm();
  if (est > best_est) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", round_half_even(est));
    out.push_back(std::string("Estimated 1RM ") + buf);
  }
  for (int n : REP_MAX_COUNTS) {
    if (n > entry.reps) break;
    double heaviest = 0;
    for (const LogEntry* e : others)
      if (e->reps >= n) heaviest = std::max(heaviest, e->weight);
    if (entry.weight > heaviest) out.push_back(std::to_string(n) + "RM " + fmt_num(entry.weight));
  }
  return out;
}

std::vector<std::pair<Date, double>> e1rm_history(const std::vector<LogEntry>& entries, std::string_view exercise) {
  auto sets = qualifying(entries, exercise);
  std::stable_sort(sets.begin(), sets.end(), [](const LogEntry* a, const LogEntry* b) { return a->date < b->date; });
  std::vector<std::pair<Date, double>> out;
  double running = 0;
  for (const LogEntry* e : sets) {
    running = std::max(running, e->e1rm());
    if (!out.empty() && out.back().first == e->date)
      out.back().second = running;
    else
      out.emplace_back(e->date, running);
  }
  return out;
}

}  // namespace vantorq
