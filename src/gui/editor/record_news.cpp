/*
 * Works out which sets in a save are new and words the records they set. changed_done_sets()
 * compares the saved sets with the stored ones, and record_lines() runs sets through new_prs() one
 * at a time, keeps the best record set per exercise and formats it. Nothing is held between calls.
 */
#include "gui/editor/record_news.h"

#include <algorithm>
#include <map>
#include <optional>

#include "vantorq/exercises.h"
#include "vantorq/util.h"

namespace vantorq::gui {

std::vector<LogEntry> changed_done_sets(const std::vector<LogEntry>& before, const std::vector<LogEntry>& saved) {
  std::vector<LogEntry> out;
  for (const LogEntry& s : saved) {
    if (!s.done) continue;
    auto same = std::find_if(before.begin(), before.end(),
                             [&s](const LogEntry& b) { return b.exercise == s.exercise && b.set_no == s.set_no; });
    // The end() test comes first because the later ones dereference the match. A set saved as 105
    // x 5 over 100 x 5 counts, and so does an unchanged set that has just been ticked.
    bool changed = same == before.end() || same->weight != s.weight || same->reps != s.reps || !same->done;
    if (changed) out.push_back(s);
  }
  return out;
}

namespace {

struct Found {
  LogEntry set;
  std::optional<int> rep_max;  // highest rep count whose record the set broke
  bool estimate = false;       // broke the estimated one-rep max
};

}  // namespace

std::vector<std::string> record_lines(const std::vector<LogEntry>& others, const std::vector<LogEntry>& sets) {
  std::vector<std::string> order;
  std::map<std::string, Found> best;
  for (const LogEntry& s : sets) {
    if (!s.done || s.weight <= 0 || s.reps < 1) continue;
    // Each set is judged against the other sessions plus itself, not against its neighbours in
    // `sets`. Both 120 x 5 and 125 x 5 can therefore pass, and `best` then picks one.
    std::vector<LogEntry> pool = others;
    pool.push_back(s);
    Found f{s, std::nullopt, false};
    for (const std::string& text : new_prs(pool, pool.back())) {
      if (text.rfind("Estimated 1RM", 0) == 0) {
        f.estimate = true;
        continue;
      }
      // "{n}RM {weight}"
      auto rm = text.find("RM ");
      if (rm == std::string::npos) continue;
      // "3RM 125" and "5RM 125" together leave 5.
      if (auto n = parse_int(text.substr(0, rm))) f.rep_max = std::max(f.rep_max.value_or(0), static_cast<int>(*n));
    }
    const bool plyo = is_plyo(s.exercise);
    if (plyo) {
      // A jump's record is its best height or distance: its "1RM".
      f.estimate = false;
      if (f.rep_max) f.rep_max = 1;
    }
    if (!f.rep_max && !f.estimate) continue;
    auto it = best.find(s.exercise);
    if (it == best.end()) {
      order.push_back(s.exercise);
      best.emplace(s.exercise, f);
    } else if (plyo ? s.weight > it->second.set.weight : s.e1rm() > it->second.set.e1rm()) {
      it->second = f;
    }
  }
  std::vector<std::string> lines;
  for (const std::string& name : order) {
    const Found& f = best.at(name);
    if (is_plyo(name)) {
      lines.push_back(name + " " + fmt_num(f.set.weight) + ": new best");
      continue;
    }
    std::vector<std::string> parts;
    if (f.rep_max) parts.push_back(std::to_string(*f.rep_max) + "RM");
    if (f.estimate) parts.push_back("est. 1RM " + fmt_whole(f.set.e1rm()));
    std::string line = name + " " + fmt_num(f.set.weight) + " x " + std::to_string(f.set.reps) + ": new ";
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
    lines.push_back(line);
  }
  return lines;
}

}  // namespace vantorq::gui
