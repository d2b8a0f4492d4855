/*
 * Imports in two stages: bytes become a Preview, and a Preview is then written to the store. The
 * CSV reader hands records to a collector, where the first non-blank one selects the format and
 * the later ones become sets, skipped rows or bad rows. Identities are derived while the sets are
 * still in the file's own units and names, so choosing another unit or name mapping later does not
 * alter them. Running the import then converts units and names and passes sets and identities to
 * the store together. The sets, origins and uids of a Preview run in parallel: index i means the
 * same set in all three.
 */
#include "vantorq/import/importer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include <sqlite3.h>

#include "vantorq/import/identity.h"
#include "vantorq/storage.h"

namespace vantorq::import {

// A weight of 0 is the same in kg and lb, so bodyweight sets without a unit do not force a
// question.
bool Preview::needs_units() const {
  for (std::size_t i = 0; i < sets.size(); ++i)
    if (!origins[i].unit && sets[i].weight != 0) return true;
  return false;
}

// Starts from the header's unit and compares it with the units of the weighted sets. One set in kg
// and another in lb give nullopt, as does a file that names no unit at all; sets of weight 0 have
// no say.
std::optional<Unit> Preview::file_unit() const {
  std::optional<Unit> unit = header_unit;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (sets[i].weight == 0 || !origins[i].unit) continue;
    if (unit && *unit != *origins[i].unit) return std::nullopt;
    unit = origins[i].unit;
  }
  return unit;
}

// Scans all sets, because nothing here requires the file to be in date order.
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
  for (const LogEntry& s : sets) {
    // The map stores a position in `out`, so names keep the order of their first appearance.
    // Squat, Bench, Squat gives Squat 2, Bench 1.
    auto [it, fresh] = at.emplace(s.exercise, out.size());
    if (fresh) out.emplace_back(s.exercise, 0);
    ++out[it->second].second;
  }
  return out;
}

// Rows skipped by the format; malformed rows are counted apart in bad_total.
std::size_t Preview::skipped_rows() const {
  std::size_t n = 0;
  for (const auto& [reason, count] : skipped) n += count;
  return n;
}

std::string Preview::encoding_notice() const {
  if (!encoding_guessed) return {};
  return "the file is not UTF-8 text, so it was read as Windows-1252 (the encoding of older Windows and "
         "spreadsheet exports)";
}

namespace {

// Malformed rows kept to be shown; the rest are only counted.
constexpr std::size_t MAX_BAD_KEPT = 1000;

// A record's fields as UTF-8, from whatever encoding the file is read in.
class FieldDecoder {
 public:
  explicit FieldDecoder(Encoding e) : mode_(e) {}
  // The UTF-8 fields, or nullptr with `error` set when they are not the
  // file's encoding. Guesses Windows-1252 at the first text that is not
  // UTF-8 when no UTF-8 beyond plain ASCII came before it.
  const std::vector<std::string>* decode(const std::vector<std::string>& raw, std::string& error) {
    // With a single-byte encoding chosen or already guessed, each record is converted directly,
    // without a UTF-8 check.
    if (mode_ == Encoding::windows_1252 || mode_ == Encoding::latin_1) return convert(raw);
    for (std::size_t k = 0; k < raw.size(); ++k) {
      // The result is a position counted from 1, with 0 for valid text; hence the `bad - 1` when
      // the byte is shown.
      const std::size_t bad = first_invalid_utf8(raw[k]);
      if (bad == 0) {
        if (!seen_utf8_ && !plain_ascii(raw[k])) seen_utf8_ = true;
        continue;
      }
      // Switching midway needs no second pass over earlier records: they were plain ASCII, which
      // reads the same in Windows-1252. Once real UTF-8 has been seen, an invalid byte counts as
      // damage in that record instead.
      if (mode_ == Encoding::automatic && !seen_utf8_) {
        mode_ = Encoding::windows_1252;
        guessed_ = true;
        return convert(raw);
      }
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(raw[k][bad - 1]));
      error = "column " + std::to_string(k + 1) + " is not UTF-8 text (byte " + byte +
              "); --encoding windows-1252 or latin-1 reads a file of another encoding";
      return nullptr;
    }
    // Valid UTF-8 is passed through without a copy, so the result lives no longer than `raw`.
    return &raw;
  }
  // Rules out the guess even when the text so far is plain ASCII.
  void saw_utf8() { seen_utf8_ = true; }
  Encoding encoding() const { return mode_ == Encoding::automatic ? Encoding::utf8 : mode_; }
  bool guessed() const { return guessed_; }

