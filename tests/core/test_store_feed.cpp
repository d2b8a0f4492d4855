// The change feed: listing changes, merging records last-write-wins, and the
// JSON export form.

#include "core/test_store_support.h"
#include "support/expect_throws.h"

namespace vantorq::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Rows = std::vector<std::vector<std::string>>;

const std::string LATER = "2025-02-01T08:30:00.000000Z";
const std::string EARLIER = "2024-12-31T23:59:59.999999Z";

std::vector<std::string> dumped(const std::vector<ChangeRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.dump());
  return out;
}

json record(const std::string& uid, const std::string& kind, const std::string& updated, bool deleted, json data) {
  return json{{"uid", uid}, {"kind", kind}, {"updated", updated}, {"deleted", deleted}, {"data", std::move(data)}};
}

json with(json r, const char* key, json value) {
  r[key] = std::move(value);
  return r;
}

json bw_data(int week, const std::string& date, double weight) {
  return json{{"week", week}, {"date", date}, {"weight", weight}};
}

json lift_data(const std::string& exercise, double weight, int reps, json week = nullptr, json day = nullptr,
               json set_no = nullptr) {
  return json{{"date", "2025-01-27"}, {"exercise", exercise}, {"weight", weight}, {"reps", reps},
              {"kind", "training"},   {"note", ""},           {"week", week},     {"day", day},
              {"set_no", set_no},     {"rpe", nullptr},       {"done", true}};
}

using Feed = StoreTest;

const std::string HEX1 = "00000000000040008000000000000001";
const std::string HEX2 = "00000000000040008000000000000002";
const std::string HEX3 = "00000000000040008000000000000003";

int raw_count(const std::filesystem::path& db, const std::string& table) {
  return std::stoi(Raw(db).one("SELECT count(*) FROM " + table));
}

TEST_F(Feed, ChangesListsEveryKindInGroupOrderWithDataInFieldOrder) {
  Store s(db_path());
  LogEntry squat = logged_set("Squat", ymd(2025, 1, 20), 200, 5, {.set_no = 1});
  squat.rpe = 8;
  s.save_workout(3, 0, {squat});  // T0
  tick();
  s.set_bodyweight({3, ymd(2025, 1, 20), 182.5});  // T1
  tick();
  s.set_bodyfat({2, ymd(2025, 1, 25), 15.5, "InBody", std::nullopt});  // T2
  tick();
  s.set("units", "kg");  // T3
  s.set("cloud_token", "secret-token");
  s.set("update_checked", "1700000000.5");
  s.save_workout(3, 1, {logged_set("Bench Press", ymd(2025, 1, 20), 150, 5, {.set_no = 1})});
  tick();
  s.save_workout(3, 1, {});  // T4: tombstone

  const std::vector<std::string> all{
      R"({"uid":"set:3:0:Squat:1","kind":"lift","updated":"2025-01-20T10:00:00.000000Z","deleted":false,"data":{"date":"2025-01-20","exercise":"Squat","weight":200.0,"reps":5,"kind":"training","note":"","week":3,"day":0,"set_no":1,"rpe":8.0,"done":true}})",
      R"({"uid":"bw:3","kind":"bodyweight","updated":"2025-01-20T10:00:00.000001Z","deleted":false,"data":{"week":3,"date":"2025-01-20","weight":182.5}})",
      R"({"uid":"bf:2","kind":"bodyfat","updated":"2025-01-20T10:00:00.000002Z","deleted":false,"data":{"month":2,"date":"2025-01-25","percent":15.5,"method":"InBody","weight":null}})",
      R"({"uid":"setting:units","kind":"setting","updated":"2025-01-20T10:00:00.000003Z","deleted":false,"data":{"key":"units","value":"kg"}})",
      R"({"uid":"set:3:1:Bench Press:1","kind":"lift","updated":"2025-01-20T10:00:00.000004Z","deleted":true,"data":null})",
  };
  EXPECT_EQ(dumped(s.changes()), all);
  EXPECT_EQ(dumped(s.changes("")), all);
  EXPECT_EQ(dumped(s.changes(T2)), (std::vector<std::string>{all[3], all[4]}));  // bound is exclusive
  EXPECT_EQ(dumped(s.changes(T3)), (std::vector<std::string>{all[4]}));
  EXPECT_TRUE(s.changes(T4).empty());
}

