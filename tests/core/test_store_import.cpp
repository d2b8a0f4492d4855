// A large import into a store that holds few rows: the identity index is
// built again after the insert, and what it decides (present, deleted, a
// repeated identity, the order of rows) must be what a row-by-row insert into
// the index gives.

#include <algorithm>
#include <cstdio>

#include "core/test_store_support.h"

namespace vantorq::testing {
namespace {

using StoreBulkImport = StoreTest;
using Rows = std::vector<std::vector<std::string>>;

std::string bulk_uid(int n) {
  char hex[33];
  std::snprintf(hex, sizeof hex, "%032x", n * 2654435761u);  // identities out of the file's order
  return std::string("imp:strong:") + hex;
}

TEST_F(StoreBulkImport, ManySetsKeepFileOrderCountRepeatsAndLeaveTheUniqueIndex) {
  constexpr int N = 30000;
  std::vector<LogEntry> sets;
  std::vector<std::string> uids;
  for (int i = 0; i < N; ++i) {
    sets.push_back(
        logged_set(i % 2 ? "Squat" : "Bench Press", add_days(ymd(2020, 1, 1), i / 20), 60 + i % 100, 1 + i % 9));
    uids.push_back(bulk_uid(i));
  }
  uids[N - 1] = uids[7];  // a repeat: the first one is kept
  {
    Store s(db_path());
    // One set already stored, one deleted: both stay as they are.
    s.import_lifts({sets[3], sets[4]}, {uids[3], uids[4]});
    const auto stored = s.lifts();
    ASSERT_EQ(stored.size(), 2u);
    s.delete_lift(*stored[stored[0].reps == sets[4].reps ? 0 : 1].id);

    // Recently deleted entries: the one imported again leaves the list, the other stays.
    Raw(db_path()).exec("INSERT INTO deleted (uid, kind, data) VALUES ('" + uids[10] + "', 'lift', '{}'), ('" +
                        bulk_uid(N + 5) + "', 'lift', '{}')");

    const Store::ImportCount preview = s.import_lifts(sets, uids, false);
    EXPECT_EQ(s.lifts().size(), 1u) << "a preview writes nothing";

    const Store::ImportCount count = s.import_lifts(sets, uids);
    for (const auto& c : {preview, count}) {
      EXPECT_EQ(c.added, std::size_t(N - 3));
      EXPECT_EQ(c.present, 2u);
      EXPECT_EQ(c.deleted, 1u);
    }
    const Store::ImportCount again = s.import_lifts(sets, uids);
    EXPECT_EQ(again.added, 0u);
    EXPECT_EQ(again.present, std::size_t(N - 1));
    EXPECT_EQ(again.deleted, 1u);
  }
  Raw raw(db_path());
  EXPECT_EQ(raw.one("SELECT sql FROM sqlite_master WHERE name='lifts_uid'"),
            "CREATE UNIQUE INDEX lifts_uid ON lifts(uid)");
  EXPECT_EQ(raw.one("PRAGMA integrity_check"), "ok");
  // uids[10] left the list when it was imported; the set deleted through the store was skipped and stays.
  Rows deleted{{uids[4]}, {bulk_uid(N + 5)}};
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(raw.rows("SELECT uid FROM deleted WHERE kind = 'lift' ORDER BY uid"), deleted);
  EXPECT_EQ(raw.one("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = 'deleted_back_lift'"), "1");
  const auto plan = raw.rows("EXPLAIN QUERY PLAN SELECT id FROM lifts WHERE uid = 'x'");
  ASSERT_FALSE(plan.empty());
  EXPECT_NE(plan[0].back().find("INDEX lifts_uid"), std::string::npos) << plan[0].back();
  // Rows in the file's order (after the one stored before), the repeat kept at its first place.
  const auto rows = raw.rows("SELECT uid, reps FROM lifts ORDER BY id");
  ASSERT_EQ(rows.size(), std::size_t(N - 2));
  EXPECT_EQ(rows[0][0], uids[3]);
  std::size_t r = 1;
  for (int i = 0; i < N - 1; ++i) {
    if (i == 3 || i == 4) continue;
    ASSERT_EQ(rows[r][0], uids[i]) << "row " << r;
    EXPECT_EQ(rows[r][1], std::to_string(sets[i].reps));
    ++r;
  }
}

}  // namespace
}  // namespace vantorq::testing