 private:
  // The strings in `out_` are reused from record to record, so the returned pointer is good until
  // the next conversion.
  const std::vector<std::string>* convert(const std::vector<std::string>& raw) {
    out_.resize(raw.size());
    for (std::size_t k = 0; k < raw.size(); ++k)
      out_[k] = mode_ == Encoding::latin_1 ? latin_1_to_utf8(raw[k]) : windows_1252_to_utf8(raw[k]);
    return &out_;
  }

  Encoding mode_;
  bool seen_utf8_ = false;
  bool guessed_ = false;
  std::vector<std::string> out_;
};

// A record of empty cells, such as ",,,", counts as blank too, and so does one with no fields.
bool blank_record(const std::vector<std::string>& fields) {
  return std::all_of(fields.begin(), fields.end(),
                     [](const std::string& f) { return f.find_first_not_of(" \t\r\n") == std::string::npos; });
}

// What one import reads, record by record as the CSV reader hands them over.
class RowCollector {
 public:
  // The callback captures `this`, so a collector must stay at the address where it was built.
  RowCollector(std::optional<App> from, Encoding encoding)
      : from_(from), decoder_(encoding), csv_([this](int line, const auto& f) { record(line, f); }) {}

  void feed(std::string_view bytes) { csv_.feed(bytes); }

  // Call once, after the last feed: the Preview is moved out. The CSV reader is finished first
  // because it can still hand over a last record, which has to be in before the identities are
  // derived.
  Preview finish() {
    csv_.finish();
    if (!format_) throw ImportError("The file is empty.\nHeaders this program reads:\n" + known_headers());
    p_.encoding = decoder_.encoding();
    p_.encoding_guessed = decoder_.guessed();
    p_.uids = derive_identities(p_.app, keys_, p_.sets);
    // Swapping with an empty vector releases the buffer; clear() would keep the capacity.
    std::vector<IdentityKey>().swap(keys_);
    return std::move(p_);
  }

  std::size_t sets() const { return p_.sets.size(); }

 private:
  void record(int line, const std::vector<std::string>& raw) {
    if (blank_record(raw)) return;
    // A byte order mark settles the encoding, and this has to be known before the header itself is
    // decoded.
    if (!format_ && csv_.had_bom()) decoder_.saw_utf8();
    std::string error;
    const std::vector<std::string>* fields = decoder_.decode(raw, error);
    if (!format_) {
      // Without a readable header nothing else can be interpreted, so this ends the import, while
      // the same trouble in a later row only makes that row bad.
      if (!fields) throw ImportError("The header line " + error);
      header(*fields);
      return;
    }
    // Counts the non-blank records after the header, whether they end up as sets, skipped or bad.
    ++p_.rows;
    if (!fields) return add_bad(line, std::move(error));
    RowResult r = format_->parse(*fields);
    switch (r.kind) {
      case RowResult::Kind::set:
        // The limits count characters, not bytes, so accented names are not cut short by their
        // UTF-8 length.
        if (const std::size_t n = utf8_chars(r.set.exercise); n > MAX_EXERCISE_CHARS)
          return add_bad(line, "the exercise name is " + with_thousands(static_cast<long long>(n)) +
                                   " characters long (at most " + std::to_string(MAX_EXERCISE_CHARS) + ")");
        if (const std::size_t n = utf8_chars(r.set.note); n > MAX_NOTE_CHARS)
          return add_bad(line, "the note is " + with_thousands(static_cast<long long>(n)) +
                                   " characters long (at most " + with_thousands(MAX_NOTE_CHARS) + ")");
        add_set(line, std::move(r.set));
        break;
      case RowResult::Kind::skipped:
        ++p_.skipped[r.reason];
        break;
      case RowResult::Kind::bad:
        add_bad(line, std::move(r.reason));
        break;
    }
  }

