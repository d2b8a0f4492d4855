// Two devices syncing one account through the local peer.

#include <gtest/gtest.h>

#include <memory>

#include "peer/fixture.h"

using namespace vantorq;
using namespace vantorq::testing;

namespace {

struct Device {
  Device(const std::filesystem::path& path, Peer& peer) : store(path), cloud(store, quick_transport()) {
    cloud.login(peer.base(), "lifter@example.com", "password1");
  }
  Store store;
  Cloud cloud;
};

class TwoDevices : public ClockedTest {
 protected:
  TwoDevices() {
    peer.add_account("lifter@example.com", "password1");
    a = std::make_unique<Device>(dir / "a.db", peer);
    b = std::make_unique<Device>(dir / "b.db", peer);
  }

  // Week 1, day 0, set 1 of the squat at the given weight, saved on `d`.
  void save_squat(Device& d, double weight) {
    LogEntry e = logged_set("Squat", ymd(2025, 1, 20), weight, 5);
    e.set_no = 1;
    d.store.save_workout(1, 0, {e});
  }

  Peer peer;
  std::unique_ptr<Device> a, b;
};

}  // namespace

TEST_F(TwoDevices, RecordsEditsAndDeletionsTravel) {
  save_squat(*a, 315);
  a->store.set_bodyweight(BodyWeight{0, *parse_date("2025-01-19"), 200});
  a->store.set("units", "kg");
  a->store.set("cloud_url", peer.base());  // never synced
  tick();
  SyncResult ra = a->cloud.sync();
  EXPECT_EQ(ra.sent, 3);

  tick();
  SyncResult rb = b->cloud.sync();
  EXPECT_EQ(rb.sent, 0);
  EXPECT_EQ(rb.received, 3);
  ASSERT_EQ(b->store.lifts().size(), 1u);
  EXPECT_EQ(b->store.lifts()[0].weight, 315);
  EXPECT_EQ(b->store.lifts()[0].set_no, 1);
  ASSERT_EQ(b->store.bodyweights().size(), 1u);
  EXPECT_EQ(b->store.get("units", ""), "kg");

  // B edits the set and deletes the bodyweight; A receives both.
  tick();
  save_squat(*b, 325);
  b->store.delete_bodyweight(0);
  tick();
  rb = b->cloud.sync();
  EXPECT_EQ(rb.sent, 2);
  tick();
  ra = a->cloud.sync();
  EXPECT_EQ(ra.received, 2);
  ASSERT_EQ(a->store.lifts().size(), 1u);
  EXPECT_EQ(a->store.lifts()[0].weight, 325);
  EXPECT_TRUE(a->store.bodyweights().empty());

  // Once both have exchanged, another round moves nothing new.
  tick();
  EXPECT_EQ(b->cloud.sync().received, 0);
  EXPECT_EQ(a->cloud.sync().received, 0);
  EXPECT_EQ(peer.records("lifter@example.com").size(), 3u);
}

TEST_F(TwoDevices, EqualStampsSettleOnOneValueEverywhere) {
  // Both write the same key at the same instant with different values: the
  // tie is broken by the same rule on the server and on each device, so both
  // end with one value instead of keeping their own for good.
  a->store.set("name", "Al");
  b->store.set("name", "Bo");
  a->cloud.sync();
  b->cloud.sync();
  a->cloud.sync();
  EXPECT_EQ(a->store.get("name", ""), b->store.get("name", ""));
  EXPECT_EQ(a->store.get("name", ""), "Bo");  // the greater record text
  EXPECT_EQ(a->cloud.sync().received, 0);
  EXPECT_EQ(b->cloud.sync().received, 0);
}

TEST_F(TwoDevices, LaterEditBeatsEarlierDeletion) {
  save_squat(*a, 300);
  a->cloud.sync();
  b->cloud.sync();
  ASSERT_EQ(b->store.lifts().size(), 1u);

  tick();
  a->store.delete_lift(*a->store.lifts()[0].id);  // deletion first ...
  tick();
  save_squat(*b, 310);  // ... the edit on the other device later
  a->cloud.sync();      // the deletion reaches the server first
  b->cloud.sync();      // B's newer edit replaces it; the older deletion is skipped
  a->cloud.sync();      // A gets the set back
  for (Device* d : {a.get(), b.get()}) {
    ASSERT_EQ(d->store.lifts().size(), 1u);
    EXPECT_EQ(d->store.lifts()[0].weight, 310);
  }
}

TEST_F(TwoDevices, LaterDeletionBeatsEarlierEdit) {
  save_squat(*a, 300);
  a->cloud.sync();
  b->cloud.sync();

  tick();
  save_squat(*b, 310);  // edit first ...
  tick();
  a->store.delete_lift(*a->store.lifts()[0].id);  // ... the deletion later
  b->cloud.sync();                                // the edit reaches the server first
  EXPECT_EQ(a->cloud.sync().received, 0);         // A's tombstone is newer than the edit
  b->cloud.sync();
  EXPECT_TRUE(a->store.lifts().empty());
  EXPECT_TRUE(b->store.lifts().empty());
  // Both devices now list the deletion with A's stamp.
  auto deleted = [](Store& s) {
    for (const auto& rec : s.changes())
      if (rec["deleted"].get<bool>()) return rec["updated"].get<std::string>();
    return std::string();
  };
  EXPECT_FALSE(deleted(a->store).empty());
  EXPECT_EQ(deleted(a->store), deleted(b->store));
}

// A set saved while a sync is on the wire carries a later stamp than the
// sync's start, so the next sync sends it; a sync that remembered the moment
// it ended would skip it for good.
TEST_F(ClockedTest, SetSavedDuringASyncGoesOutWithTheNextOne) {
  Peer peer;
  peer.add_account("lifter@example.com", "password1");
  Store store(dir / "data.db");
  const Transport inner = quick_transport();
  bool saved = false;
  Cloud cloud(store, [&](const std::string& method, const std::string& url, const std::optional<CloudBody>& body,
                         const std::optional<std::string>& token) {
    if (!saved && url.size() > 9 && url.substr(url.size() - 9) == "/api/sync") {
      saved = true;
      tick();
      store.add_lift(logged_set("Bench Press", ymd(2025, 1, 19), 225, 5));
      tick();
    }
    return inner(method, url, body, token);
  });
  cloud.login(peer.base(), "lifter@example.com", "password1");
  store.add_lift(logged_set("Squat", ymd(2025, 1, 18), 315, 5));
  tick();

  EXPECT_EQ(cloud.sync().sent, 1);
  EXPECT_EQ(cloud.sync().sent, 1);
  const auto seen = peer.seen("/api/sync");
  ASSERT_EQ(seen.size(), 2u);
  const auto second = seen[1].json()["changes"];
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]["data"]["exercise"], "Bench Press");
  EXPECT_EQ(cloud.sync().sent, 0);
  ASSERT_EQ(peer.records("lifter@example.com").size(), 2u);
}