TEST_F(Feed, DumpWritesSortedMembersAsciiEscapesAndSpacedSeparators) {
  Store s(db_path());
  EXPECT_EQ(s.dump(), "[]");
  s.set("name", "Zo\u00eb \U0001F4AA");  // T0
  s.set("sex", "a\"b\\c\nd");
  tick();
  s.set_bodyweight({1, ymd(2025, 1, 27), 80});  // T1
  tick();
  s.set_bodyfat({1, ymd(2025, 1, 30), 15, "DEXA", 80});
  tick();
  s.delete_bodyfat(1);  // T3
  EXPECT_EQ(
      s.dump(),
      R"([{"data": {"date": "2025-01-27", "week": 1, "weight": 80.0}, "deleted": false, "kind": "bodyweight", )"
      R"("uid": "bw:1", "updated": "2025-01-20T10:00:00.000001Z"}, )"
      R"({"data": {"key": "name", "value": "Zo\u00eb \ud83d\udcaa"}, "deleted": false, "kind": "setting", )"
      R"("uid": "setting:name", "updated": "2025-01-20T10:00:00.000000Z"}, )"
      R"({"data": {"key": "sex", "value": "a\"b\\c\nd"}, "deleted": false, "kind": "setting", )"
      R"("uid": "setting:sex", "updated": "2025-01-20T10:00:00.000000Z"}, )"
      R"({"data": null, "deleted": true, "kind": "bodyfat", "uid": "bf:1", "updated": "2025-01-20T10:00:00.000003Z"}])");
}

TEST_F(Feed, LaterRecordsWinAndEqualStampsSettleTheSameWayEverywhere) {
  Store s(db_path());
  s.set_bodyweight({3, ymd(2025, 1, 20), 180});  // T0
  // The same record again, sent as a whole number: identical, nothing to do.
  EXPECT_EQ(s.apply(json::array({record("bw:3", "bodyweight", T0, false, bw_data(3, "2025-01-20", 180))})), 0);
  // Equal stamps, other content: the greater canonical text wins on every side
  // ("2025-01-19" < "2025-01-20" < "2025-01-21").
  EXPECT_EQ(s.apply(json::array({record("bw:3", "bodyweight", T0, false, bw_data(3, "2025-01-19", 999))})), 0);
  EXPECT_EQ(s.bodyweights().at(0).weight, 180);
  EXPECT_EQ(s.apply(json::array({record("bw:3", "bodyweight", T0, false, bw_data(3, "2025-01-21", 170))})), 1);
  EXPECT_EQ(s.bodyweights().at(0).weight, 170);
  // And a deletion of the same stamp beats the live record.
  EXPECT_EQ(s.apply(json::array({record("bw:3", "bodyweight", T0, true, nullptr)})), 1);
  EXPECT_TRUE(s.bodyweights().empty());
  EXPECT_EQ(s.apply(json::array({record("bw:3", "bodyweight", T0, false, bw_data(3, "2025-01-22", 1))})), 0);

  EXPECT_EQ(s.apply(json::array({record("bw:3", "bodyweight", EARLIER, false, bw_data(3, "2025-01-21", 999))})), 0);
  EXPECT_EQ(s.apply(json::array({record("bw:3", "bodyweight", LATER, false, bw_data(3, "2025-01-21", 185))})), 1);
  EXPECT_EQ(s.bodyweights().at(0).weight, 185);
  EXPECT_EQ(s.bodyweights().at(0).date, ymd(2025, 1, 21));
  EXPECT_EQ(s._local_updated("bw:3", "bodyweight"), LATER);  // the incoming stamp is kept
}

