// A server killed (SIGKILL) at random moments while a device pushes: every
// push answered 200 survives, a push cut off is stored whole or not at all,
// the database stays sound, and the real client's next sync completes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "server/pushes.h"
#include "server/records.h"
#include "server/server_process.h"
#include "vantorq/net/sync.h"
#include "vantorq/storage.h"

using namespace vantorq;
using namespace vantorq::testing;
using nlohmann::json;

TEST(ServerKill, NothingAcknowledgedIsLost) {
  TempDir dir;
  const std::string db = (dir / "server.db").string();
  ServerProcess server(db, {"--rate-limit", "1000"});
  const std::string token =
      Http(server.base())
          .post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}})
          .body["token"];
  ASSERT_EQ(token.size(), 64u);

  constexpr int KILLS = 200, BATCH = 50;
  std::mt19937 random(20250120);
  Pushes pushes;
  int next = 1;
  for (int round = 0; round < KILLS; ++round) push_through_a_kill(server, nullptr, token, random, pushes, next, BATCH);
  ASSERT_GE(pushes.acknowledged.size(), 50u * BATCH) << "the pushes must have been running";
  std::printf("%zu records acknowledged, %zu pushes cut off\n", pushes.acknowledged.size(), pushes.cut_off.size());

  Http http(server.base());
  Reply all = http.post("/api/sync", sync_body(json::array()), token);
  ASSERT_EQ(all.status, 200);
  const std::map<int, double> stored = expect_kept(pushes, all.body);

  // The real client's next sync completes and receives everything.
  Store device(dir / "device.db");
  Cloud cloud(device);
  cloud.login(server.base(), "ada@example.com", "correct horse");
  SyncResult r = cloud.sync();
  EXPECT_EQ(static_cast<std::size_t>(r.received), stored.size());

  server.stop(SIGTERM);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(raw);
}
