// vantorq-server on PostgreSQL with several processes on one database: devices
// switching between processes, the database restarting under load, and
// processes killed during pushes.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "server/pg_cluster.h"
#include "server/pushes.h"
#include "server/records.h"
#include "server/same_records.h"
#include "server/server_process.h"
#include "support/wait_until.h"
#include "vantorq/net/sync.h"
#include "vantorq/storage.h"

using namespace vantorq;
using namespace vantorq::testing;
using nlohmann::json;

namespace {

LogEntry lift(int device, int n) {
  LogEntry e;
  e.date = add_days(*parse_date("2025-01-06"), n % 300);
  static const char* const EXERCISES[] = {"Squat", "Bench Press", "Deadlift", "Overhead Press"};
  e.exercise = EXERCISES[device];
  e.weight = 100 + device;
  e.reps = 5;
  e.week = 1 + n % 52;
  e.day = n % 3;
  e.set_no = 1 + n;
  return e;
}

// Two processes started at the same moment on a new database (both set up the
// schema), on either backend; four devices of one account, each adding records and syncing
// through the two processes in turn while the others do the same.
class TwoProcesses : public ::testing::TestWithParam<Backend> {};

TEST_P(TwoProcesses, FourDevicesAlternatingBetweenThemEndEqual) {
  TempDir dir;
  const std::string db = GetParam().fresh_db(dir);
  std::unique_ptr<ServerProcess> servers[2];
  {
    std::string second_error;
    std::thread second([&] {
      try {
        servers[1] = std::make_unique<ServerProcess>(db, std::vector<std::string>{"--rate-limit", "1000"});
      } catch (const std::exception& e) {
        second_error = e.what();
      }
    });
    servers[0] = std::make_unique<ServerProcess>(db, std::vector<std::string>{"--rate-limit", "1000"});
    second.join();
    ASSERT_TRUE(servers[1]) << second_error;
  }
  constexpr int DEVICES = 4, ROUNDS = 12, PER_ROUND = 5;
  std::vector<std::unique_ptr<Store>> stores;
  std::vector<std::unique_ptr<Cloud>> clouds;
  for (int d = 0; d < DEVICES; ++d) {
    stores.push_back(std::make_unique<Store>(dir / ("device" + std::to_string(d) + ".db")));
    clouds.push_back(std::make_unique<Cloud>(*stores.back()));
    if (d == 0) clouds[0]->register_account(servers[0]->base(), "ada@example.com", "correct horse");
    else clouds[d]->login(servers[d % 2]->base(), "ada@example.com", "correct horse");
  }

  std::atomic<int> failures{0};
  std::vector<std::thread> devices;
  for (int d = 0; d < DEVICES; ++d) {
    devices.emplace_back([&, d] {
      Store& store = *stores[d];
      for (int round = 0; round < ROUNDS; ++round) {
        for (int i = 0; i < PER_ROUND; ++i) store.add_lift(lift(d, round * PER_ROUND + i));
        store.set("name", "Ada from device " + std::to_string(d) + " round " + std::to_string(round));
        store.set("cloud_url", servers[(d + round) % 2]->base());
        try {
          clouds[d]->sync();
        } catch (const CloudError& e) {
          ADD_FAILURE() << "device " << d << " round " << round << ": " << e.code() << " " << e.message();
          ++failures;
        }
      }
    });
  }
  for (auto& t : devices) t.join();
  ASSERT_EQ(failures, 0);

  // Two more passes bring everything everywhere.
  for (int pass = 0; pass < 2; ++pass)
    for (int d = 0; d < DEVICES; ++d) {
      stores[d]->set("cloud_url", servers[(d + pass) % 2]->base());
      clouds[d]->sync();
    }
  for (int d = 1; d < DEVICES; ++d) EXPECT_TRUE(same_records(*stores[0], *stores[d])) << "device " << d;
  for (int d = 0; d < DEVICES; ++d)
    for (int n = 0; n < ROUNDS * PER_ROUND; ++n) {
      const LogEntry e = lift(d, n);
      bool found = false;
      for (const auto& have : stores[0]->workout(*e.week, *e.day))
        found |= have.exercise == e.exercise && have.set_no == e.set_no;
      EXPECT_TRUE(found) << "device " << d << " set " << n << " is missing";
    }
  EXPECT_EQ(stores[0]->get("name", "").rfind("Ada from device ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoProcesses, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

// The database restarts while a device pushes: the requests it catches get
// 503 with a detail, the first one after it is back succeeds (the pool of
// two connections is renewed), and nothing answered 200 is missing.
TEST(ServerPostgres, DatabaseRestartGives503ThenRecovers) {
  PgCluster cluster;
  const std::string db = cluster.fresh_database();
  ServerProcess server(db, {"--rate-limit", "1000", "--db-connections", "2"});
  Http http(server.base());
  const std::string token =
      http.post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}}).body["token"];
  ASSERT_EQ(token.size(), 64u);

  std::atomic<bool> stop{false};
  std::atomic<int> ok{0}, unavailable{0}, other{0};
  Pushes pushes;  // nothing is cut off here: a 503 stores nothing, so the check of cut-off pushes holds too
  std::thread device([&] {
    Http device_http(server.base());
    int next = 1;
    while (!stop) {
      json batch = json::array();
      for (int i = 0; i < 20; ++i, ++next) batch.push_back(lift_record(next, stamp(next), next % 300));
      Reply r = device_http.post("/api/sync", sync_body(batch, 1LL << 40), token);
      if (r.status == 200) {
        for (const auto& rec : batch) pushes.acknowledged[rec["data"]["set_no"]] = rec["data"]["weight"];
        ++ok;
      } else if (r.status == 503 && r.body.is_object() && r.body["detail"].is_string()) {
        std::vector<int> numbers;
        for (const auto& rec : batch) numbers.push_back(rec["data"]["set_no"]);
        pushes.cut_off.push_back(numbers);
        ++unavailable;
      } else {
        ADD_FAILURE() << r.status << " " << r.text;
        ++other;
      }
    }
  });
  auto stop_device = [&] {
    stop = true;
    device.join();
  };
  if (!wait_until([&] { return ok >= 5; }, std::chrono::seconds(60))) {
    stop_device();
    FAIL() << "no push went through before the restart";
  }
  cluster.restart();
  const int ok_at_restart = ok;
  const bool recovered = wait_until([&] { return ok >= ok_at_restart + 5 || other > 0; }, std::chrono::seconds(60));
  stop_device();
  EXPECT_TRUE(recovered) << "pushes didn't go through again after the restart";
  EXPECT_GT(unavailable, 0) << "the restart must have caught requests";
  EXPECT_EQ(other, 0);
  EXPECT_NE(server.errors().find("POST /api/sync: "), std::string::npos) << "the cause of a 503 is logged";

  // The first request after the restart, on another connection, succeeds too.
  EXPECT_EQ(
      Http(server.base()).post("/api/login", json{{"email", "ada@example.com"}, {"password", "correct horse"}}).status,
      200);
  Reply all = http.post("/api/sync", sync_body(json::array()), token);
  ASSERT_EQ(all.status, 200);
  expect_kept(pushes, all.body);
}

// A push whose statements the database refuses part-way (a trigger refusing
// one record when it is written, or at COMMIT after the records were read
// back) is answered 503 with a detail and stores nothing; the account is not
// left locked and the next push takes the next numbers.
TEST(ServerPostgres, ARefusedStatementInAPushStoresNothingAndAnswers503) {
  const std::string db = PgCluster::shared().fresh_database();
  ServerProcess server(db, {"--rate-limit", "1000"});
  Http http(server.base());
  const std::string token =
      http.post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}}).body["token"];
  ASSERT_EQ(token.size(), 64u);
  json first = json::array();
  for (int n = 1; n <= 3; ++n) first.push_back(lift_record(n, stamp(n)));
  ASSERT_EQ(http.post("/api/sync", sync_body(first), token).status, 200);
  pg_exec(db,
          "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'refused'; END$$;"
          "CREATE TRIGGER refuse_at_write BEFORE INSERT ON records FOR EACH ROW "
          "WHEN (NEW.uid = 'set:1:0:Squat:5') EXECUTE FUNCTION refuse();"
          "CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER INSERT ON records DEFERRABLE INITIALLY DEFERRED "
          "FOR EACH ROW WHEN (NEW.uid = 'set:1:0:Squat:6') EXECUTE FUNCTION refuse();");

  int next = 7;
  for (const int refused : {5, 6}) {
    SCOPED_TRACE(refused == 5 ? "refused at the write" : "refused at COMMIT");
    const json push = json::array({lift_record(4, stamp(4)), lift_record(refused, stamp(refused))});
    Reply r = http.post("/api/sync", sync_body(push, 3), token);
    EXPECT_EQ(r.status, 503) << r.text;
    EXPECT_TRUE(r.body.is_object() && r.body["detail"].is_string()) << r.text;

    Reply all = http.post("/api/sync", sync_body(json::array()), token);
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(all.body["seq"], next - 4) << "nothing of the refused push is stored";
    EXPECT_EQ(all.body["changes"].size(), static_cast<std::size_t>(next - 4));

    // The account isn't left locked: the next push goes through, numbered on.
    Reply ok = http.post("/api/sync", sync_body(json::array({lift_record(next, stamp(next))}), next - 4), token);
    ASSERT_EQ(ok.status, 200) << ok.text;
    EXPECT_EQ(ok.body["seq"], next - 3);
    ++next;
  }
}