TEST_F(Feed, TwoStoresWithEqualStampsAndDifferentContentConverge) {
  Store a(dir_ / "a.db"), b(dir_ / "b.db");
  a.save_workout(4, 1, {logged_set("Squat", ymd(2025, 1, 20), 200, 5, {.set_no = 1})});  // both T0, different weights
  b.save_workout(4, 1, {logged_set("Squat", ymd(2025, 1, 20), 210, 5, {.set_no = 1})});
  a.set("units", "kg", T1);
  b.set("units", "lb", T1);
  const int to_b = b.apply(a.changes()), to_a = a.apply(b.changes());
  EXPECT_EQ(to_a + to_b, 2);  // each identity moved exactly one way
  EXPECT_EQ(a.dump(), b.dump());
  EXPECT_EQ(a.apply(b.changes()) + b.apply(a.changes()), 0);
}

TEST_F(Feed, DeletionsAndRevivals) {
  Store s(db_path());
  Raw raw(db_path());
  s.save_workout(1, 0, {logged_set("Squat", ymd(2025, 1, 20), 200, 5, {.set_no = 1})});  // T0
  const std::string uid = "set:1:0:Squat:1";

  EXPECT_EQ(s.apply(json::array({record(uid, "lift", EARLIER, true, nullptr)})), 0);
  EXPECT_EQ(s.workout(1, 0).size(), 1u);

  EXPECT_EQ(s.apply(json::array({record(uid, "lift", T1, true, nullptr)})), 1);
  EXPECT_TRUE(s.workout(1, 0).empty());
  EXPECT_EQ(raw.rows("SELECT uid, kind, updated FROM tombstones"), (Rows{{uid, "lift", T1}}));

  // A set newer than the tombstone comes back (with its own data) and clears it.
  EXPECT_EQ(s.apply(json::array({record(uid, "lift", T2, false, lift_data("Squat", 210, 3, 1, 0, 1))})), 1);
  auto back = s.workout(1, 0);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].weight, 210);
  EXPECT_EQ(back[0].reps, 3);
  EXPECT_EQ(back[0].set_no, 1);
  EXPECT_EQ(raw.one("SELECT count(*) FROM tombstones"), "0");
  EXPECT_EQ(raw.rows("SELECT uid, updated FROM lifts"), (Rows{{uid, T2}}));

  // Body records: an incoming deletion removes the week named by the identity.
  s.set_bodyweight({4, ymd(2025, 1, 27), 181});
  EXPECT_EQ(s.apply(json::array({record("bw:4", "bodyweight", LATER, true, nullptr)})), 1);
  EXPECT_TRUE(s.bodyweights().empty());
  s.set_bodyfat({2, ymd(2025, 2, 20), 14, "Calipers", std::nullopt});
  EXPECT_EQ(s.apply(json::array({record("bf:2", "bodyfat", LATER, true, nullptr)})), 1);
  EXPECT_TRUE(s.bodyfats().empty());
  EXPECT_EQ(raw.rows("SELECT uid, kind, updated FROM tombstones ORDER BY uid"),
            (Rows{{"bf:2", "bodyfat", LATER}, {"bw:4", "bodyweight", LATER}}));
}

