// Recently deleted records: kept 30 days beside the tombstones, never in the
// feed, restored under their old identity with a stamp that beats the deletion.

#include "core/test_store_support.h"

namespace vantorq::testing {
namespace {

using Deleted = StoreTest;

std::vector<std::string> uids_of(const std::vector<DeletedRecord>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) out.push_back(r.uid);
  return out;
}

TEST_F(Deleted, EveryWayOfDeletingKeepsTheLastVersionAndWritingAgainForgetsIt) {
  Store s(db_path());
  auto sets = s.save_workout(1, 0,
                             {logged_set("Squat", ymd(2025, 1, 20), 100, 5, {.set_no = 1}),
                              logged_set("Squat", ymd(2025, 1, 20), 105, 5, {.set_no = 2}),
                              logged_set("Squat", ymd(2025, 1, 20), 110, 3, {.set_no = 3})});
  auto free = s.add_lift(logged_set("Dip", ymd(2025, 1, 19), 20, 8));
  s.set_bodyweight({3, ymd(2025, 1, 20), 182.5});
  s.set_bodyfat({2, ymd(2025, 1, 20), 15, "Calipers", std::nullopt});
  const auto before_feed = s.changes();

  tick();
  s.delete_lift(*free.id);
  tick();
  s.save_workout(1, 0,
                 {logged_set("Squat", ymd(2025, 1, 20), 100, 5, {.set_no = 1}),
                  logged_set("Squat", ymd(2025, 1, 20), 105, 5, {.set_no = 2})});  // drops set 3
  tick();
  s.delete_bodyweight(3);
  tick();
  s.delete_bodyfat(2);
  s.delete_bodyfat(7);  // nothing there: nothing kept

  auto kept = s.recently_deleted();
  ASSERT_EQ(kept.size(), 4u);
  // Newest deletion first.
  EXPECT_EQ(uids_of(kept), (std::vector<std::string>{"bf:2", "bw:3", "set:1:0:Squat:3", kept[3].uid}));
  EXPECT_EQ(kept[3].kind, "lift");
  EXPECT_EQ(kept[3].data["exercise"], "Dip");
  EXPECT_EQ(kept[2].data["weight"], 110.0);
  EXPECT_EQ(kept[2].data["set_no"], 3);
  EXPECT_EQ(kept[2].data["done"], true);
  EXPECT_EQ(kept[0].data["weight"], nullptr);
  EXPECT_EQ(kept[0].deleted_at, s._local_updated("bf:2", "bodyfat"));
  EXPECT_EQ(deleted_summary(kept[2]), "2025-01-20  Squat  110 x 3  (wk1 d1 s3)");
  EXPECT_EQ(deleted_summary(kept[1]), "Bodyweight week 3  2025-01-20  182.5");

  // The kept versions never travel: the feed lists the deletions only.
  for (const auto& c : s.changes(before_feed.empty() ? "" : stamp()))
    EXPECT_TRUE(c["deleted"] == true || c["uid"] == "set:1:0:Squat:1" || c["uid"] == "set:1:0:Squat:2") << c.dump();

  // Writing a record again (here the session with set 3 back) forgets its kept version.
  s.save_workout(1, 0,
                 {logged_set("Squat", ymd(2025, 1, 20), 100, 5, {.set_no = 1}),
                  logged_set("Squat", ymd(2025, 1, 20), 105, 5, {.set_no = 2}),
                  logged_set("Squat", ymd(2025, 1, 20), 111, 3, {.set_no = 3})});
  s.set_bodyweight({3, ymd(2025, 1, 20), 183});
  EXPECT_EQ(uids_of(s.recently_deleted()), (std::vector<std::string>{"bf:2", kept[3].uid}));
}

TEST_F(Deleted, UndeleteBringsBackTheOldIdentityWithAFreshStampAfterReopening) {
  std::string uid;
  {
    Store s(db_path());
    s.save_workout(2, 1, {logged_set("Bench Press", ymd(2025, 1, 20), 80, 5, {.set_no = 1})});
    s.set_bodyweight({5, ymd(2025, 2, 3), 90});
    tick();
    s.save_workout(2, 1, {});
    s.delete_bodyweight(5);
    uid = set_uid(2, 1, "Bench Press", 1);
  }
  tick(1000);
  Store s(db_path());  // the kept versions outlive the program
  const std::string deletion = s._local_updated(uid, "lift");
  auto restored = s.undelete({uid, "bw:5", "set:9:9:Nope:1"});
  EXPECT_EQ(restored, (std::vector<std::string>{"bw:5", uid}));
  auto w = s.workout(2, 1);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].weight, 80);
  EXPECT_EQ(w[0].set_no, 1);
  ASSERT_EQ(s.bodyweights().size(), 1u);
  EXPECT_EQ(s.bodyweights()[0].weight, 90);
  EXPECT_GT(s._local_updated(uid, "lift"), deletion);
  EXPECT_TRUE(s.recently_deleted().empty());
  // The restoration is in the feed as a live record, the deletion is gone.
  bool live = false;
  for (const auto& c : s.changes(deletion)) {
    if (c["uid"] == uid) live = c["deleted"] == false;
  }
  EXPECT_TRUE(live);
  EXPECT_TRUE(s.undelete({uid}).empty());  // already back: nothing to do
}

