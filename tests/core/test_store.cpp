// The local store: file creation, migration of older files, settings, sets,
// sessions, body records and failure behaviour, on real files.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/test_store_support.h"
#include "support/expect_throws.h"
#include "support/temp_dir.h"

namespace vantorq::testing {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// Returns the nine permission bits. If stat fails, the expectation is recorded and the zeroed
// struct gives 0, which matches none of the modes the tests ask for.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A random identity is 32 lowercase hex digits with a 4 at index 12, the place of the version
// digit in a version 4 UUID written without dashes. The length is tested first, which keeps
// uid[12] in range. An identity such as "set:5:0:Squat:2" fails on its length alone.
bool is_random_uid(const std::string& uid) {
  return uid.size() == 32 && uid[12] == '4' &&
         std::all_of(uid.begin(), uid.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); });
}

using StoreFile = StoreTest;

TEST_F(StoreFile, NewFileHasTheSchemaAndPrivatePermissions) {
  // Neither folder exists yet, so opening the store has to create both, and their modes are
  // checked below.
  fs::path p = dir_ / "a" / "b" / "data.db";
  { Store s(p); }
  {
    // The write-ahead log holds the same data: it gets the file's permissions.
    Store w(dir_ / "wal.db");
    // The write makes the log file appear, and it has to be inspected while this store is open
    // because SQLite normally removes the log when the last connection closes.
    w.set("cloud_token", "t");
    EXPECT_EQ(mode_of(dir_ / "wal.db-wal"), 0600u);
  }
  EXPECT_EQ(mode_of(dir_ / "a"), 0700u);
  EXPECT_EQ(mode_of(dir_ / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(p), 0600u);
  // Made whole aside and moved in place: nothing of the making is left beside it.
  for (const auto& entry : fs::directory_iterator(p.parent_path()))
    EXPECT_EQ(entry.path().string().find(".new-"), std::string::npos) << entry.path();

  Raw raw(p);
  // WAL mode is recorded in the database file, so a separate connection sees it after the store
  // has closed.
  EXPECT_EQ(raw.one("PRAGMA journal_mode"), "wal");
  // The filter drops SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT brings
  // with it.
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            (Rows{{"bodyfat"}, {"bodyweight"}, {"deleted"}, {"lift_places"}, {"lifts"}, {"settings"}, {"tombstones"}}));
  EXPECT_EQ(raw.one("SELECT sql FROM sqlite_master WHERE name='lifts_uid'"),
            "CREATE UNIQUE INDEX lifts_uid ON lifts(uid)");
  // The order of the columns is compared too, not just their presence.
  EXPECT_EQ(raw.rows("SELECT name FROM pragma_table_info('lifts')"), (Rows{{"id"},
                                                                           {"date"},
                                                                           {"exercise"},
                                                                           {"weight"},
                                                                           {"reps"},
                                                                           {"kind"},
                                                                           {"note"},
                                                                           {"week"},
                                                                           {"day"},
                                                                           {"set_no"},
                                                                           {"rpe"},
                                                                           {"done"},
                                                                           {"uid"},
                                                                           {"updated"}}));
  // Each of these tables has a change stamp and starts empty: creating a file writes no default
  // settings into it.
  for (const char* t : {"settings", "bodyweight", "bodyfat", "tombstones"}) {
    EXPECT_EQ(raw.one(std::string("SELECT count(*) FROM pragma_table_info('") + t + "') WHERE name='updated'"), "1")
        << t;
    EXPECT_EQ(raw.one(std::string("SELECT count(*) FROM ") + t), "0") << t;
  }
  EXPECT_EQ(raw.one("SELECT count(*) FROM lifts"), "0");
}

TEST_F(StoreFile, DefaultPathFollowsTheEdition) {
  // HOME has to be set, because a path cannot be built from a null pointer.
  const fs::path home = std::getenv("HOME");
  // Only the exact word "standard" gives the plain name. Anything else is put after "data-" as it
  // stands, so the empty edition gives "data-.db" and a capital letter is kept.
  struct Case {
    const char* edition;
    const char* file;
  } cases[] = {{"standard", "data.db"},
               {"supertotal", "data-supertotal.db"},
               {"", "data-.db"},
               {"Supertotal", "data-Supertotal.db"}};
  for (const auto& c : cases) EXPECT_EQ(default_path(c.edition), home / ".vantorq" / c.file) << c.edition;
}

TEST_F(StoreFile, OpeningAgainChangesNothing) {
  {
    Store s(db_path());
    s.set("units", "kg");
    s.add_lift(logged_set("Squat", ymd(2025, 1, 20), 100, 5));
    s.set_bodyweight({3, ymd(2025, 1, 20), 80});
  }
  // Read after the store has closed, when the log's content is back in the main file, so that one
  // file can be compared byte for byte.
  const std::string before = read_text(db_path());
  // The clock moves on, so a second opening that stamped any row again would change the bytes.
  tick(1000000);
  { Store s(db_path()); }
  EXPECT_EQ(read_text(db_path()), before);
}