TEST_F(Feed, SettingsMergeOnlyTheSyncedKeys) {
  Store s(db_path());
  s.set("cloud_token", "mine");  // T0
  s.set("units", "lb");
  auto token = [](const std::string& stamp) {
    return record("setting:cloud_token", "setting", stamp, false, {{"key", "cloud_token"}, {"value", "theirs"}});
  };
  EXPECT_EQ(s.apply(json::array({token(EARLIER)})), 0);
  EXPECT_EQ(s.apply(json::array({token(LATER)})), 1);  // counted, but nothing written
  EXPECT_EQ(s.get("cloud_token"), "mine");

  EXPECT_EQ(
      s.apply(json::array({record("setting:units", "setting", T1, false, {{"key", "units"}, {"value", "kg"}}),
                           record("setting:increment", "setting", T1, false, {{"key", "increment"}, {"value", 2.5}})})),
      2);
  EXPECT_EQ(s.get("units"), "kg");
  EXPECT_EQ(s.get("increment"), "2.5");

  // Settings are never deleted: a deletion of one is counted when newer and
  // writes nothing, so no device skips the setting afterwards.
  EXPECT_EQ(s.apply(json::array({record("setting:units", "setting", T2, true, nullptr)})), 1);
  EXPECT_EQ(s.get("units"), "kg");
  EXPECT_EQ(s._local_updated("setting:units", "setting"), T1);
  EXPECT_EQ(raw_count(db_path(), "tombstones"), 0);
  EXPECT_EQ(s.apply(json::array({record("setting:units", "setting", T1, true, nullptr)})), 1);  // tie: still nothing
  EXPECT_EQ(s.get("units"), "kg");
  EXPECT_EQ(s.apply(json::array({record("setting:units", "setting", T2, false, {{"key", "units"}, {"value", "lb"}})})),
            1);
  EXPECT_EQ(s.get("units"), "lb");
  // A tombstone of a setting left by an older version is neither listed nor in the way.
  Raw(db_path()).exec("INSERT INTO tombstones (uid, kind, updated) VALUES ('setting:units', 'setting', '" + LATER +
                      "')");
  EXPECT_EQ(s._local_updated("setting:units", "setting"), T2);
  EXPECT_EQ(s.apply(json::array({record("setting:units", "setting", T3, false, {{"key", "units"}, {"value", "kg"}})})),
            1);
  EXPECT_EQ(s.get("units"), "kg");
  auto listed = dumped(s.changes(T1));
  EXPECT_EQ(
      listed,
      (std::vector<std::string>{
          R"({"uid":"setting:units","kind":"setting","updated":"2025-01-20T10:00:00.000003Z","deleted":false,"data":{"key":"units","value":"kg"}})"}));
  EXPECT_THROW(s._local_updated("bw:x", "bodyweight"), std::invalid_argument);
}

TEST_F(Feed, ADumpRestoresIntoAnEmptyStoreAndTwiceCountsNothing) {
  Store a(dir_ / "a.db");
  LogEntry e = logged_set("Snatch", ymd(2025, 2, 3), 102.5, 2, {.set_no = 3});
  e.done = false;
  e.note = "h\u00e4ngend";
  a.save_workout(6, 2, {e, logged_set("Clean & Jerk", ymd(2025, 2, 3), 120, 1, {.set_no = 1})});
  tick();
  a.add_lift(logged_set("Curl", ymd(2025, 1, 2), 30, 12));
  a.set_bodyweight({0, ymd(2025, 1, 13), 95.5});
  a.set_bodyfat({1, ymd(2025, 2, 9), 12.5, "Hydrostatic (dunk tank)", 96});
  a.set("units", "kg");
  a.set("cloud_email", "me@example.org");
  tick();
  a.save_workout(6, 2, {e});
  a.delete_bodyweight(0);

  const std::string text = a.dump();
  const json records = json::parse(text);
  const int total = static_cast<int>(records.size());
  ASSERT_EQ(total, 6);  // two sets, a body-fat reading, units, two tombstones

  Store b(dir_ / "b.db");
  EXPECT_EQ(b.apply(records), total);
  EXPECT_EQ(b.dump(), text);
  EXPECT_EQ(b.apply(records), 0);
  EXPECT_EQ(b.apply(a.changes()), 0);  // the same records as change records
  EXPECT_FALSE(b.get("cloud_email"));
  auto la = a.lifts(), lb = b.lifts();
  ASSERT_EQ(la.size(), lb.size());
  for (size_t i = 0; i < la.size(); ++i) {
    EXPECT_EQ(lb[i].exercise, la[i].exercise);
    EXPECT_EQ(lb[i].date, la[i].date);
    EXPECT_EQ(lb[i].weight, la[i].weight);
    EXPECT_EQ(lb[i].note, la[i].note);
    EXPECT_EQ(lb[i].done, la[i].done);
    EXPECT_EQ(lb[i].week, la[i].week);
    EXPECT_EQ(lb[i].set_no, la[i].set_no);
  }
}

