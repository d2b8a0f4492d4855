#include "vantorq/import/importer.h"

#include <algorithm>
#include <fstream>
#include <unordered_map>

#include "vantorq/import/identity.h"
#include "vantorq/storage.h"

namespace vantorq::import {

bool Preview::needs_units() const {
  return std::any_of(sets.begin(), sets.end(), [](const SourceSet& s) { return !s.unit && s.weight != 0; });
}

std::optional<Unit> Preview::file_unit() const {
  std::optional<Unit> unit = header_unit;
  for (const SourceSet& s : sets) {
    if (s.weight == 0 || !s.unit) continue;
    if (unit && *unit != *s.unit) return std::nullopt;
    unit = s.unit;
  }
  return unit;
}

std::optional<Date> Preview::first_date() const {
  if (sets.empty()) return std::nullopt;
  return std::min_element(sets.begin(), sets.end(), [](auto& a, auto& b) { return a.date < b.date; })->date;
}

std::optional<Date> Preview::last_date() const {
  if (sets.empty()) return std::nullopt;
  return std::max_element(sets.begin(), sets.end(), [](auto& a, auto& b) { return a.date < b.date; })->date;
}

std::vector<std::pair<std::string, std::size_t>> Preview::exercises() const {
  std::vector<std::pair<std::string, std::size_t>> out;
  std::unordered_map<std::string, std::size_t> at;
  for (const SourceSet& s : sets) {
    auto [it, fresh] = at.emplace(s.exercise, out.size());
    if (fresh) out.emplace_back(s.exercise, 0);
    ++out[it->second].second;
  }
  return out;
}

std::size_t Preview::skipped_rows() const {
  std::size_t n = 0;
  for (const auto& [reason, count] : skipped) n += count;
  return n;
}

Preview read_import(std::string_view text, std::optional<App> from, const ProgressFn& progress) {
  Preview p;
  std::unique_ptr<Format> format;
  bool header_seen = false;
  const bool semicolons = detect_separator(text.substr(0, std::min(text.find('\n'), text.size()))) == ';';
  // One set a line at most: no copying the sets over as the list grows.
  p.sets.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  try {
    read_csv(
        text,
        [&](int line, const std::vector<std::string>& fields) {
          if (!header_seen) {
            header_seen = true;
            format = from ? make_format(*from, fields, semicolons) : detect_format(fields, semicolons);
            if (!format) {
              std::string found;
              for (const auto& h : fields) found += (found.empty() ? "" : ", ") + trim(h);
              throw ImportError((from ? "This is not a " + std::string(app_name(*from)) + " CSV export"
                                      : std::string("This is not a CSV export this program can read")) +
                                " (its headers: " + found + ").\nHeaders it reads:\n" + known_headers());
            }
            p.app = format->app();
            p.header_unit = format->header_unit();
            return;
          }
          ++p.rows;
          RowResult r = format->parse(fields);
          switch (r.kind) {
            case RowResult::Kind::set:
              r.set.line = line;
              p.sets.push_back(std::move(r.set));
              break;
            case RowResult::Kind::skipped:
              ++p.skipped[r.reason];
              break;
            case RowResult::Kind::bad:
              p.bad.push_back({line, std::move(r.reason)});
              break;
          }
        },
        progress);
  } catch (const CsvError& e) {
    throw ImportError(std::string("The file's quoting is broken at ") + e.what());
  }
  if (!header_seen) throw ImportError("The file is empty.\nHeaders this program reads:\n" + known_headers());
  p.uids = derive_identities(p.app, p.sets);
  return p;
}

Preview read_import_file(const std::filesystem::path& path, std::optional<App> from, const ProgressFn& progress) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!in || ec) throw ImportError("Cannot read " + path.string());
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return read_import(text, from, progress);
}