// A file of an older version: no week..updated columns in lifts, no updated
// anywhere, no tombstones table, no index.
void make_old_file(const fs::path& p) {
  // The connection closes when the function returns, before a test opens the file as a Store.
  Raw raw(p);
  // The rows are deliberately not in date order: Bench Press has id 2 but the earliest date, so
  // listing by date differs from listing by id. One body fat row has no weight, to show that NULL
  // survives the migration.
  raw.exec(R"(
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE lifts (id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT NOT NULL, exercise TEXT NOT NULL,
      weight REAL NOT NULL, reps INTEGER NOT NULL, kind TEXT NOT NULL DEFAULT 'training', note TEXT NOT NULL DEFAULT '');
    CREATE TABLE bodyweight (week INTEGER PRIMARY KEY, date TEXT NOT NULL, weight REAL NOT NULL);
    CREATE TABLE bodyfat (month INTEGER PRIMARY KEY, date TEXT NOT NULL, percent REAL NOT NULL, method TEXT NOT NULL, weight REAL);
    INSERT INTO lifts (date, exercise, weight, reps, kind, note) VALUES
      ('2024-11-04', 'Squat', 200, 5, 'baseline', 'starting max'),
      ('2024-11-02', 'Bench Press', 150, 3, 'training', ''),
      ('2024-11-04', 'Deadlift', 250, 1, 'training', 'easy');
    INSERT INTO bodyweight VALUES (0, '2024-11-04', 181.5), (1, '2024-11-11', 182);
    INSERT INTO bodyfat VALUES (1, '2024-11-30', 15.5, 'InBody', NULL);
    INSERT INTO settings VALUES ('units', 'lb'), ('cloud_token', 'abc');
  )");
}

TEST_F(StoreFile, OlderFileIsMigratedOnceAndKeepsEveryRow) {
  make_old_file(db_path());
  // Taken before the opening. The test clock stands still until tick(), so every row the migration
  // stamps must carry exactly this text.
  const std::string migrated = stamp();
  {
    Store s(db_path());
    auto all = s.lifts();
    ASSERT_EQ(all.size(), 3u);
    // Date order, then row id: Bench (11-02), Squat (id 1), Deadlift (id 3).
    EXPECT_EQ(all[0].exercise, "Bench Press");
    EXPECT_EQ(all[1].exercise, "Squat");
    EXPECT_EQ(all[2].exercise, "Deadlift");
    for (const auto& e : all) {
      EXPECT_TRUE(e.done);
      // The new columns are empty in old rows, and the condition would be true if even one of them
      // held a value.
      EXPECT_FALSE(e.week || e.day || e.set_no || e.rpe);
    }
    EXPECT_EQ(all[1].kind, "baseline");
    EXPECT_EQ(all[2].note, "easy");
    ASSERT_EQ(s.bodyweights().size(), 2u);
    EXPECT_EQ(s.bodyweights()[1].weight, 182);
    ASSERT_EQ(s.bodyfats().size(), 1u);
    EXPECT_FALSE(s.bodyfats()[0].weight);
    EXPECT_EQ(s.get("units"), "lb");
  }
  Raw raw(db_path());
  // The four old tables plus deleted, tombstones and lift_places.
  EXPECT_EQ(raw.one("SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"),
            "7");  // with lift_places, the row numbers of deleted sets
  EXPECT_EQ(raw.rows("SELECT name FROM pragma_table_info('lifts')").size(), 14u);
  for (const auto& row : raw.rows("SELECT uid, updated, done FROM lifts")) {
    EXPECT_TRUE(is_random_uid(row[0])) << row[0];
    EXPECT_EQ(row[1], migrated);
    EXPECT_EQ(row[2], "1");
  }
  // All three rows passed the format check above; this one makes sure that they did not share one
  // identity.
  EXPECT_EQ(raw.one("SELECT count(DISTINCT uid) FROM lifts"), "3");
  for (const char* t : {"bodyweight", "bodyfat", "settings"})
    EXPECT_EQ(raw.rows(std::string("SELECT DISTINCT updated FROM ") + t), (Rows{{migrated}})) << t;
  // Kept for the end of the test: the identities are random, so a second migration would show up
  // as different values.
  const auto uids = raw.rows("SELECT id, uid FROM lifts ORDER BY id");

  // The second opening, later, changes nothing at all.
  const std::string before = read_text(db_path());
  // With a later clock, a repeated migration would also leave different stamps.
  tick(5000000);
  {
    Store s(db_path());
    EXPECT_EQ(s.lifts().size(), 3u);
  }
  EXPECT_EQ(read_text(db_path()), before);
  EXPECT_EQ(raw.rows("SELECT id, uid FROM lifts ORDER BY id"), uids);
}

TEST_F(StoreFile, OlderFileWithCollidingSetIdentitiesStillOpens) {
  {
    // Three rows share week 5, day 0, Squat and set 2, from which the same identity would be
    // derived. The unique index on uid allows it once, so the migration has to find another for
    // the rest, or the file could not be opened.
    Raw raw(db_path());
    // A version that had the session columns but no uid yet.
    raw.exec(R"(
      CREATE TABLE lifts (id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT NOT NULL, exercise TEXT NOT NULL,
        weight REAL NOT NULL, reps INTEGER NOT NULL, kind TEXT NOT NULL DEFAULT 'training', note TEXT NOT NULL DEFAULT '',
        week INTEGER, day INTEGER, set_no INTEGER, rpe REAL, done INTEGER NOT NULL DEFAULT 1);
      INSERT INTO lifts (date, exercise, weight, reps, week, day, set_no) VALUES
        ('2025-01-20', 'Squat', 200, 5, 5, 0, 2),
        ('2025-01-20', 'Squat', 205, 5, 5, 0, 2),
        ('2025-01-20', 'Squat', 210, 5, 5, 0, 2),
        ('2025-01-20', 'Squat', 190, 5, 5, 0, 0);
    )");
  }
  Store s(db_path());
  // No row is dropped to settle the clash.
  EXPECT_EQ(s.workout(5, 0).size(), 4u);
  Raw raw(db_path());
  auto rows = raw.rows("SELECT uid FROM lifts ORDER BY id");
  ASSERT_EQ(rows.size(), 4u);
  // The row with the lowest id gets the derived identity, built as set:week:day:exercise:set
  // number. The two later rows get random ones.
  EXPECT_EQ(rows[0][0], "set:5:0:Squat:2");
  EXPECT_TRUE(is_random_uid(rows[1][0]));
  EXPECT_TRUE(is_random_uid(rows[2][0]));
  EXPECT_TRUE(is_random_uid(rows[3][0]));  // set number 0
  EXPECT_EQ(raw.one("SELECT count(DISTINCT uid) FROM lifts"), "4");
}

