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
  auto& acknowledged = pushes.acknowledged;
  auto& cut_off = pushes.cut_off;
  int next = 1, micros = 1;
  for (int round = 0; round < KILLS; ++round) {
    // The kill falls while a push is in flight, after 0 to 2 pushes of this
    // round were answered, at a random moment within the next 10 ms.
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, sending{0};
    const int wait_for = std::uniform_int_distribution<int>(0, 2)(random);
    std::thread device([&] {
      Http http(server.base());
      while (!stop) {
        json batch = json::array();
        std::vector<int> numbers;
        for (int i = 0; i < BATCH; ++i, ++next) {
          batch.push_back(lift_record(next, stamp(micros++), next % 400));
          numbers.push_back(next);
        }
        ++sending;
        Reply r = http.post("/api/sync", sync_body(batch, 1LL << 40), token);
        if (r.status == 200) {
          for (int n : numbers) acknowledged[n] = n % 400;
          ++answered;
        } else {
          cut_off.push_back(numbers);
          return;
        }
      }
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((answered < wait_for || sending <= answered) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 10000)(random)));
    server.stop(SIGKILL);
    stop = true;
    device.join();
    server.restart();
  }
  ASSERT_GE(acknowledged.size(), 50u * BATCH) << "the pushes must have been running";
  std::printf("%zu records acknowledged, %zu pushes cut off\n", acknowledged.size(), cut_off.size());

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