TEST_F(Feed, AMalformedRecordIsNamedAndNothingIsMerged) {
  struct Case {
    const char* name;
    json bad;
    std::string member;
  };
  auto lift_without = [](const char* m) {
    json d = lift_data("Squat", 200, 5);
    d.erase(m);
    return record(HEX1, "lift", LATER, false, d);
  };
  auto lift_with = [](const char* m, json v) {
    json d = lift_data("Squat", 200, 5);
    d[m] = std::move(v);
    return record(HEX1, "lift", LATER, false, d);
  };
  json no_uid = record(HEX1, "lift", LATER, false, lift_data("Squat", 200, 5));
  no_uid.erase("uid");
  json no_updated = record(HEX1, "lift", LATER, false, lift_data("Squat", 200, 5));
  no_updated.erase("updated");
  json no_method = {{"month", 1}, {"date", "2025-01-30"}, {"percent", 15}};
  const Case cases[] = {
      {"not an object", 42, ""},
      {"no uid", no_uid, "uid"},
      {"kind not text", with(record(HEX1, "lift", LATER, false, nullptr), "kind", 5), "kind"},
      {"no updated", no_updated, "updated"},
      {"no date", lift_without("date"), "data.date"},
      {"no exercise", lift_without("exercise"), "data.exercise"},
      {"no weight", lift_without("weight"), "data.weight"},
      {"no reps", lift_without("reps"), "data.reps"},
      {"bad date", lift_with("date", "2025-1-5"), "data.date"},
      {"impossible date", lift_with("date", "2025-02-30"), "data.date"},
      {"weight as text", lift_with("weight", "heavy"), "data.weight"},
      {"fractional reps", lift_with("reps", 5.5), "data.reps"},
      {"week as text", lift_with("week", "3"), "data.week"},
      {"data not an object", record(HEX1, "lift", LATER, false, json::array({1})), "data"},
      {"null data on a live set", record(HEX1, "lift", LATER, false, nullptr), "data.date"},
      {"bodyweight identity", record("bw:x", "bodyweight", LATER, false, bw_data(1, "2025-01-27", 80)), "uid"},
      {"deleted bodyfat identity", record("bf:", "bodyfat", LATER, true, nullptr), "uid"},
      {"bodyweight date", record("bw:1", "bodyweight", LATER, false, bw_data(1, "soon", 80)), "data.date"},
      {"bodyfat method", record("bf:1", "bodyfat", LATER, false, no_method), "data.method"},
      {"setting key", record("setting:units", "setting", LATER, false, {{"value", "kg"}}), "data.key"},
      {"deleted not a flag", with(record(HEX1, "lift", LATER, false, nullptr), "deleted", "yes"), "deleted"},
      {"stamp not a stamp", record(HEX1, "lift", "zzzz", true, nullptr), "updated"},
      {"unknown kind", record("note:1", "note", LATER, true, nullptr), "kind"},
      {"uid not written so", record("x1", "lift", LATER, false, lift_data("Squat", 200, 5)), "uid"},
      {"negative reps", lift_with("reps", -1), "data.reps"},
      {"bw:+1", record("bw:+1", "bodyweight", LATER, false, bw_data(1, "2025-01-27", 80)), "uid"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Store s(dir / "data.db");
    const json good_before = record("bw:1", "bodyweight", T1, false, bw_data(1, "2025-01-27", 80));
    const json good_after = record("bw:2", "bodyweight", T1, false, bw_data(2, "2025-02-03", 81));
    SCOPED_TRACE(c.name);
    if (auto e = expect_throws<MergeError>(
            [&] {
              s.apply(json::array({good_before, c.bad, good_after}));
            },
            std::nullopt, "change record 2", TextIs::part)) {
      EXPECT_EQ(e->index(), 1u);
      EXPECT_EQ(e->member(), c.member);
      EXPECT_EQ(e->merged(), 0);
      if (!c.member.empty()) {
        EXPECT_NE(std::string(e->what()).find(c.member), std::string::npos) << e->what();
      }
    }
    EXPECT_EQ(s.dump(), "[]") << c.name;  // checked before anything is written
  }
  Store s(dir_ / "x.db");
  EXPECT_THROW(s.apply(json{{"uid", "bw:1"}}), MergeError);
}

TEST_F(Feed, ADatabaseFailurePartWaySaysWhatWasApplied) {
  Store s(db_path());
  {
    Raw raw(db_path());
    raw.exec(
        "CREATE TRIGGER no_boom BEFORE INSERT ON lifts WHEN NEW.exercise = 'Boom' "
        "BEGIN SELECT RAISE(ABORT, 'boom refused'); END;");
  }
  json records = json::array({record(HEX1, "lift", LATER, false, lift_data("Squat", 200, 5)),
                              record(HEX2, "lift", LATER, false, lift_data("Boom", 1, 1)),
                              record(HEX3, "lift", LATER, false, lift_data("Bench Press", 150, 5))});
  if (auto e =
          expect_throws<ApplyError>([&] { s.apply(records); }, std::nullopt, "change record 2 of 3", TextIs::part)) {
    EXPECT_EQ(e->index(), 1u);
    EXPECT_EQ(e->merged(), 1);
    EXPECT_NE(std::string(e->what()).find("boom refused"), std::string::npos) << e->what();
  }
  auto all = s.lifts();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].exercise, "Squat");
  EXPECT_EQ(s._local_updated(HEX2, "lift"), "");
}