TEST_F(Deleted, RestoredSetWinsOverItsDeletionOnAnotherDeviceAndADeletionFromAheadIsBeaten) {
  Store a(dir_ / "a.db"), b(dir_ / "b.db");
  a.save_workout(1, 0, {logged_set("Squat", ymd(2025, 1, 20), 100, 5, {.set_no = 1})});
  b.apply(a.changes());
  const std::string uid = set_uid(1, 0, "Squat", 1);
  tick();
  a.save_workout(1, 0, {});
  b.apply(a.changes());
  EXPECT_TRUE(b.workout(1, 0).empty());
  tick();
  ASSERT_EQ(a.undelete({uid}).size(), 1u);
  EXPECT_EQ(b.apply(a.changes()), 1);
  ASSERT_EQ(b.workout(1, 0).size(), 1u);
  EXPECT_EQ(b.workout(1, 0)[0].weight, 100);

  // A deletion stamped ahead of this device's clock (another device's fast
  // clock) is still beaten by the restoration.
  const std::string ahead = "2025-06-01T00:00:00.000000Z";
  a.apply(std::vector<ChangeRecord>{
      ChangeRecord{{"uid", uid}, {"kind", "lift"}, {"updated", ahead}, {"deleted", true}, {"data", nullptr}}});
  ASSERT_TRUE(a.workout(1, 0).empty());
  ASSERT_EQ(a.recently_deleted().size(), 1u);  // incoming deletions are kept too
  ASSERT_EQ(a.undelete({uid}).size(), 1u);
  EXPECT_EQ(a._local_updated(uid, "lift"), "2025-06-01T00:00:00.000001Z");
  EXPECT_EQ(b.apply(a.changes()), 1);
  EXPECT_EQ(b.workout(1, 0).size(), 1u);
}

// What the window's undo writes: any version of a record, or its absence, as
// this device's newest change, even over a local stamp from a fast clock.
TEST_F(Deleted, WriteOverPutsBackAVersionAsTheNewestChange) {
  Store s(db_path());
  s.set_bodyweight({3, ymd(2025, 1, 20), 182.5});
  const ChangeRecord first = *s.local_record("bw:3", "bodyweight");
  const std::string ahead = "2025-06-01T00:00:00.000000Z";
  s.set_bodyweight({3, ymd(2025, 1, 20), 190}, ahead);
  EXPECT_EQ(s.write_over({first}), std::vector<std::string>{"2025-06-01T00:00:00.000001Z"});
  EXPECT_EQ(s.bodyweights()[0].weight, 182.5);

  ChangeRecord gone{{"uid", "bw:3"}, {"kind", "bodyweight"}, {"updated", ""}, {"deleted", true}, {"data", nullptr}};
  s.write_over({gone});
  EXPECT_TRUE(s.bodyweights().empty());
  EXPECT_EQ((*s.local_record("bw:3", "bodyweight"))["deleted"], true);
  EXPECT_EQ(s.recently_deleted().size(), 1u);

  // Settings of any key, synced or kept on this device; absence is the empty text.
  s.set("plates", "20x2");
  s.write_over({ChangeRecord{
      {"uid", "setting:plates"}, {"kind", "setting"}, {"updated", ""}, {"deleted", true}, {"data", nullptr}}});
  EXPECT_EQ(s.get("plates", "-"), "");
}

