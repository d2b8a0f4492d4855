// Every write of the store keeps the rules of a change record: what breaks
// them is refused with the row and field named and changes nothing, and
// whatever is stored travels in the change feed and survives a dump and
// restore. Rows an older version stored against the rules are repaired once.

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "core/test_store_support.h"
#include "support/expect_throws.h"
#include "vantorq/common/change_record.h"

namespace vantorq::testing {
namespace {

using nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

// The byte FF occurs nowhere in valid UTF-8. The hex escape ends at the 'u', which is not a hex
// digit.
const std::string BAD_BYTE = "Sq\xffuat";
const std::string NONCHARACTER = "note \xEF\xBF\xBE";  // U+FFFE
// Written in two parts because a hex escape takes all the hex digits that follow it: "\x01b" would
// be the single character 1B and not 01 followed by 'b'.
const std::string CONTROL = std::string("a\x01") + "b";
const std::string LONG_NOTE(MAX_NOTE_CHARS + 1, 'x');
// Repeats whole texts, where the string constructor can repeat only one byte. This keeps
// characters and bytes apart: 101 times "\xC3\xA4" is 101 characters in 202 bytes.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Rows the feed must carry: every set, body record, synced setting and deletion.
std::size_t stored_rows(const std::filesystem::path& db) {
  // Counted by SQL straight from the tables, so the number does not depend on the store's own feed
  // code that it is compared with.
  Raw raw(db);
  // Settings are picked by key because others, such as "cloud_seq", may be stored but stay out of
  // the feed. Deleted settings are left out of the tombstone count for the feed comparison.
  return std::stoul(raw.one(
      "SELECT (SELECT count(*) FROM lifts) + (SELECT count(*) FROM bodyweight) + (SELECT count(*) FROM bodyfat) + "
      "(SELECT count(*) FROM settings WHERE key IN ('name', 'units', 'increment', 'start', 'height', "
      "'bodyweight_start', 'bodyfat_start', 'bodyfat_method', 'age', 'sex')) + "
      "(SELECT count(*) FROM tombstones WHERE kind <> 'setting')"));
}

using StoreRules = StoreTest;

TEST_F(StoreRules, AWriteThatBreaksTheRulesIsRefusedNamingRowAndFieldAndKeepsNothing) {
  // `write` is run against a freshly filled store, and each text in `said` has to occur somewhere
  // in the error message, in no particular order.
  struct Case {
    const char* name;
    std::function<void(Store&)> write;
    std::vector<std::string> said;  // parts of the message
  };
  // Starts from a valid set and lets the caller spoil it, so the refusal can be put down to that
  // one change.
  auto set_with = [](auto change) {
    LogEntry e = logged_set("Squat", ymd(2025, 1, 6), 100, 5);
    change(e);
    return e;
  };
  // The message cannot repeat a broken byte, so the first case expects U+FFFD (EF BF BD) in its
  // place. Positions are counted from 1 in the messages, as in "set 2 of 2".
  const Case cases[] = {
      {"exercise not UTF-8",
       [&](Store& s) { s.add_lift(set_with([&](LogEntry& e) { e.exercise = BAD_BYTE; })); },
       {"cannot save the set (2025-01-06 Sq\xEF\xBF\xBDuat)", "exercise is not valid UTF-8", "nothing was saved"}},
      {"exercise too long",
       [&](Store& s) { s.add_lift(set_with([&](LogEntry& e) { e.exercise = repeat("\xC3\xA4", 101); })); },
       {"exercise is longer than 100 characters"}},
      {"note with U+FFFE",
       [&](Store& s) { s.add_lift(set_with([&](LogEntry& e) { e.note = NONCHARACTER; })); },
       {"note holds a character that is not allowed (U+FFFE)"}},
      {"note with a control character",
       [&](Store& s) { s.add_lift(set_with([&](LogEntry& e) { e.note = CONTROL; })); },
       {"(U+0001)"}},
      {"infinite weight",
       [&](Store& s) { s.add_lift(set_with([](LogEntry& e) { e.weight = std::numeric_limits<double>::infinity(); })); },
       {"weight is out of range"}},
      {"effort above 10",
       [&](Store& s) { s.add_lift(set_with([](LogEntry& e) { e.rpe = 10.5; })); },
       {"rpe is above 10"}},
      {"second set of a session",
       [&](Store& s) {
         // The first set is valid and the second is not. Week 3, day 0 already holds a set of 90,
         // so the unchanged dump shows both that the first new set was not kept and that the old
         // session was not cleared.
         s.save_workout(3, 0, {logged_set("Squat", ymd(2025, 1, 6), 100, 5, {.set_no = 1}), set_with([&](LogEntry& e) {
                                 e.set_no = 2;
                                 e.note = LONG_NOTE;
                               })});
       },
       {"cannot save set 2 of 2 (2025-01-06 Squat)", "note is longer than 2000 characters",
        "nothing of the session was saved"}},
      {"third imported set",
       [&](Store& s) {
         // This has 31 hex digits; the 1, 2 or 3 added to it completes the 32 an imported identity
         // needs, so the uids are valid and only the reps are wrong.
         const std::string h = "0f3c00000000400080000000000000a";
         s.import_lifts({logged_set("Squat", ymd(2025, 1, 6), 100, 5), logged_set("Squat", ymd(2025, 1, 7), 100, 5),
                         set_with([](LogEntry& e) { e.reps = -3; })},
                        {"imp:strong:" + h + "1", "imp:strong:" + h + "2", "imp:strong:" + h + "3"});
       },
       {"cannot import set 3 of 3", "reps is below 0", "nothing was imported"}},
      {"bodyweight NaN",
       [](Store& s) {
         // NaN compares false with every bound, so a check of the form "below the minimum or above
         // the maximum" would let it through.
         s.set_bodyweight({2, ymd(2025, 1, 13), std::nan("")});
       },
       {"bodyweight of week 2", "weight is out of range"}},
      {"body fat of month 0",
       [](Store& s) {
         s.set_bodyfat({0, ymd(2025, 1, 13), 15, "DEXA", std::nullopt});
       },
       {"body-fat reading of month 0", "month is below 1"}},
      {"body-fat method not UTF-8",
       [](Store& s) {
         // C0 AF is an overlong form of '/', which UTF-8 forbids although the bytes look like a
         // lead byte and its continuation.
         s.set_bodyfat({1, ymd(2025, 1, 13), 15, "\xC0\xAF", 80.0});
       },
       {"method is not valid UTF-8"}},
      {"units furlongs", [](Store& s) { s.set("units", "furlongs"); }, {"setting \"units\"", "not one of lb/kg"}},
      {"start 2026-02-30", [](Store& s) { s.set("start", "2026-02-30"); }, {"not a YYYY-MM-DD date"}},
      {"increment -5", [](Store& s) { s.set("increment", "-5"); }, {"not a number above 0 up to 1000"}},
      {"height 1e400", [](Store& s) { s.set("height", "1e400"); }, {"setting \"height\""}},
      {"a stamp that is none", [](Store& s) { s.set("name", "Al", "yesterday"); }, {"change stamp"}},
      {"undo of a broken set",
       [](Store& s) {
         // This record exists because the loop below saves week 1, day 0 before it runs the case.
         // Its note is spoiled in a copy, so the stored set changes only if write_over takes it.
         ChangeRecord r = *s.local_record("set:1:0:Squat:1", "lift");
         r["data"]["note"] = CONTROL;
         s.write_over({r});
       },
       {"cannot write set:1:0:Squat:1 back", "note holds"}},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps one refused write from affecting the next.
    TempDir dir;
    Store s(dir / "data.db");
    s.save_workout(1, 0, {logged_set("Squat", ymd(2025, 1, 6), 100, 5, {.set_no = 1})});
    s.save_workout(3, 0, {logged_set("Squat", ymd(2025, 1, 6), 90, 5, {.set_no = 1})});
    s.set("units", "kg");
    const std::string before = s.dump();
    SCOPED_TRACE(c.name);
    if (auto e = expect_throws<RefusedWrite>([&] { c.write(s); })) {
      for (const auto& part : c.said) EXPECT_NE(std::string(e->what()).find(part), std::string::npos) << e->what();
    }
    // Checked even if no error was thrown, so a write that goes through by mistake shows up here
    // as well.
    EXPECT_EQ(s.dump(), before) << c.name;
    EXPECT_EQ(stored_rows(dir / "data.db"), s.changes().size()) << c.name;
  }
}

TEST_F(StoreRules, TextsUpToTheirLimitsAndValuesAsTypedAreKept) {
  Store s(db_path());
  // This name is exactly at its limit in characters and takes twice as many bytes, so a limit on
  // bytes would refuse it.
  LogEntry e = logged_set(repeat("\xC3\x9C", MAX_EXERCISE_CHARS), ymd(2025, 1, 6), 100, 5);
  // Tab, carriage return and line feed are the control characters a note may hold. They fill the
  // last three places: with a limit of 2000, that is 1997 four-byte characters plus 3, or 7991
  // bytes.
  e.note = repeat("\xF0\x9F\x92\xAA", MAX_NOTE_CHARS - 3) + "\t\r\n";  // characters, not bytes, are counted
  e.rpe = 10;
  s.add_lift(e);
  // Month 13, 100 percent and a method of full length are all upper bounds that still count as
  // valid.
  s.set_bodyfat({13, ymd(2025, 12, 1), 100, repeat("m", MAX_METHOD_CHARS), std::nullopt});
  // Not every odd value is refused: a height that is no number, an empty increment and blanks
  // around a number are kept as typed.
  for (auto [key, value] : {std::pair{"height", "tall"},
                            {"increment", ""},
                            {"increment", " 2.5 "},
                            {"age", "30"},
                            {"start", "2026-02-27"},
                            {"units", "lb"},
                            {"name", "Zoë"}})
    EXPECT_NO_THROW(s.set(key, value)) << key << "=" << value;
  EXPECT_EQ(s.lifts().at(0).note, e.note);
  EXPECT_EQ(stored_rows(db_path()), s.changes().size());
}

// Every public write, fed random valid and invalid values in a random order:
// a refused write changes nothing, every stored row is in the feed, and a
// dump restored into an empty store dumps equal.
TEST_F(StoreRules, AnySequenceOfWritesKeepsEveryRowInTheFeed) {
  // The fixed seed gives the same sequence on each run with the same standard library, so a
  // failing step number can be reproduced.
  std::mt19937 rng(27);
  // The pool must not be empty, since size() - 1 would wrap round to a huge index.
  auto pick = [&](const auto& pool) {
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
  };
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
  // Both ends are included and lo must not exceed hi, which is why the callers below test for an
  // empty list before they ask for an index up to size - 1.
  auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Each pool: values the store takes, then values it refuses; one in ten is picked from the second half.
  const std::vector<std::string> names{"Squat",
                                       "Bench Press",
                                       "Zercher Squat",
                                       "Ünïcødé \xF0\x9F\x92\xAA",
                                       BAD_BYTE,
                                       "",
                                       repeat("n", MAX_EXERCISE_CHARS + 1),
                                       "Sq\x7f"};
  const std::vector<std::string> notes{"",           "easy",  "two\nlines\tand\r", repeat("\xC3\xA4", MAX_NOTE_CHARS),
                                       NONCHARACTER, CONTROL, LONG_NOTE,           "\xED\xA0\x80 lone surrogate"};
  const double inf = std::numeric_limits<double>::infinity();
  // The split lies at half the size, here after 185.5. A value added to one half alone would move
  // it and mix valid and invalid values.
  const std::vector<double> numbers{0, 2.5, 100, 185.5, -1, MAX_WEIGHT * 2, inf, std::nan("")};
  const std::vector<std::string> kinds{"training", "test", "baseline", "warmup"};
  // Synced settings stand beside keys such as "rest_heavy" and "my_own_key", which stored_rows
  // does not count; writing those must leave the feed's size alone.
  const std::vector<std::string> keys{"units",          "increment",  "start",     "height",     "name",       "age",
                                      "bodyfat_method", "rest_heavy", "cloud_seq", "tip_folded", "my_own_key", "sex"};
  // Whether a value is valid depends on the key it is paired with: "furlongs" is refused for units
  // but breaks no rule of a plain text, so this pool has no valid half.
  const std::vector<std::string> values{"kg",  "lb", "furlongs", "2026-01-05", "2026-02-30", "-5", "1e400",  "5",
                                        "abc", "",   "180",      BAD_BYTE,     CONTROL,      "1",  LONG_NOTE};
  // Mostly from the first half (which the store takes, the "Sq\x7f" name aside), sometimes from the second.
  auto mostly = [&](const auto& pool) {
    const std::size_t half = pool.size() / 2;
    return chance(90) ? pool[std::uniform_int_distribution<std::size_t>(0, half - 1)(rng)]
                      : pool[std::uniform_int_distribution<std::size_t>(half, pool.size() - 1)(rng)];
  };
  // The small chances add up. Name, weight, reps, note, kind and effort are all drawn from the
  // valid values in about 61 sets of 100 (0.9 × 0.9 × 0.95 × 0.9 × 0.95 × 0.925), so refused sets
  // are common without crowding out the good ones.
  auto random_set = [&] {
    LogEntry e =
        logged_set(mostly(names), ymd(2025, 1, between(1, 28)), mostly(numbers), chance(95) ? between(0, 12) : -1);
    e.note = mostly(notes);
    e.kind = chance(95) ? kinds[static_cast<std::size_t>(between(0, 2))] : "warmup";
    if (chance(30)) e.rpe = pick(std::vector<double>{8, 9.5, 10, 11});
    if (chance(50)) {
      e.week = chance(95) ? between(0, 52) : 53;
      e.day = chance(95) ? between(0, 2) : -1;
      e.set_no = chance(95) ? between(0, 4) : -1;
    }
    e.done = chance(80);
    return e;
  };
  // Nine times in ten no stamp is passed; otherwise the text is not a stamp and the write must be
  // refused.
  auto random_stamp = [&] { return chance(90) ? std::optional<std::string>() : std::optional<std::string>("zzz"); };

  Store s(db_path());
  int refused = 0, written = 0, imported = 0;
  for (int step = 0; step < 600; ++step) {
    const std::string before = s.dump();
    // Of the 14 numbers, 0 and 1 both add a set, which makes adding twice as likely as any other
    // operation, and 13 goes to the default branch.
    const int op = between(0, 13);
    try {
      switch (op) {
        case 0:
        case 1:
          s.add_lift(random_set());
          break;
        case 2: {
          std::vector<LogEntry> entries;
          // The count may be 0, so saving a session without sets is tried too.
          for (int k = between(0, 3); k > 0; --k) entries.push_back(random_set());
          s.save_workout(between(0, 52), between(0, 2), entries);
          break;
        }
        case 3:
          s.set_bodyweight({chance(90) ? between(0, 52) : 53, ymd(2025, 2, between(1, 28)), mostly(numbers)},
                           random_stamp());
          break;
        case 4:
          // The cut counts bytes, not characters. For the long note of two-byte characters, 120
          // bytes are 60 whole characters, so the cut itself does not break the UTF-8.
          s.set_bodyfat(
              {chance(90) ? between(1, 13) : 0, ymd(2025, 2, between(1, 28)), mostly(numbers),
               mostly(notes).substr(0, 120), chance(50) ? std::optional<double>(mostly(numbers)) : std::nullopt},
              random_stamp());
          break;
        case 5:
          s.set(pick(keys), pick(values), random_stamp());
          break;
        case 6: {
          const auto all = s.lifts();
          if (!all.empty()) s.delete_lift(*all[static_cast<std::size_t>(between(0, int(all.size()) - 1))].id);
          break;
        }
        case 7:
          // The week or month may hold no record, so deleting something absent is covered as well.
          if (chance(50)) s.delete_bodyweight(between(0, 52));
          else s.delete_bodyfat(between(1, 13));
          break;
        case 8: {
          std::vector<LogEntry> sets;
          std::vector<std::string> uids;
          for (int k = between(1, 4); k > 0; --k) {
            sets.push_back(random_set());
            // 32 digits and the closing zero. The counter runs on through all steps, so no import
            // repeats an earlier identity.
            char hex[33];
            std::snprintf(hex, sizeof hex, "%032x", ++imported);
            uids.push_back(std::string("imp:test:") + hex);
          }
          s.import_lifts(sets, uids);
          break;
        }
        case 9: {
          std::vector<std::string> uids;
          for (const auto& d : s.recently_deleted())
            if (chance(50)) uids.push_back(d.uid);
          s.undelete(uids);
          break;
        }
        case 10: {
          const auto feed = s.changes();
          if (feed.empty()) break;
          ChangeRecord r = feed[static_cast<std::size_t>(between(0, int(feed.size()) - 1))];
          // Only live records are spoiled: a deletion has null data, and assigning a member to it
          // would turn that null into an object.
          if (!r["deleted"].get<bool>() && r["kind"] == "lift") r["data"]["note"] = mostly(notes);
          if (!r["deleted"].get<bool>() && r["kind"] == "setting") r["data"]["value"] = pick(values);
          s.write_over({r});
          break;
        }
        // The stamp lies an hour ahead of the test clock. 600 steps of at most 5 seconds come to
        // 50 minutes, so the clock never catches up with such a record during the run.
        case 11: {
          // A record received from elsewhere, one member of it perhaps broken.
          ChangeRecord r = {{"uid", "bw:" + std::to_string(between(0, 52))},
                            {"kind", "bodyweight"},
                            {"updated", utc_stamp(clock_.now() + std::chrono::hours(1))},
                            {"deleted", chance(20)}};
          // The week is read back from the uid, "bw:17" giving 17, because a mismatch would refuse
          // the record before its weight mattered.
          r["data"] = {{"week", std::stoi(r["uid"].get<std::string>().substr(3))},
                       {"date", "2025-03-03"},
                       {"weight", mostly(numbers)}};
          if (chance(40)) {
            const std::string key = pick(keys);
            // The right side is built in full before it is assigned, so the old stamp can still be
            // read from the record being replaced.
            r = {{"uid", "setting:" + key},
                 {"kind", "setting"},
                 {"updated", r["updated"]},
                 {"deleted", false},
                 {"data", {{"key", key}, {"value", pick(values)}}}};
          }
          s.apply(std::vector<ChangeRecord>{r});
          break;
        }
        case 12: {
          std::vector<std::string> uids;
          for (const auto& r : s.changes())
            if (chance(10)) uids.push_back(r["uid"].get<std::string>());
          s.delete_records(uids);
          break;
        }
        // Saves a stored session again without its first set, so the rest has to move up; a
        // session of one set is saved empty. Week and day can be dereferenced because the set came
        // from a session.
        default: {
          const auto session = s.workout(between(0, 52), between(0, 2));
          if (!session.empty()) s.save_workout(*session[0].week, *session[0].day, {session.begin() + 1, session.end()});
          break;
        }
      }
      // Also counts steps that found nothing to do, such as a delete in an empty store.
      ++written;
    } catch (const RefusedWrite&) {
      ++refused;
      ASSERT_EQ(s.dump(), before) << "step " << step << ", operation " << op << ": a refused write kept something";
    } catch (const MergeError&) {
      ++refused;
      ASSERT_EQ(s.dump(), before) << "step " << step << ", operation " << op << ": a refused merge kept something";
    }
    // At least a millisecond passes, so the next step's writes do not share this step's time.
    clock_.advance(std::chrono::milliseconds(between(1, 5000)));
    // Checked after each step and not just at the end, so a lost row is reported with the
    // operation that lost it.
    ASSERT_EQ(stored_rows(db_path()), s.changes().size()) << "step " << step << ", operation " << op;
  }
  // Both kinds of input came up often.
  EXPECT_GT(refused, 100);
  EXPECT_GT(written, 100);
  // Guards against a run in which deletions leave hardly anything for the restore below to prove.
  EXPECT_GT(s.lifts().size(), 20u);

  const std::string dump = s.dump();
  Store copy(dir_ / "copy.db");
  // The restore goes through the same rules as a received record, so a stored value that breaks
  // them would stop it here.
  copy.apply(read_change_records(dump));
  EXPECT_EQ(copy.dump(), dump);
  EXPECT_EQ(json::parse(dump).size(), stored_rows(db_path()));
}

// A file whose rows an older version stored against today's rules.
TEST_F(StoreRules, RowsOfAnOlderVersionAreRepairedOnceAndKeepTheirOriginals) {
  {
    // The rows are written validly first, and the block closes the store before SQL changes the
    // file behind its back.
    Store s(db_path());
    s.save_workout(2, 1, {logged_set("Squat", ymd(2025, 1, 15), 100, 5, {.set_no = 1})});
    s.add_lift(logged_set("Bench Press", ymd(2025, 1, 16), 80, 5));
    s.set_bodyfat({1, ymd(2025, 1, 30), 15, "DEXA", std::nullopt});
    s.set("units", "kg");
    s.set("increment", "2.5");
    s.set("start", "2025-01-06");
  }
  {
    Raw raw(db_path());
    raw.exec("UPDATE lifts SET note = '" + LONG_NOTE + "' WHERE exercise = 'Squat'");
    // The bad byte is given as a blob cast to text, which keeps the SQL statement itself valid
    // UTF-8.
    raw.exec("UPDATE lifts SET exercise = CAST(X'4265ff6e6368' AS TEXT), rpe = 12 WHERE exercise = 'Bench Press'");
    raw.exec("UPDATE bodyfat SET method = 'DE' || char(1) || 'XA'");
    raw.exec("UPDATE settings SET value = 'furlongs' WHERE key = 'units'");
    raw.exec("UPDATE settings SET value = '-5' WHERE key = 'increment'");
    raw.exec("UPDATE settings SET value = '2026-02-30' WHERE key = 'start'");
    // The repair on opening depends on the file's version number; set back to 0, the file counts
    // as an older one at the next open.
    raw.exec("PRAGMA user_version = 0");
  }
  // Moves the clock on, so the repair's stamp differs from the stamps of the original writes.
  tick(1000);
  const std::string repaired_at = stamp();
  std::string dump;
  {
    Store s(db_path());
    EXPECT_EQ(stored_rows(db_path()), s.changes().size());
    auto sets = s.lifts();
    ASSERT_EQ(sets.size(), 2u);
    // Each field has its own repair: the note loses its one surplus character, broken bytes and
    // control characters become U+FFFD, and the effort of 12 is dropped. Of the settings, the
    // units fall back to "lb", the increment becomes empty, and the start no longer exists at all.
    EXPECT_EQ(sets[0].note, std::string(MAX_NOTE_CHARS, 'x'));
    EXPECT_EQ(sets[1].exercise, "Be\xEF\xBF\xBDnch");
    EXPECT_FALSE(sets[1].rpe);
    EXPECT_EQ(s.bodyfats().at(0).method, "DE\xEF\xBF\xBDXA");
    EXPECT_EQ(s.get("units"), "lb");
    EXPECT_EQ(s.get("increment"), "");
    EXPECT_EQ(s.get("start"), std::nullopt);
    // Stamped afresh, so that the repaired versions win on every other copy.
    for (const auto& r : s.changes()) EXPECT_EQ(r["updated"], repaired_at) << r.dump();
    dump = s.dump();
  }
  Raw raw(db_path());
  // The originals are kept unchanged, one row for each repaired field, with numbers as text. The
  // exercise is left out of this list and counted separately below.
  EXPECT_EQ(raw.rows("SELECT field, original FROM repaired WHERE field IN ('note', 'rpe', 'method', 'value') "
                     "ORDER BY field, original"),
            (Rows{{"method", std::string("DE\x01XA")},
                  {"note", LONG_NOTE},
                  {"rpe", "12"},
                  {"value", "-5"},
                  {"value", "2026-02-30"},
                  {"value", "furlongs"}}));
  EXPECT_EQ(raw.one("SELECT count(*) FROM repaired WHERE field = 'exercise'"), "1");
  // Once: opening again repairs nothing more and stamps nothing new.
  tick(1000);
  {
    Store s(db_path());
    EXPECT_EQ(s.dump(), dump);
  }
  Store copy(dir_ / "copy.db");
  copy.apply(read_change_records(dump));
  EXPECT_EQ(copy.dump(), dump);
}

// A disk that fills up: while `full_disk_on` is set, every write to a
// write-ahead log fails with SQLITE_FULL, as a commit on a full disk does.
// Installed as the default file layer for the test's lifetime.
bool full_disk_on = false;
// The layer that was the default before. SQLite's callbacks are plain function pointers that
// cannot capture anything, so this and the switch have to be globals.
sqlite3_vfs* full_disk_real = nullptr;

// SQLite sees just a sqlite3_file*, so `base` must stay the first member for the casts to hold.
// `real` points into the same block of memory, right behind this struct, and is not freed
// separately.
struct FullDiskFile {
  sqlite3_file base;
  sqlite3_file* real;
  bool wal;
};
sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<FullDiskFile*>(f)->real; }

// The entries follow the member order of sqlite3_io_methods. Version 3 promises the shared-memory
// and fetch calls, and they are forwarded without a check, so the real layer's table must have
// them too.
const sqlite3_io_methods FULL_DISK_IO = {
    3,
    [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); },
    [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real_of(f)->pMethods->xRead(real_of(f), b, n, o); },
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      // Fails before anything reaches the real file, so the log keeps its old content. The
      // database file and other files stay writable.
      if (full_disk_on && reinterpret_cast<FullDiskFile*>(f)->wal) return SQLITE_FULL;
      return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
    },
    [](sqlite3_file* f, sqlite3_int64 n) { return real_of(f)->pMethods->xTruncate(real_of(f), n); },
    [](sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* n) { return real_of(f)->pMethods->xFileSize(real_of(f), n); },
    [](sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); },
    [](sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); },
    [](sqlite3_file* f, int* r) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), r); },
    [](sqlite3_file* f, int op, void* a) { return real_of(f)->pMethods->xFileControl(real_of(f), op, a); },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); },
    [](sqlite3_file* f, int p, int sz, int e, void volatile** out) {
      return real_of(f)->pMethods->xShmMap(real_of(f), p, sz, e, out);
    },
    [](sqlite3_file* f, int o, int n, int fl) { return real_of(f)->pMethods->xShmLock(real_of(f), o, n, fl); },
    [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); },
    [](sqlite3_file* f, int d) { return real_of(f)->pMethods->xShmUnmap(real_of(f), d); },
    [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real_of(f)->pMethods->xFetch(real_of(f), o, n, p); },
    [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), o, p); },
};