// Two processes share the account; at random moments during pushes one of
// them (in turn) is killed. Every push answered 200 survives, a push cut off
// is stored whole or not at all, and every stored record has its own number.
TEST(ServerPostgres, KillingEitherProcessDuringPushesLosesNothingAcknowledged) {
  const std::string db = PgCluster::shared().fresh_database();
  ServerProcess a(db, {"--rate-limit", "1000"}), b(db, {"--rate-limit", "1000"});
  ServerProcess* servers[2] = {&a, &b};
  const std::string token =
      Http(a.base())
          .post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}})
          .body["token"];
  ASSERT_EQ(token.size(), 64u);

  constexpr int KILLS = 100, BATCH = 50;
  std::mt19937 random(20250121);
  Pushes pushes;
  int next = 1;
  // One device pushes to each process, into the same account.
  for (int round = 0; round < KILLS; ++round)
    push_through_a_kill(*servers[round % 2], servers[(round + 1) % 2], token, random, pushes, next, BATCH);
  ASSERT_GE(pushes.acknowledged.size(), 50u * BATCH) << "the pushes must have been running";
  std::printf("%zu records acknowledged, %zu pushes cut off\n", pushes.acknowledged.size(), pushes.cut_off.size());

  Reply all = Http(b.base()).post("/api/sync", sync_body(json::array()), token);
  ASSERT_EQ(all.status, 200);
  expect_kept(pushes, all.body);
}

}  // namespace