TEST_F(StoreFile, FileWithDuplicateIdentitiesButNoIndexKeepsTheFirst) {
  {
    Raw raw(db_path());
    // Here the identities are already stored, and two rows share one. As there is no unique index
    // yet, SQLite accepts them, and the opening has to part them before it can build that index.
    raw.exec(R"(
      CREATE TABLE lifts (id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT NOT NULL, exercise TEXT NOT NULL,
        weight REAL NOT NULL, reps INTEGER NOT NULL, kind TEXT NOT NULL DEFAULT 'training', note TEXT NOT NULL DEFAULT '',
        week INTEGER, day INTEGER, set_no INTEGER, rpe REAL, done INTEGER NOT NULL DEFAULT 1, uid TEXT, updated TEXT);
      INSERT INTO lifts (date, exercise, weight, reps, week, day, set_no, uid, updated) VALUES
        ('2025-01-20', 'Bench', 150, 5, 1, 0, 1, 'set:1:0:Bench:1', '2025-01-01T00:00:00.000000Z'),
        ('2025-01-20', 'Bench', 155, 5, 1, 0, 1, 'set:1:0:Bench:1', '2025-01-02T00:00:00.000000Z'),
        ('2025-01-20', 'Bench', 160, 5, 1, 0, 2, 'set:1:0:Bench:2', '2025-01-03T00:00:00.000000Z');
    )");
  }
  { Store s(db_path()); }
  Raw raw(db_path());
  auto rows = raw.rows("SELECT uid, updated FROM lifts ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  // The first holder keeps both its identity and its old stamp.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"set:1:0:Bench:1", "2025-01-01T00:00:00.000000Z"}));
  EXPECT_TRUE(is_random_uid(rows[1][0]));
  // The second row was given a new identity and therefore the current time as its stamp. The rows
  // that did not change keep theirs.
  EXPECT_EQ(rows[1][1], stamp());
  EXPECT_EQ(rows[2], (std::vector<std::string>{"set:1:0:Bench:2", "2025-01-03T00:00:00.000000Z"}));
}

TEST_F(StoreFile, UnreadableOrDamagedFileIsRefusedAndLeftUntouched) {
  // A sound file to damage.
  fs::path good = dir_ / "good.db";
  {
    Store s(good);
    // Enough sets to spread the file over more than four pages, so that a page in the middle can
    // be damaged with intact ones on both sides.
    for (int i = 0; i < 400; ++i) s.add_lift(logged_set("Squat " + std::to_string(i), ymd(2025, 1, 20), 100 + i, 5));
  }
  // Without a leftover log, the main file holds all the data and its bytes are a complete sample.
  ASSERT_FALSE(fs::exists(dir_ / "good.db-wal"));
  const std::string sound = read_text(good);
  ASSERT_GT(sound.size(), 4096u * 4);

  // The first case is no database at all. The second keeps the first 4096-byte page and 100 bytes
  // of the next. The third overwrites bytes 8192 to 12287 and keeps the length, so the header
  // still looks right and only a look at the pages can find the damage.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"text", "this is my training diary, not a database\n" + std::string(5000, 'x')},
      {"truncated", sound.substr(0, 4096 + 100)},
      {"page garbage", sound.substr(0, 4096 * 2) + std::string(4096, '\x5a') + sound.substr(4096 * 3)},
  };
  for (const auto& c : cases) {
    fs::path p = dir_ / (std::string(c.name) + ".db");
    std::ofstream(p, std::ios::binary) << c.bytes;
    SCOPED_TRACE(c.name);
    // The ordinary opening checks the file at once, so the constructor itself throws, with the
    // path somewhere in the message.
    expect_throws<StoreError>([&] { Store s(p); }, std::nullopt, p.string(), TextIs::part);
    EXPECT_EQ(read_text(p), c.bytes) << c.name;
    // A refused file must not gain companions either, as a later opening would read them together
    // with it.
    EXPECT_FALSE(fs::exists(p.string() + "-wal")) << c.name;
    EXPECT_FALSE(fs::exists(p.string() + "-journal")) << c.name;

    // With the check deferred, the damage may only show later: then the
    // check and every write refuse the file, naming it, and nothing is written.
    const std::string refused = "cannot open the database " + p.string() + ": ";
    // The constructor may already refuse the file, or the first write may. Both routes are
    // accepted, and both must give a message that begins with the same words.
    try {
      Store s(p, Store::Check::deferred);
      // Tried twice, because a failed check must not count as done and let the second write
      // through.
      for (int attempt = 0; attempt < 2; ++attempt) {
        try {
          s.set("units", "kg");
          ADD_FAILURE() << c.name << ": written";
        } catch (const StoreError& e) {
          EXPECT_EQ(std::string(e.what()).rfind(refused, 0), 0u) << e.what();
        }
      }
      // Asking for the check directly must fail as well, even after the refused writes.
      EXPECT_THROW(s.verify(), StoreError) << c.name;
    } catch (const StoreError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(refused, 0), 0u) << e.what();
    }
    // Compared once the store is gone, so that anything written while closing would be caught too.
    EXPECT_EQ(read_text(p), c.bytes) << c.name << " (deferred)";
    EXPECT_FALSE(fs::exists(p.string() + "-journal")) << c.name << " (deferred)";
  }
}