  void header(const std::vector<std::string>& fields) {
    // Files separated by semicolons are taken to use the comma as decimal mark: "102,5" is 102.5.
    const bool decimal_comma = csv_.separator() == ';';
    // A format named by the caller is the only one tried; detection does not step in when it
    // fails.
    format_ = from_ ? make_format(*from_, fields, decimal_comma) : detect_format(fields, decimal_comma);
    if (!format_) {
      std::string found;
      // Shows at most 30 names, so that a very wide file does not flood the message.
      for (std::size_t k = 0; k < fields.size() && k < 30; ++k) found += (k ? ", " : "") + shown(trim(fields[k]));
      if (fields.size() > 30) found += ", ...";
      throw ImportError((from_ ? "This is not a " + std::string(app_name(*from_)) + " CSV export"
                               : std::string("This is not a CSV export this program can read")) +
                        " (its headers: " + found + ").\nHeaders it reads:\n" + known_headers());
    }
    p_.app = format_->app();
    p_.header_unit = format_->header_unit();
  }

  // The set as it will be logged, but in the file's terms; what only its
  // identity needs is kept as the identity's key.
  void add_set(int line, SourceSet&& s) {
    // Must come before the moves below, which empty the strings that the key is hashed from.
    keys_.push_back(identity_key(p_.app, s));
    // If the start text cannot be parsed, the set's date stands in for it.
    p_.origins.push_back({line, s.unit, parse_date_time(s.start).value_or(DateTime{s.date})});
    LogEntry e;
    e.date = s.date;
    e.exercise = std::move(s.exercise);
    e.weight = s.weight;
    e.reps = s.reps;
    e.rpe = s.rpe;
    e.note = std::move(s.note);
    // These fields must be in place before finish(), because derive_identities looks at week and
    // set_no to recognise a set of a planned session.
    if (p_.app == App::vantorq) {
      e.kind = std::move(s.kind);
      e.week = s.week;
      e.day = s.day;
      e.set_no = s.set_no;
      e.done = s.done;
    }
    p_.sets.push_back(std::move(e));
  }

  // The total keeps counting after the list is full: 1,500 malformed rows leave 1,000 entries in
  // `bad` and a bad_total of 1,500.
  void add_bad(int line, std::string reason) {
    ++p_.bad_total;
    if (p_.bad.size() < MAX_BAD_KEPT) p_.bad.push_back({line, std::move(reason)});
  }

  std::optional<App> from_;
  FieldDecoder decoder_;
  CsvReader csv_;
  std::unique_ptr<Format> format_;
  Preview p_;
  std::vector<IdentityKey> keys_;  // one per set
};

[[noreturn]] void out_of_memory(std::size_t sets) {
  throw ImportError("There is not enough memory to read this file (" + with_thousands(static_cast<long long>(sets)) +
                    " sets read before it ran out). Nothing was imported; close other programs or split the file.");
}

}  // namespace

Preview read_import(std::string_view text, std::optional<App> from, const ProgressFn& progress, Encoding encoding) {
  // Kept outside the try block because the collector is already destroyed when a handler runs, and
  // the out-of-memory message needs the count.
  std::size_t sets = 0;
  try {
    RowCollector rows(from, encoding);
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    // Pieces of 1 MiB let progress be reported along the way. They may cut a record in two, so the
    // CSV reader has to carry its state from one feed to the next. A text of 2.5 MiB takes three
    // pieces, and the last progress value is capped at the text's size.
    for (std::size_t pos = 0; pos < text.size(); pos += PIECE) {
      rows.feed(text.substr(pos, PIECE));
      sets = rows.sets();
      if (progress) progress(std::min(pos + PIECE, text.size()), text.size());
    }
    Preview p = rows.finish();
    if (progress) progress(text.size(), text.size());
    return p;
  } catch (const CsvError& e) {
    throw ImportError(std::string("The file's quoting is broken at ") + e.what());
  } catch (const std::bad_alloc&) {
    out_of_memory(sets);
  }
}