TEST_F(Deleted, ForgottenAfterThirtyDays) {
  Store s(db_path());
  s.set_bodyweight({1, ymd(2025, 1, 6), 80});
  s.set_bodyweight({2, ymd(2025, 1, 13), 81});
  s.delete_bodyweight(1);
  clock_.advance(std::chrono::days(20));
  s.delete_bodyweight(2);
  clock_.advance(std::chrono::days(11));  // 31 days after the first deletion
  EXPECT_EQ(uids_of(s.recently_deleted()), (std::vector<std::string>{"bw:2"}));
  EXPECT_TRUE(s.undelete({"bw:1"}).empty());
  EXPECT_EQ(s.purge_deleted(), 1);
  Raw raw(db_path());
  EXPECT_EQ(raw.one("SELECT group_concat(uid) FROM deleted"), "bw:2");
  // The tombstones themselves stay: the deletion is still offered to the feed.
  EXPECT_EQ(raw.one("SELECT count(*) FROM tombstones"), "2");
}

}  // namespace
}  // namespace vantorq::testing

namespace vantorq::testing {
namespace {

// Through the real program, on the real clock (its deletions are recent).
TEST(DeletedCli, ListsAndRestoresByIdentity) {
  TempDir dir;
  const auto db = dir.path() / "data.db";
  const std::string uid = set_uid(4, 2, "Deadlift", 1);
  {
    Store s(db);
    s.save_workout(4, 2, {logged_set("Deadlift", ymd(2025, 1, 20), 180, 3, {.set_no = 1})});
    s.save_workout(4, 2, {});
  }
  const std::string cli = "'" + cli_path() + "' --db '" + db.string() + "' ";
  auto listed = run_command(cli + "deleted");
  EXPECT_EQ(listed.code, 0);
  EXPECT_NE(listed.out.find("  " + uid + "  2025-01-20  Deadlift  180 x 3  (wk4 d3 s1)\n"), std::string::npos)
      << listed.out;

  auto back = run_command(cli + "undelete '" + uid + "' nothing:here 2>&1");
  EXPECT_EQ(back.code, 1);  // one identity had nothing kept
  EXPECT_NE(back.out.find("Restored " + uid + "\n"), std::string::npos) << back.out;
  EXPECT_NE(back.out.find("has the identity nothing:here"), std::string::npos) << back.out;
  EXPECT_EQ(run_command(cli + "deleted").out, "Nothing deleted in the last 30 days\n");
  EXPECT_EQ(run_command(cli + "undelete").code, 2);
  Store s(db);
  ASSERT_EQ(s.workout(4, 2).size(), 1u);
  EXPECT_EQ(s.workout(4, 2)[0].weight, 180);
}

}  // namespace
}  // namespace vantorq::testing

namespace vantorq::testing {
namespace {

TEST_F(Deleted, DeleteByIdentityLeavesTombstonesAndKeepsTheVersions) {
  Store s(db_path());
  auto a = s.add_lift(logged_set("Dip", ymd(2025, 1, 19), 20, 8));
  s.set_bodyweight({3, ymd(2025, 1, 20), 182.5});
  const auto uid = s.lift_uid(*a.id);
  ASSERT_TRUE(uid);
  EXPECT_FALSE(s.lift_uid(*a.id + 100));
  tick();
  EXPECT_EQ(s.delete_records({*uid, "bw:3", "bw:4", "bf:x"}), 2);
  EXPECT_TRUE(s.lifts().empty());
  EXPECT_TRUE(s.bodyweights().empty());
  EXPECT_EQ(s._local_updated("bw:3", "bodyweight"), stamp());
  EXPECT_EQ(s.recently_deleted().size(), 2u);
}

}  // namespace
}  // namespace vantorq::testing