// Must be created before the store that is to use it and outlive it, because open files call back
// into this layer.
class FullDiskLayer {
 public:
  FullDiskLayer() {
    full_disk_real = sqlite3_vfs_find(nullptr);
    // The copy keeps the real layer's other functions, so deleting files, time and randomness work
    // as before; just the name, the file size and xOpen are replaced.
    vfs_ = *full_disk_real;
    vfs_.zName = "full-disk";
    // SQLite reserves this many bytes for each open file: the wrapper first, then room for the
    // real layer's own file object.
    vfs_.szOsFile = static_cast<int>(sizeof(FullDiskFile)) + full_disk_real->szOsFile;
    vfs_.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
      auto* ff = reinterpret_cast<FullDiskFile*>(f);
      ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
      ff->wal = (flags & SQLITE_OPEN_WAL) != 0;
      const int rc = full_disk_real->xOpen(full_disk_real, name, ff->real, flags, out);
      // SQLite calls xClose whenever pMethods is set, even after a failed open. Null keeps it from
      // forwarding calls to a real file that has no methods.
      ff->base.pMethods = rc == SQLITE_OK && ff->real->pMethods ? &FULL_DISK_IO : nullptr;
      return rc;
    };
    // The 1 makes this the default layer, so a store opened by path alone goes through it.
    sqlite3_vfs_register(&vfs_, 1);
  }
  // Clears the switch first, so a test that ends early does not leave the full disk on, then makes
  // the real layer the default again.
  ~FullDiskLayer() {
    full_disk_on = false;
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(full_disk_real, 1);
  }

 private:
  // SQLite keeps the address of this object while it is registered, so it must not move.
  sqlite3_vfs vfs_{};
};