Preview read_import_file(const std::filesystem::path& path, std::optional<App> from, const ProgressFn& progress,
                         Encoding encoding) {
  const bool standard_input = path == "-";
  // Opened without waiting: a FIFO with no writer is refused below, not waited on.
  const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw ImportError("Cannot read " + path.string() + ": " + std::strerror(errno));
  // Closes the descriptor on every way out, exceptions included, but leaves standard input open,
  // as it was not opened here.
  struct FdCloser {
    int fd;
    bool own;
    ~FdCloser() {
      if (own) ::close(fd);
    }
  } closer{fd, !standard_input};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw ImportError("Cannot read " + path.string() + ": " + std::strerror(errno));
  if (!standard_input) {
    if (S_ISDIR(st.st_mode)) throw ImportError("Cannot read " + path.string() + ": it is a folder");
    // Checked on the open descriptor, not the path, so the file tested is the file read. The
    // non-blocking flag has done its work after this and is taken off again.
    if (!S_ISREG(st.st_mode))
      throw ImportError("Cannot read " + path.string() +
                        ": it is not a regular file (a FIFO, a device or a socket); save the export as a file, "
                        "or give - to read standard input");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  // A pipe has no known size, so its total is 0 and progress callers get 0 of 0; they must not
  // divide by it.
  const std::size_t total = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  std::size_t sets = 0;
  try {
    RowCollector rows(from, encoding);
    std::vector<char> buffer(std::size_t{1} << 20);
    std::size_t done = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      // A signal interrupted the read before data arrived; it is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw ImportError("Cannot read " + path.string() + ": " + std::strerror(errno));
      if (n == 0) break;
      rows.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      sets = rows.sets();
      done += static_cast<std::size_t>(n);
      // A file that grows while being read would otherwise report more than its total.
      if (progress) progress(std::min(done, total), total);
    }
    Preview p = rows.finish();
    if (progress) progress(total, total);
    return p;
  } catch (const CsvError& e) {
    throw ImportError(std::string("The file's quoting is broken at ") + e.what());
  } catch (const std::bad_alloc&) {
    out_of_memory(sets);
  }
}

namespace {

// Turns set i of the preview into the set as logged: the lifter's unit, the
// mapped name (never for Vantorq's own files, whose names are the logged ones).
class SetConverter {
 public:
  // Keeps references to both arguments, which must outlive the converter. The origins in
  // particular have to stay until the last set is converted.
  SetConverter(const Preview& preview, const ImportOptions& options) : preview_(preview), options_(options) {}

  void convert(std::size_t i, LogEntry& e) {
    // A unit given by the row wins; the unit chosen for the file fills in where the row has none.
    const std::optional<Unit> unit = preview_.origins[i].unit ? preview_.origins[i].unit : options_.file_unit;
    if (e.weight != 0 && !unit)
      throw ImportError("The file doesn't say whether its weights are kg or lb: choose the units");
    // Without a unit the weight is known to be 0 here, since the test above threw otherwise.
    e.weight = unit ? convert_weight(e.weight, *unit, options_.lifter_unit) : 0;
    if (preview_.app == App::vantorq) return;
    // Each distinct file name is mapped once and the result is reused for its later sets.
    auto [it, fresh] = names_.try_emplace(e.exercise);
    if (fresh) it->second = map_exercise(e.exercise, options_.mapping);
    // A fresh string, so that a long name's buffer is given back.
    std::string(it->second).swap(e.exercise);
  }

 private:
  const Preview& preview_;
  const ImportOptions& options_;
  std::unordered_map<std::string, std::string> names_;  // file name -> logged name
};

ImportSummary summary_of(const Preview& preview, const ImportOptions& options) {
  // Stops before the store is touched. The message gives the first bad row and counts the others:
  // a bad_total of 3 adds "(and 2 more malformed rows)".
  if (!preview.bad.empty() && !options.skip_bad) {
    const BadRow& first = preview.bad.front();
    std::string more = preview.bad_total > 1
                           ? " (and " + with_thousands(static_cast<long long>(preview.bad_total - 1)) +
                                 " more malformed row" + (preview.bad_total > 2 ? "s" : "") + ")"
                           : "";
    throw ImportError("Line " + std::to_string(first.line) + ": " + first.reason + more + ". Nothing was imported.");
  }
  ImportSummary sum;
  sum.app = preview.app;
  sum.total = preview.sets.size();
  sum.skipped = preview.skipped;
  sum.bad_skipped = preview.bad_total;
  sum.first = preview.first_date();
  sum.last = preview.last_date();
  sum.dry_run = options.dry_run;
  return sum;
}

void add_to_store(Store& store, const std::vector<LogEntry>& sets, const std::vector<std::string>& uids,
                  const ImportOptions& options, ImportSummary& sum) {
  std::function<void(std::size_t)> step;
  // Left empty when the caller wants no progress. The lambda holds references, which is fine
  // because it is used only during the call below.
  if (options.progress) step = [&](std::size_t done) { options.progress(done, sets.size()); };
  // A dry run goes through the same store call with the flag false, so its counts come from the
  // same place as those of a real import.
  const Store::ImportCount count = store.import_lifts(sets, uids, !options.dry_run, step);
  sum.added = count.added;
  sum.present = count.present;
  sum.deleted = count.deleted;
}

[[noreturn]] void import_out_of_memory(std::size_t sets) {
  throw ImportError("There is not enough memory to import " + with_thousands(static_cast<long long>(sets)) +
                    " sets at once. Nothing was imported; close other programs or split the file.");
}

}  // namespace