TEST_F(StoreFile, ADeferredCheckRunsTheOpeningsUpkeepBeforeTheFirstWrite) {
  {
    // Creates a sound file with one set, whose schema the direct inserts below rely on.
    Store s(db_path());
    s.add_lift(logged_set("Squat", ymd(2025, 1, 20), 100, 5));
  }
  // A deletion older than the kept window, which the opening's upkeep purges.
  {
    Raw raw(db_path());
    // The kept copy of a deleted set and its tombstone share the uid 'old'. The stamp from the
    // year 2000 puts them far outside the window.
    raw.exec(
        "INSERT INTO deleted (uid, kind, data) VALUES ('old', 'lift', '{}');"
        "INSERT INTO tombstones (uid, kind, updated) VALUES ('old', 'lift', '2000-01-01T00:00:00.000000Z')");
  }
  Store s(db_path(), Store::Check::deferred);
  EXPECT_TRUE(s.verify_pending());
  EXPECT_EQ(s.lifts().size(), 1u);  // readable before the check
  // Reading has not started the upkeep: the old row is still there. The temporary connection
  // closes at the end of the statement.
  EXPECT_EQ(Raw(db_path()).one("SELECT count(*) FROM deleted"), "1");
  // The first write runs the pending check and the upkeep before it stores its value, so
  // afterwards nothing is pending, the old row is gone and the setting is in place.
  s.set("units", "kg");
  EXPECT_FALSE(s.verify_pending());
  EXPECT_EQ(Raw(db_path()).one("SELECT count(*) FROM deleted"), "0");
  EXPECT_EQ(s.get("units"), "kg");
  s.verify();  // nothing left to do
}

TEST_F(StoreFile, APlaceThatCannotHoldTheFileIsNamedInTheError) {
  std::ofstream(dir_ / "plain.txt") << "x";
  // In the first path a plain file stands where the folder should be; the second path is itself a
  // folder. Neither can become a database file.
  const fs::path cases[] = {dir_ / "plain.txt" / "data.db", dir_.path()};
  for (const auto& p : cases) {
    SCOPED_TRACE(p.string());
    expect_throws<StoreError>([&] { Store s(p); }, std::nullopt, p.string(), TextIs::part);
  }
  // The plain file that was in the way is neither replaced nor emptied.
  EXPECT_EQ(read_text(dir_ / "plain.txt"), "x");
}

TEST_F(StoreFile, ClosedStoreRefusesOperations) {
  Store s(db_path());
  s.close();
  // Reads and writes alike throw on a closed store, so a caller cannot mistake it for an empty
  // one.
  EXPECT_THROW(s.get("units"), StoreError);
  EXPECT_THROW(s.lifts(), StoreError);
  EXPECT_THROW(s.set("units", "kg"), StoreError);
  s.close();  // twice is harmless
}

// ---- settings ----

using Settings = StoreTest;

TEST_F(Settings, UnchangedTextKeepsItsStampAndChangedTextRenewsIt) {
  Store s(db_path());
  Raw raw(db_path());
  // Reads the stamp through a second connection, which sees only what the store has committed.
  auto stamp_of = [&](const char* key) {
    return raw.one(std::string("SELECT updated FROM settings WHERE key='") + key + "'");
  };

  // With nothing stored, get() gives nullopt or the caller's fallback, while setting() supplies a
  // default of its own: "lb" for units and "0" for cloud_seq.
  EXPECT_EQ(s.get("units"), std::nullopt);
  EXPECT_EQ(s.get("units", "lb"), "lb");
  EXPECT_EQ(s.setting("units"), "lb");
  EXPECT_EQ(s.setting("cloud_seq"), "0");

  const std::string first = stamp();
  s.set("units", "kg");
  tick();
  // The same text again after the clock has moved: the write is skipped, so the stamp stays at the
  // first time.
  s.set("units", "kg");
  EXPECT_EQ(stamp_of("units"), first);
  tick();
  s.set("units", "lb");
  EXPECT_EQ(stamp_of("units"), stamp());
  EXPECT_EQ(s.get("units"), "lb");

  // An explicit stamp always writes, changed or not.
  s.set("units", "lb", "2030-01-01T00:00:00.000000Z");
  EXPECT_EQ(stamp_of("units"), "2030-01-01T00:00:00.000000Z");

  // Numbers are stored as their shortest text: 5 gives "5", 2.5 gives "2.5" and 70.0 gives "70"
  // without a decimal part.
  s.set("increment", 5);
  EXPECT_EQ(s.get("increment"), "5");
  s.set("increment", 2.5);
  EXPECT_EQ(s.get("increment"), "2.5");
  s.set("height", 70.0);
  EXPECT_EQ(s.get("height"), "70");

  s.set("name", "");
  // An empty text is a stored value, so the fallback is not used.
  EXPECT_EQ(s.get("name", "nobody"), "");
}

// ---- sets and sessions ----

using Sets = StoreTest;