// A large restore into an empty store builds the bests' indexes once at its
// end, also when a later batch fails; the bests read through them are those
// of a store that kept its indexes up to date row by row.
TEST_F(Feed, ABulkRestoreIntoAnEmptyStoreEndsWithTheBestsIndexed) {
  const char* exercises[] = {"Squat", "Bench Press", "Deadlift"};
  json records = json::array();
  for (int i = 0; i < 6000; ++i) {
    char uid[40];
    std::snprintf(uid, sizeof uid, "000000000000400080000000%08x", static_cast<unsigned>(i + 1));
    records.push_back(
        record(uid, "lift", LATER, false, lift_data(exercises[i % 3], 100 + (i * 37 % 60) * 2.5, 1 + i % 5)));
  }
  auto bests = [](Store& s) {
    std::vector<std::tuple<std::string, int, double, Date>> out;
    for (const LogEntry& e : s.best_sets({})) out.emplace_back(e.exercise, e.reps, e.weight, e.date);
    return out;
  };
  // Pieces small enough that the indexes stay in place throughout.
  Store row_by_row(dir_ / "row-by-row.db");
  for (std::size_t at = 0; at < records.size(); at += 500)
    row_by_row.apply(json(records.begin() + static_cast<std::ptrdiff_t>(at),
                          records.begin() + static_cast<std::ptrdiff_t>(at + 500)));
  const std::string indexes = "SELECT count(*) FROM sqlite_master WHERE name IN ('lifts_best', 'lifts_baseline')";

  Store whole(dir_ / "whole.db");
  EXPECT_EQ(whole.apply(records), 6000);
  EXPECT_EQ(Raw(dir_ / "whole.db").one(indexes), "2");
  EXPECT_EQ(bests(whole), bests(row_by_row));

  // Refused after the first batch of 5000 is in.
  Store failing(dir_ / "failing.db");
  Raw(dir_ / "failing.db")
      .exec(
          "CREATE TRIGGER no_boom BEFORE INSERT ON lifts WHEN NEW.exercise = 'Boom' "
          "BEGIN SELECT RAISE(ABORT, 'boom refused'); END;");
  records[5500]["data"]["exercise"] = "Boom";
  EXPECT_THROW(failing.apply(records), ApplyError);
  EXPECT_EQ(failing.lifts().size(), 5500u);
  EXPECT_EQ(Raw(dir_ / "failing.db").one(indexes), "2");
}