// A restore whose commit meets a full disk says exactly what was kept.
TEST_F(StoreRules, AFullDiskAtTheFirstRecordSaysNothingWasApplied) {
  // Declared before the store so that it is destroyed after it.
  FullDiskLayer layer;
  Store s(db_path());
  const json records = json::array({{{"uid", "bw:1"},
                                     {"kind", "bodyweight"},
                                     {"updated", T1},
                                     {"deleted", false},
                                     {"data", {{"week", 1}, {"date", "2025-01-13"}, {"weight", 80}}}},
                                    {{"uid", "bw:2"},
                                     {"kind", "bodyweight"},
                                     {"updated", T1},
                                     {"deleted", false},
                                     {"data", {{"week", 2}, {"date", "2025-01-20"}, {"weight", 81}}}}});
  // Switched on only now: creating the tables on opening needs a log that can be written.
  full_disk_on = true;
  if (auto e = expect_throws<ApplyError>([&] { s.apply(records); }, std::nullopt,  // refused on a full disk
                                         "change record 1 of 2 could not be written: ", TextIs::part)) {
    // The index counts from 0 while the message counts from 1, so index 0 belongs to "record 1 of
    // 2".
    EXPECT_EQ(e->index(), 0u);
    EXPECT_EQ(e->merged(), 0);
    EXPECT_NE(std::string(e->what()).find("(nothing was applied; nothing after it)"), std::string::npos) << e->what();
  }
  full_disk_on = false;
  EXPECT_TRUE(s.bodyweights().empty());
  // The same call succeeds once there is room, which shows that the failed commit left no
  // half-open transaction behind.
  EXPECT_EQ(s.apply(records), 2);
}

}  // namespace
}  // namespace vantorq::testing