TEST_F(Sets, ListingOrderIsDateThenRowIdAndRewrittenSetsMoveLast) {
  Store s(db_path());
  auto a = s.add_lift(logged_set("Squat", ymd(2025, 3, 8), 200, 5));
  auto b = s.add_lift(logged_set("Bench Press", ymd(2025, 3, 1), 150, 5));
  auto c = s.add_lift(logged_set("Deadlift", ymd(2025, 3, 8), 250, 3));
  ASSERT_TRUE(a.id && b.id && c.id);
  EXPECT_LT(*a.id, *c.id);
  auto names = [&] {
    std::vector<std::string> n;
    for (const auto& e : s.lifts()) n.push_back(e.exercise);
    return n;
  };
  // Bench Press comes first by its date although it was added second. The other two share a date
  // and follow their row ids.
  EXPECT_EQ(names(), (std::vector<std::string>{"Bench Press", "Squat", "Deadlift"}));

  // Two sessions' sets on one date: re-saving the first moves it after the second.
  s.save_workout(1, 0, {logged_set("Squat", ymd(2025, 3, 10), 210, 5, {.set_no = 1})});
  s.save_workout(1, 1, {logged_set("Press", ymd(2025, 3, 10), 100, 5, {.set_no = 1})});
  s.save_workout(1, 0, {logged_set("Squat", ymd(2025, 3, 10), 215, 5, {.set_no = 1})});
  auto all = s.lifts();
  // Three free sets and one for each session: the second save of session (1, 0) replaced its row
  // and did not add another.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[3].exercise, "Press");
  // The replaced set was written as a new row with a higher id, so it now follows Press on the
  // same date.
  EXPECT_EQ(all[4].exercise, "Squat");
  EXPECT_EQ(all[4].weight, 215);
}

TEST_F(Sets, ListingOfManyShuffledDatesKeepsWriteOrderWithinADate) {
  Store s(db_path());
  // 300 sets over 17 dates in a scrambled order: long cycles of reordering.
  std::vector<std::pair<int, int>> written;  // (day of March, weight) in write order
  for (int i = 0; i < 300; ++i) {
    // Gives the days 1, 15, 12, 9 and so on. 7919 leaves 14 when divided by 17, which shares no
    // factor with 17, so every day from 1 to 17 comes up before the cycle repeats.
    const int day = 1 + (i * 7919) % 17;
    written.emplace_back(day, i);
    // The weight is different for each set, so it tells later exactly which write a listed row
    // came from.
    s.add_lift(logged_set("Squat", ymd(2025, 3, day), 100 + i, 5));
  }
  // The sort must be stable: it compares the day alone, and sets of one day have to stay in write
  // order, as their row ids do.
  std::stable_sort(written.begin(), written.end(), [](auto a, auto b) { return a.first < b.first; });
  const auto all = s.lifts();
  ASSERT_EQ(all.size(), written.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    EXPECT_EQ(all[k].date, ymd(2025, 3, written[k].first)) << k;
    EXPECT_EQ(all[k].weight, 100 + written[k].second) << k;
  }
}

TEST_F(Sets, FieldsRoundTrip) {
  Store s(db_path());
  LogEntry e = logged_set("Box Squat", ymd(2025, 2, 3), 187.5, 3, {.set_no = 2});
  e.kind = "test";
  // Quotes, a semicolon and a comment mark have to come back as plain text, which they would not
  // if the note were pasted into the statement.
  e.note = "belt, 'quoted'; DROP TABLE lifts; --";
  e.week = 4;
  e.day = 1;
  e.rpe = 8.5;
  // The opposite of what a migrated or ordinary set has, so a field that was dropped and refilled
  // by its default would be noticed.
  e.done = false;
  auto saved = s.add_lift(e);
  auto all = s.lifts();
  ASSERT_EQ(all.size(), 1u);
  const auto& r = all[0];
  EXPECT_EQ(r.id, saved.id);
  EXPECT_EQ(r.date, e.date);
  EXPECT_EQ(r.exercise, "Box Squat");
  EXPECT_EQ(r.weight, 187.5);
  EXPECT_EQ(r.reps, 3);
  EXPECT_EQ(r.kind, "test");
  EXPECT_EQ(r.note, e.note);
  EXPECT_EQ(r.week, 4);
  EXPECT_EQ(r.day, 1);
  EXPECT_EQ(r.set_no, 2);
  EXPECT_EQ(r.rpe, 8.5);
  EXPECT_FALSE(r.done);
  EXPECT_EQ(s.workout(4, 1).size(), 1u);
  // The day has to match as well as the week.
  EXPECT_EQ(s.workout(4, 0).size(), 0u);
}

TEST_F(Sets, AddingTheSameFreeSetTwiceMakesTwoSets) {
  Store s(db_path());
  s.add_lift(logged_set("Squat", ymd(2025, 1, 20), 200, 5));
  s.add_lift(logged_set("Squat", ymd(2025, 1, 20), 200, 5));
  EXPECT_EQ(s.lifts().size(), 2u);
  Raw raw(db_path());
  // Without a week, day and set number there is nothing to derive an identity from. Each add gets
  // a random one, which is why equal sets do not replace each other.
  for (const auto& r : raw.rows("SELECT uid FROM lifts")) EXPECT_TRUE(is_random_uid(r[0])) << r[0];
  EXPECT_EQ(raw.one("SELECT count(DISTINCT uid) FROM lifts"), "2");
}