// Long merges are committed in batches: a failure deep in a later batch still
// keeps every record before it, in its batch and the ones before, and nothing after.
// A newer version of a live set replaces it as a deletion and a new write
// would: the set moves to the end of the log, and nothing of the replaced
// version is kept as recently deleted, also when one merge replaces a set twice.
TEST_F(Feed, ANewerVersionOfALiveSetComesLastAndLeavesNothingDeleted) {
  Store s(db_path());
  EXPECT_EQ(s.apply(json::array({record(HEX1, "lift", T0, false, lift_data("Squat", 100, 5)),
                                 record(HEX2, "lift", T0, false, lift_data("Bench Press", 80, 5))})),
            2);
  EXPECT_EQ(s.apply(json::array({record(HEX1, "lift", T1, false, lift_data("Squat", 110, 5)),
                                 record(HEX3, "lift", T1, false, lift_data("Deadlift", 150, 5)),
                                 record(HEX1, "lift", T3, false, lift_data("Squat", 130, 3)),
                                 record(HEX1, "lift", T2, false, lift_data("Squat", 120, 3)),
                                 record(HEX2, "lift", EARLIER, false, lift_data("Bench Press", 1, 1))})),
            3);
  Raw raw(db_path());
  EXPECT_EQ(raw.rows("SELECT uid, weight, updated FROM lifts ORDER BY id"),
            (Rows{{HEX2, "80.0", T0}, {HEX3, "150.0", T1}, {HEX1, "130.0", T3}}));
  EXPECT_TRUE(s.recently_deleted().empty());
  EXPECT_EQ(raw_count(db_path(), "deleted"), 0);
}

TEST_F(Feed, AFailureDeepInALongMergeKeepsEveryRecordBeforeIt) {
  Store s(db_path());
  {
    Raw raw(db_path());
    raw.exec(
        "CREATE TRIGGER no_boom BEFORE INSERT ON lifts WHEN NEW.exercise = 'Boom' "
        "BEGIN SELECT RAISE(ABORT, 'boom refused'); END;");
  }
  const size_t total = 7100, failing = 7000;
  json records = json::array();
  char uid[33];
  for (size_t i = 0; i < total; ++i) {
    std::snprintf(uid, sizeof uid, "%032zx", i + 1);
    records.push_back(record(uid, "lift", LATER, false, lift_data(i == failing ? "Boom" : "Squat", 100, 5)));
  }
  records[10] = record("bw:3", "bodyweight", LATER, false, bw_data(3, "2025-01-20", 180));
  if (auto e = expect_throws<ApplyError>([&] { s.apply(records); })) {
    EXPECT_EQ(e->index(), failing);
    EXPECT_EQ(e->merged(), static_cast<int>(failing));
  }
  EXPECT_EQ(s.lifts().size(), failing - 1);
  EXPECT_EQ(s.bodyweights().size(), 1u);
  EXPECT_EQ(s._local_updated(records[failing - 1]["uid"].get<std::string>(), "lift"), LATER);
  EXPECT_EQ(s._local_updated(records[failing + 1]["uid"].get<std::string>(), "lift"), "");
}