// Works on a copy, leaving the preview in the file's terms. Throws ImportError when a weighted set
// has no unit from either the row or the options.
std::vector<LogEntry> planned_sets(const Preview& preview, const ImportOptions& options) {
  std::vector<LogEntry> out(preview.sets);
  SetConverter converter(preview, options);
  for (std::size_t i = 0; i < out.size(); ++i) converter.convert(i, out[i]);
  return out;
}

// The preview stays unchanged, so it can be run again, for example first as a dry run and then for
// real. The price is a second copy of all sets in memory.
ImportSummary run_import(Store& store, const Preview& preview, const ImportOptions& options) {
  ImportSummary sum = summary_of(preview, options);
  try {
    add_to_store(store, planned_sets(preview, options), preview.uids, options, sum);
  } catch (const std::bad_alloc&) {
    import_out_of_memory(preview.sets.size());
  } catch (const StoreError& e) {
    // SQLite's extended result codes keep the primary code in the low byte, so the mask catches
    // the variants of NOMEM too. Other store errors pass on unchanged.
    if ((e.code() & 0xff) == SQLITE_NOMEM) import_out_of_memory(preview.sets.size());
    throw;
  }
  return sum;
}

// Converts the sets in place to avoid the second copy. If this throws midway, some sets may
// already be in the lifter's unit while others are not, so the preview must not be used again; a
// retry would convert weights twice.
ImportSummary run_import(Store& store, Preview&& preview, const ImportOptions& options) {
  ImportSummary sum = summary_of(preview, options);
  try {
    SetConverter converter(preview, options);
    for (std::size_t i = 0; i < preview.sets.size(); ++i) converter.convert(i, preview.sets[i]);
    // Where the sets stood in the file is no longer needed: its memory goes back before the store's work.
    std::vector<SetOrigin>().swap(preview.origins);
    add_to_store(store, preview.sets, preview.uids, options, sum);
  } catch (const std::bad_alloc&) {
    import_out_of_memory(preview.sets.size());
  } catch (const StoreError& e) {
    if ((e.code() & 0xff) == SQLITE_NOMEM) import_out_of_memory(preview.sets.size());
    throw;
  }
  // Frees the sets and identities now and leaves the caller an empty preview instead of a
  // half-used one.
  preview = Preview();
  return sum;
}

std::string skipped_text(const std::map<std::string, std::size_t>& skipped) {
  std::vector<std::pair<std::string, std::size_t>> order(skipped.begin(), skipped.end());
  // The map delivers reasons in alphabetical order and the stable sort keeps that order among
  // equal counts. Counts of 3 "no reps" and 12 "malformed" read "12 malformed, 3 no reps".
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
  // When all sets were there already, the source and date range are left out. Sets deleted earlier
  // are not counted as present, so they lead to the longer form.
  if (s.added == 0 && s.total > 0 && s.present == s.total) {
    out += ": all already present";
  } else {
    out += " from " + std::string(app_name(s.app));
    if (s.first && s.last) out += " (" + iso_date(*s.first) + " to " + iso_date(*s.last) + ")";
    std::vector<std::string> notes;
    if (s.present) notes.push_back(with_thousands(static_cast<long long>(s.present)) + " already present");
    if (s.deleted)
      notes.push_back(with_thousands(static_cast<long long>(s.deleted)) + " deleted here before, not brought back");
    // The first note follows "; " and later ones ", ", as in "; 50 already present, 2 deleted here
    // before, not brought back".
    for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? ", " : "; ") + notes[i];
  }
  std::size_t skipped = s.bad_skipped;
  for (const auto& [reason, count] : s.skipped) skipped += count;
  if (skipped) {
    // Works on a copy, so that malformed rows can be listed and sorted among the other reasons
    // without changing the summary.
    auto reasons = s.skipped;
    if (s.bad_skipped) reasons["malformed"] = s.bad_skipped;
    out += "; skipped " + with_thousands(static_cast<long long>(skipped)) + " row" + (skipped == 1 ? "" : "s") + ": " +
           skipped_text(reasons);
  }
  return out;
}

}  // namespace vantorq::import