TEST_F(Sets, SavingASessionReplacesItsSetsAndTombstonesDroppedOnes) {
  Store s(db_path());
  Raw raw(db_path());
  // Sorted by identity, because the row ids change with every save.
  auto uids = [&] { return raw.rows("SELECT uid FROM lifts WHERE week=5 AND day=0 ORDER BY uid"); };
  auto tombstones = [&] { return raw.rows("SELECT uid, kind FROM tombstones ORDER BY uid"); };
  const std::vector<LogEntry> three{logged_set("Squat", ymd(2025, 1, 20), 200, 5, {.set_no = 1}),
                                    logged_set("Squat", ymd(2025, 1, 20), 200, 5, {.set_no = 2}),
                                    logged_set("Bench Press", ymd(2025, 1, 20), 150, 5, {.set_no = 1})};
  // Has a set number but no week, so it belongs to no session and must outlive every save below,
  // even the empty one.
  s.add_lift(logged_set("Other session", ymd(2025, 1, 20), 1, 1, {.set_no = 1}));  // untouched, no week

  auto saved = s.save_workout(5, 0, three);
  ASSERT_EQ(saved.size(), 3u);
  for (const auto& e : saved) {
    EXPECT_TRUE(e.id);
    // save_workout fills in the week and day from its arguments; the sets passed in had neither.
    EXPECT_EQ(e.week, 5);
    EXPECT_EQ(e.day, 0);
  }
  const Rows expected{{"set:5:0:Bench Press:1"}, {"set:5:0:Squat:1"}, {"set:5:0:Squat:2"}};
  EXPECT_EQ(uids(), expected);

  auto again = s.save_workout(5, 0, three);
  EXPECT_EQ(uids(), expected);
  EXPECT_GT(*again[0].id, *saved[2].id);  // rewritten sets get new row ids
  // The old rows were replaced by rows with the same identities, so the second save counts as no
  // deletion.
  EXPECT_TRUE(tombstones().empty());

  // Leaves out the second Squat set. Only that identity vanishes from the session, so only it gets
  // a tombstone.
  s.save_workout(5, 0, {three[0], three[2]});
  EXPECT_EQ(tombstones(), (Rows{{"set:5:0:Squat:2", "lift"}}));
  EXPECT_EQ(s.workout(5, 0).size(), 2u);

  // An empty list clears the session. The two remaining sets join the earlier tombstone, which
  // makes three.
  s.save_workout(5, 0, {});
  EXPECT_TRUE(s.workout(5, 0).empty());
  EXPECT_EQ(tombstones(),
            (Rows{{"set:5:0:Bench Press:1", "lift"}, {"set:5:0:Squat:1", "lift"}, {"set:5:0:Squat:2", "lift"}}));
  EXPECT_EQ(s.lifts().size(), 1u);
}

TEST_F(Sets, SetsWithoutASetNumberGetRandomIdentitiesAndDuplicatesCollapse) {
  Store s(db_path());
  auto saved = s.save_workout(
      2, 1,
      {logged_set("Squat", ymd(2025, 1, 20), 200, 5, {.set_no = 0}), logged_set("Squat", ymd(2025, 1, 20), 200, 5),
       logged_set("Squat", ymd(2025, 1, 20), 180, 5, {.set_no = 1}),
       logged_set("Squat", ymd(2025, 1, 20), 185, 5, {.set_no = 1})});
  EXPECT_EQ(saved.size(), 4u);  // both duplicates are returned ...
  auto rows = s.workout(2, 1);
  ASSERT_EQ(rows.size(), 3u);  // ... but the later one replaced the earlier in the file
  // The two numbered sets share the identity set:2:1:Squat:1, so the one of 185 took the place of
  // the one of 180.
  EXPECT_EQ(rows[2].weight, 185);
  Raw raw(db_path());
  auto uids = raw.rows("SELECT uid FROM lifts ORDER BY id");
  EXPECT_TRUE(is_random_uid(uids[0][0]));
  EXPECT_TRUE(is_random_uid(uids[1][0]));
  EXPECT_EQ(uids[2][0], "set:2:1:Squat:1");
  // Re-saving the two unnumbered sets tombstones their old random identities.
  s.save_workout(2, 1,
                 {logged_set("Squat", ymd(2025, 1, 20), 200, 5, {.set_no = 0}),
                  logged_set("Squat", ymd(2025, 1, 20), 185, 5, {.set_no = 1})});
  // An unnumbered set cannot be matched with its former row, so both old random identities count
  // as deleted although one such set was saved again. The numbered set keeps its derived identity
  // and leaves no tombstone.
  EXPECT_EQ(raw.one("SELECT count(*) FROM tombstones"), "2");
}

TEST_F(Sets, DeletingASessionSetTombstonesItAndResavingRevivesIt) {
  Store s(db_path());
  Raw raw(db_path());
  auto saved = s.save_workout(7, 2,
                              {logged_set("Deadlift", ymd(2025, 1, 20), 300, 3, {.set_no = 1}),
                               logged_set("Deadlift", ymd(2025, 1, 20), 300, 3, {.set_no = 2})});
  s.delete_lift(*saved[1].id);
  EXPECT_EQ(s.workout(7, 2).size(), 1u);
  // The tombstone carries the time of the deletion.
  EXPECT_EQ(raw.rows("SELECT uid, kind, updated FROM tombstones"), (Rows{{"set:7:2:Deadlift:2", "lift", stamp()}}));

  s.delete_lift(*saved[1].id);  // already gone
  s.delete_lift(999999);
  // Deleting an id that has no row adds no tombstone, whether the row existed once or never did.
  EXPECT_EQ(raw.one("SELECT count(*) FROM tombstones"), "1");

  s.save_workout(7, 2,
                 {logged_set("Deadlift", ymd(2025, 1, 20), 300, 3, {.set_no = 1}),
                  logged_set("Deadlift", ymd(2025, 1, 20), 300, 3, {.set_no = 2})});
  // Saving the set again derives the same identity, and its tombstone has to go, or the set would
  // be recorded as present and deleted at once.
  EXPECT_EQ(raw.one("SELECT count(*) FROM tombstones"), "0");
  EXPECT_EQ(raw.one("SELECT count(*) FROM lifts WHERE uid='set:7:2:Deadlift:2'"), "1");
}