TEST_F(Feed, ARestoreIntoAnEmptyStoreWeighsRepeatedIdentitiesAgainstItsOwnEarlierRecords) {
  // A new store meets nothing of its own: each identity is weighed only
  // against what the same restore wrote before it, in the order given.
  Store s(db_path());
  Raw raw(db_path());
  const json records = json::array({
      record("set:1:0:Squat:1", "lift", T1, false, lift_data("Squat", 210, 3, 1, 0, 1)),
      record("set:1:0:Squat:1", "lift", EARLIER, false, lift_data("Squat", 999, 1, 1, 0, 1)),  // older: skipped
      record("set:1:0:Squat:1", "lift", T0, true, nullptr),                                    // older: skipped
      record(HEX1, "lift", T1, true, nullptr),
      record(HEX1, "lift", T0, false, lift_data("Bench Press", 100, 5)),  // older than its deletion
      record(HEX2, "lift", T0, false, lift_data("Deadlift", 300, 1)), record(HEX3, "lift", T0, true, nullptr),
      record(HEX3, "lift", T2, false, lift_data("Curl", 40, 12)),  // newer than its deletion: back
  });
  EXPECT_EQ(s.apply(records), 5);
  EXPECT_EQ(raw.rows("SELECT uid, weight, updated FROM lifts ORDER BY uid"),
            (Rows{{HEX2, "300.0", T0}, {HEX3, "40.0", T2}, {"set:1:0:Squat:1", "210.0", T1}}));
  EXPECT_EQ(raw.rows("SELECT uid, updated FROM tombstones"), (Rows{{HEX1, T1}}));
  EXPECT_EQ(s.apply(records), 0);
}

// Into a new store, one restore writes sets without reading them back while
// it knows what it wrote, and a set may wait to be written beside a newer
// version of itself. It must end where the same records applied one call at a
// time end (each call reading the store): the same rows in the same order,
// the same tombstones and the same recently deleted versions. The records
// repeat a few identities with equal and older stamps, deletions and revivals.
TEST_F(Feed, OneRestoreEndsWhereTheSameRecordsOneByOneEnd) {
  const std::string uids[] = {HEX1, "set:2:1:Squat:1", HEX2};
  json records = json::array();
  unsigned seed = 7;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 150; ++i) {
    const std::string& uid = uids[next(3)];
    // Stamps that mostly rise, with many equal and some older than the one before.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2025-01-20T10:00:00.%06uZ", static_cast<unsigned>(i / 4 + next(4)));
    if (next(4) == 0) {
      records.push_back(record(uid, "lift", stamp, true, nullptr));
    } else {
      const bool set_form = uid[0] == 's';
      records.push_back(record(uid, "lift", stamp, false,
                               lift_data("Squat", 100 + next(5) * 2.5, 5, set_form ? json(2) : json(nullptr),
                                         set_form ? json(1) : json(nullptr), set_form ? json(1) : json(nullptr))));
    }
  }
  // Compared after several lengths of the list, so that what a later record
  // would hide (a row left beside its tombstone) shows.
  Store one_by_one(dir_.path() / "one-by-one.db");
  int merged_one_by_one = 0;
  bool some_live = false, some_gone = false;
  for (std::size_t n = 1; n <= records.size(); ++n) {
    merged_one_by_one += one_by_one.apply(json::array({records[n - 1]}));
    if (n % 15 != 0) continue;
    const json first_n(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n));
    const std::filesystem::path at_once = dir_.path() / ("at-once-" + std::to_string(n) + ".db");
    EXPECT_EQ(Store(at_once).apply(first_n), merged_one_by_one) << n;
    Raw a(at_once), b(dir_.path() / "one-by-one.db");
    for (const char* sql :
         {"SELECT uid, weight, updated FROM lifts ORDER BY id", "SELECT uid, updated FROM tombstones ORDER BY uid",
          "SELECT uid, data FROM deleted ORDER BY uid"})
      EXPECT_EQ(a.rows(sql), b.rows(sql)) << sql << " after " << n << " records";
    some_live = some_live || !a.rows("SELECT 1 FROM lifts").empty();
    some_gone = some_gone || !a.rows("SELECT 1 FROM tombstones").empty();
  }
  // The records reach both ends: live sets and deletions.
  EXPECT_TRUE(some_live && some_gone);
}

}  // namespace
}  // namespace vantorq::testing