std::vector<LogEntry> planned_sets(const Preview& preview, const ImportOptions& options) {
  std::vector<LogEntry> out;
  out.reserve(preview.sets.size());
  std::unordered_map<std::string, std::string> names;  // file name -> logged name
  for (std::size_t i = 0; i < preview.sets.size(); ++i) {
    const SourceSet& s = preview.sets[i];
    LogEntry e;
    e.date = s.date;
    auto [it, fresh] = names.try_emplace(s.exercise);
    if (fresh) it->second = map_exercise(s.exercise, options.mapping);
    e.exercise = it->second;
    const std::optional<Unit> unit = s.unit ? s.unit : options.file_unit;
    if (s.weight != 0 && !unit)
      throw ImportError("The file doesn't say whether its weights are kg or lb: choose the units");
    e.weight = unit ? convert_weight(s.weight, *unit, options.lifter_unit) : 0;
    e.reps = s.reps;
    e.rpe = s.rpe;
    e.note = s.note;
    if (preview.app == App::vantorq) {
      e.kind = s.kind;
      e.week = s.week;
      e.day = s.day;
      e.set_no = s.set_no;
      e.done = s.done;
    }
    out.push_back(std::move(e));
  }
  return out;
}

ImportSummary run_import(Store& store, const Preview& preview, const ImportOptions& options) {
  if (!preview.bad.empty() && !options.skip_bad) {
    const BadRow& first = preview.bad.front();
    std::string more = preview.bad.size() > 1
                           ? " (and " + with_thousands(static_cast<long long>(preview.bad.size() - 1)) +
                                 " more malformed row" + (preview.bad.size() > 2 ? "s" : "") + ")"
                           : "";
    throw ImportError("Line " + std::to_string(first.line) + ": " + first.reason + more + ". Nothing was imported.");
  }
  ImportSummary sum;
  sum.app = preview.app;
  sum.total = preview.sets.size();
  sum.skipped = preview.skipped;
  sum.bad_skipped = preview.bad.size();
  sum.first = preview.first_date();
  sum.last = preview.last_date();
  sum.dry_run = options.dry_run;
  const auto sets = planned_sets(preview, options);
  std::function<void(std::size_t)> step;
  if (options.progress) step = [&](std::size_t done) { options.progress(done, sets.size()); };
  const Store::ImportCount count = store.import_lifts(sets, preview.uids, !options.dry_run, step);
  sum.added = count.added;
  sum.present = count.present;
  sum.deleted = count.deleted;
  return sum;
}

std::string skipped_text(const std::map<std::string, std::size_t>& skipped) {
  std::vector<std::pair<std::string, std::size_t>> order(skipped.begin(), skipped.end());
  std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [reason, count] : order)
    out += (out.empty() ? "" : ", ") + with_thousands(static_cast<long long>(count)) + " " + reason;
  return out;
}

std::string summary_line(const ImportSummary& s) {
  const std::string total = with_thousands(static_cast<long long>(s.total));
  std::string out = std::string(s.dry_run ? "Would import " : "Imported ") +
                    with_thousands(static_cast<long long>(s.added)) + " of " + total + " set" +
                    (s.total == 1 ? "" : "s");
  if (s.added == 0 && s.total > 0 && s.present == s.total) {
    out += ": all already present";
  } else {
    out += " from " + std::string(app_name(s.app));
    if (s.first && s.last) out += " (" + iso_date(*s.first) + " to " + iso_date(*s.last) + ")";
    std::vector<std::string> notes;
    if (s.present) notes.push_back(with_thousands(static_cast<long long>(s.present)) + " already present");
    if (s.deleted)
      notes.push_back(with_thousands(static_cast<long long>(s.deleted)) + " deleted here before, not brought back");
    for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? ", " : "; ") + notes[i];
  }
  std::size_t skipped = s.bad_skipped;
  for (const auto& [reason, count] : s.skipped) skipped += count;
  if (skipped) {
    auto reasons = s.skipped;
    if (s.bad_skipped) reasons["malformed"] = s.bad_skipped;
    out += "; skipped " + with_thousands(static_cast<long long>(skipped)) + " row" + (skipped == 1 ? "" : "s") + ": " +
           skipped_text(reasons);
  }
  return out;
}

}  // namespace vantorq::import