// ---- body records ----

// The bests read from best_sets() are those read from every set: a log full
// of ties (equal weights on one date and across dates, rows written out of
// date order), undone and weightless sets, baselines and a jump. They are the
// same read through the store's index of bests and, in a file without it (one
// made by an earlier version, or on read-only media), from every row; opening
// such a file for writing adds the index.
TEST_F(Sets, BestSetsGiveTheBestsOfEverySet) {
  auto s = std::make_unique<Store>(db_path());
  const std::vector<std::string> names = {"Squat", "Bench Press", "Box Jump"};
  unsigned seed = 7;
  // A small generator with a fixed seed, so a failure can be repeated. The unsigned arithmetic
  // wraps by definition, and the upper bits are used because the low bits of such a generator
  // repeat after short cycles.
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 400; ++i) {
    // Few values on purpose: three exercises, six dates, weights from 0 to 10 in steps of 2.5 and
    // reps from 0 to 4. With 400 sets, many must tie.
    LogEntry e = logged_set(names[next(3)], ymd(2025, 1, 1 + static_cast<int>(next(6))), 2.5 * next(5),
                            static_cast<int>(next(5)));
    // About one set in six is not done; about one in ten is a baseline.
    e.done = next(6) != 0;
    e.kind = next(10) == 0 ? "baseline" : "training";
    s->add_lift(e);
  }
  // Sets are compared by row id, so that a tie decided for a different but equal set counts as a
  // difference.
  auto ids = [](const auto& entries) {
    std::vector<long long> out;
    for (const LogEntry& e : entries) out.push_back(*e.id);
    return out;
  };
  auto baselines = [](const std::vector<LogEntry>& entries) {
    std::vector<LogEntry> out;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(out),
                 [](const LogEntry& e) { return e.kind == "baseline"; });
    return out;
  };
  // Only sets that were done count. The result stays empty if there is none.
  auto heaviest_jump = [](const std::vector<LogEntry>& entries) {
    std::optional<double> top;
    for (const LogEntry& e : entries)
      if (e.done && e.exercise == "Box Jump" && (!top || e.weight > *top)) top = e.weight;
    return top;
  };
  // Compares the selection with the full log. It reads s through a reference, so it can run again
  // after the indexes have been dropped.
  auto check_bests = [&](const char* file) {
    SCOPED_TRACE(file);
    const std::vector<LogEntry> all = s->lifts();
    const std::vector<LogEntry> best = s->best_sets({"Box Jump"});
    // Without this limit, a best_sets() that returned the whole log would pass all the
    // comparisons.
    EXPECT_LT(best.size(), all.size() / 2);
    EXPECT_EQ(ids(baselines(best)), ids(baselines(all)));
    const LiftIndex all_index(all), best_index(best);
    for (const std::string& name : names) {
      // Pairs each rep count with the id of the set that holds the best for it, so the holder has
      // to agree and not just the weight.
      auto maxes = [&name](const LiftIndex& index) {
        std::vector<std::pair<int, long long>> out;
        for (const auto& [reps, e] : rep_maxes(index, name)) out.emplace_back(reps, *e.id);
        return out;
      };
      EXPECT_EQ(maxes(best_index), maxes(all_index)) << name;
      // Must come before the next line, which dereferences the result. A failed ASSERT here leaves
      // only this lambda, not the whole test.
      ASSERT_TRUE(best_e1rm(all_index, name)) << name;
      EXPECT_EQ(best_e1rm(best_index, name)->id, best_e1rm(all_index, name)->id) << name;
    }
    EXPECT_EQ(heaviest_jump(best), heaviest_jump(all));
    // In log order, as lifts() gives them.
    EXPECT_TRUE(std::is_sorted(best.begin(), best.end(), [](const LogEntry& a, const LogEntry& b) {
      return a.date < b.date || (a.date == b.date && *a.id < *b.id);
    }));
  };
  Raw raw(db_path());
  const std::string indexes = "SELECT count(*) FROM sqlite_master WHERE name IN ('lifts_best', 'lifts_baseline')";
  EXPECT_EQ(raw.one(indexes), "2");
  check_bests("indexed");
  // Dropped through a second connection while s stays open, so the same store now has to find the
  // bests without them.
  raw.exec("DROP INDEX lifts_best; DROP INDEX lifts_baseline");
  check_bests("without the index");
  // The new store is opened before the old one is released, and this opening is what puts both
  // indexes back.
  s = std::make_unique<Store>(db_path());
  EXPECT_EQ(raw.one(indexes), "2");
}

using Body = StoreTest;

TEST_F(Body, BodyweightsWriteReplaceDeleteAndTombstone) {
  Store s(db_path());
  Raw raw(db_path());
  s.set_bodyweight({12, ymd(2025, 4, 7), 190});
  s.set_bodyweight({0, ymd(2025, 1, 13), 185.5});
  // The week is the key, so this replaces the first entry for week 12, date and weight alike.
  s.set_bodyweight({12, ymd(2025, 4, 8), 191});
  auto all = s.bodyweights();
  ASSERT_EQ(all.size(), 2u);
  // Listed by week and not in the order of writing, as week 12 was written first.
  EXPECT_EQ(all[0].week, 0);
  EXPECT_EQ(all[0].weight, 185.5);
  EXPECT_EQ(all[1].date, ymd(2025, 4, 8));
  EXPECT_EQ(all[1].weight, 191);

  // Every write renews the stamp, changed or not.
  tick();
  s.set_bodyweight({12, ymd(2025, 4, 8), 191});
  EXPECT_EQ(raw.one("SELECT updated FROM bodyweight WHERE week=12"), stamp());

  s.delete_bodyweight(30);
  // There was no entry for week 30, so nothing was deleted and there is nothing to record.
  EXPECT_EQ(raw.one("SELECT count(*) FROM tombstones"), "0");
  s.delete_bodyweight(12);
  EXPECT_EQ(s.bodyweights().size(), 1u);
  EXPECT_EQ(raw.rows("SELECT uid, kind FROM tombstones"), (Rows{{"bw:12", "bodyweight"}}));
  // Writing the week again removes its tombstone. The stamp passed in is stored as it is, in place
  // of the current time.
  s.set_bodyweight({12, ymd(2025, 4, 9), 189}, "2025-04-09T07:00:00.000000Z");
  EXPECT_EQ(raw.one("SELECT count(*) FROM tombstones"), "0");
  EXPECT_EQ(raw.one("SELECT updated FROM bodyweight WHERE week=12"), "2025-04-09T07:00:00.000000Z");
}

TEST_F(Body, BodyFatReadingsWriteReplaceDeleteAndTombstone) {
  Store s(db_path());
  Raw raw(db_path());
  s.set_bodyfat({3, ymd(2025, 3, 30), 14.2, "Bod Pod", 182.5});
  s.set_bodyfat({1, ymd(2025, 1, 30), 15.0, "", std::nullopt});
  auto all = s.bodyfats();
  ASSERT_EQ(all.size(), 2u);
  // Listed by month, although month 3 was written first.
  EXPECT_EQ(all[0].month, 1);
  EXPECT_FALSE(all[0].weight);
  EXPECT_EQ(all[1].method, "Bod Pod");
  EXPECT_EQ(all[1].weight, 182.5);
  // Replaces the whole reading: the new one has no weight, so the old 182.5 must not linger.
  s.set_bodyfat({3, ymd(2025, 3, 31), 14.0, "InBody", std::nullopt});
  EXPECT_FALSE(s.bodyfats()[1].weight);

  s.delete_bodyfat(9);
  EXPECT_EQ(raw.one("SELECT count(*) FROM tombstones"), "0");
  s.delete_bodyfat(3);
  EXPECT_EQ(raw.rows("SELECT uid, kind FROM tombstones"), (Rows{{"bf:3", "bodyfat"}}));
  // As with bodyweights, a new reading for the month takes its tombstone away.
  s.set_bodyfat({3, ymd(2025, 4, 1), 13.9, "InBody", std::nullopt});
  EXPECT_EQ(raw.one("SELECT count(*) FROM tombstones"), "0");
}

// ---- failures ----

using Failures = StoreTest;

TEST_F(Failures, AFailedSaveLeavesTheSessionAsItWas) {
  Store s(db_path());
  s.save_workout(3, 0,
                 {logged_set("Squat", ymd(2025, 1, 20), 200, 5, {.set_no = 1}),
                  logged_set("Squat", ymd(2025, 1, 20), 200, 5, {.set_no = 2})});
  // The dump serves as a snapshot of the store, to be compared after the failure.
  const std::string before = s.dump();
  {
    Raw raw(db_path());
    // The trigger refuses one exercise only, so the save fails at its second set, when the first
    // is already written. The session can only come out unchanged if the whole save is one
    // transaction.
    raw.exec(
        "CREATE TRIGGER no_boom BEFORE INSERT ON lifts WHEN NEW.exercise = 'Boom' "
        "BEGIN SELECT RAISE(ABORT, 'boom refused'); END;");
  }
  expect_throws<StoreError>(
      [&] {
        s.save_workout(3, 0,
                       {logged_set("Squat", ymd(2025, 1, 20), 205, 5, {.set_no = 1}),
                        logged_set("Boom", ymd(2025, 1, 20), 1, 1, {.set_no = 1})});
      },
      std::nullopt, "boom refused");  // SQLite's own message
  EXPECT_EQ(s.dump(), before);
  auto rows = s.workout(3, 0);
  ASSERT_EQ(rows.size(), 2u);
  // Still the 200 of the first save, not the 205 that was written before the failure.
  EXPECT_EQ(rows[0].weight, 200);
  // The store is still usable after the failure.
  s.save_workout(3, 0, {logged_set("Squat", ymd(2025, 1, 20), 210, 5, {.set_no = 1})});
  // The failed save left no open transaction behind that would block this one.
  EXPECT_EQ(s.workout(3, 0).size(), 1u);
}

TEST_F(Failures, AnUnreadableDateMakesTheListingFail) {
  Store s(db_path());
  s.add_lift(logged_set("Squat", ymd(2025, 1, 20), 200, 5));
  {
    Raw raw(db_path());
    // Written past the store, which takes dates as values and not as text, to get a day-first date
    // into the file.
    raw.exec("UPDATE lifts SET date = '20/01/2025'");
  }
  // The listing fails as a whole; it does not leave the row out, which would make a set disappear
  // unnoticed.
  EXPECT_THROW(s.lifts(), StoreError);
}

}  // namespace
}  // namespace vantorq::testing
