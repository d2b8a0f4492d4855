// The sync exchange's limits and pages, answered by a real vantorq-server
// process on each storage backend: records over the size and text limits,
// account quotas, paged answers (ordered, resumable, never echoing the
// request's own records), and the real client against them.

#include <gtest/gtest.h>

#include <signal.h>

#include <optional>

#include "server/records.h"
#include "server/same_records.h"
#include "server/server_process.h"
#include "support/expect_throws.h"
#include "support/log_entries.h"
#include "vantorq/common/change_record.h"
#include "vantorq/net/sync.h"
#include "vantorq/storage.h"

using namespace vantorq;
using namespace vantorq::testing;
using nlohmann::json;

namespace {

class ServerSync : public ::testing::TestWithParam<Backend> {
 protected:
  void start(std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"--rate-limit", "1000"});
    server.reset();
    server = std::make_unique<ServerProcess>(db, extra);
    http = std::make_unique<Http>(server->base());
  }
  std::string sign_up(const std::string& email) {
    Reply r = http->post("/api/register", json{{"email", email}, {"password", "correct horse"}});
    EXPECT_EQ(r.status, 200) << r.text;
    return r.body.value("token", "");
  }
  std::string sign_in(const std::string& email) {
    Reply r = http->post("/api/login", json{{"email", email}, {"password", "correct horse"}});
    EXPECT_EQ(r.status, 200) << r.text;
    return r.body.value("token", "");
  }
  // A sync request; `page` absent as an older client sends it.
  Reply exchange(const std::string& token, const json& changes, long long since, std::optional<long long> page,
                 const std::string& edition = "standard") {
    json body = sync_body(changes, since, edition);
    if (page) body["page"] = *page;
    return http->post("/api/sync", body, token);
  }
  // The set numbers of an answer's records, in order.
  static std::vector<int> set_numbers_of(const Reply& r) {
    std::vector<int> out;
    for (const auto& c : r.body["changes"]) out.push_back(c["data"]["set_no"].get<int>());
    return out;
  }
  // A lift whose note holds `note_chars` characters.
  static json noted_lift(int set_no, int micros, std::size_t note_chars) {
    json r = lift_record(set_no, stamp(micros));
    r["data"]["note"] = std::string(note_chars, 'n');
    return r;
  }

  TempDir dir;
  std::string db = GetParam().fresh_db(dir);
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<Http> http;
};

TEST_P(ServerSync, RecordsOverTheLimitsAreRefusedNamingThemAndNothingIsStored) {
  start();
  const std::string token = sign_up("lifter@example.com");
  json setting = {{"uid", "setting:name"},
                  {"kind", "setting"},
                  {"updated", stamp(3)},
                  {"deleted", false},
                  {"data", {{"key", "name"}, {"value", std::string(20000, 'y')}}}};
  struct Case {
    const char* what;
    json record;
    int status;
    std::string detail_has;
  } cases[] = {
      {"a 1 MiB note", noted_lift(2, 2, 1u << 20), 413, "Change record 2 (\"set:1:0:Squat:2\") is "},
      {"a 20,000-byte setting", setting, 413, "Change record 2 (\"setting:name\") is "},
  };
  for (const auto& c : cases) {
    for (auto page : {std::optional<long long>(), std::optional<long long>(100)}) {
      Reply r = exchange(token, json::array({lift_record(1, stamp(1)), c.record}), 0, page);
      EXPECT_EQ(r.status, c.status) << c.what << ": " << r.text.substr(0, 300);
      ASSERT_TRUE(r.body.is_object() && r.body["detail"].is_string()) << c.what;
      EXPECT_NE(r.body["detail"].get<std::string>().find(c.detail_has), std::string::npos) << r.body["detail"];
    }
  }
  Reply r = exchange(token, json::array(), 0, std::nullopt);
  EXPECT_EQ(r.body["seq"], 0) << "nothing of a refused request is stored";

  // The desktop's text limits hold here too: the server refuses exactly what
  // the core's rules refuse, with the record and its member named.
  json long_exercise = lift_record(5, stamp(5));
  const std::string exercise(101, 'E');
  long_exercise["uid"] = "set:1:0:" + exercise + ":5";
  long_exercise["data"]["exercise"] = exercise;
  for (const json& rec : {noted_lift(4, 4, 2001), noted_lift(6, 6, 2000), long_exercise}) {
    std::optional<std::string> refused;
    try {
      normalize_change_record(rec);
    } catch (const RecordError& e) {
      refused = e.member();
    }
    Reply answer = exchange(token, json::array({rec}), 0, 10);
    if (refused) {
      EXPECT_EQ(answer.status, 400) << rec["uid"];
      EXPECT_NE(answer.body["detail"].get<std::string>().find("Change record 1"), std::string::npos);
      EXPECT_NE(answer.body["detail"].get<std::string>().find(*refused), std::string::npos) << answer.body["detail"];
    } else {
      EXPECT_EQ(answer.status, 200) << rec["uid"] << ": " << answer.text.substr(0, 300);
    }
  }
}

TEST_P(ServerSync, QuotasRefuseAPushThatWouldGoOverWholeOnEveryEdition) {
  start({"--quota-records", "5"});
  const std::string token = sign_up("lifter@example.com");
  auto lifts = [](int from, int to, int micros, std::size_t note = 0) {
    json out = json::array();
    for (int n = from; n <= to; ++n) out.push_back(noted_lift(n, micros + n, note));
    return out;
  };
  ASSERT_EQ(exchange(token, lifts(1, 3, 0), 0, 100).status, 200);
  ASSERT_EQ(exchange(token, lifts(1, 2, 0), 0, 100, "supertotal").status, 200);
  Reply r = exchange(token, lifts(4, 4, 0), 0, 100);
  EXPECT_EQ(r.status, 507) << r.text;
  EXPECT_NE(r.body.value("detail", "").find("at most 5 records"), std::string::npos) << r.text;
  EXPECT_NE(r.body.value("detail", "").find("6 records"), std::string::npos) << r.text;
  EXPECT_EQ(exchange(token, json::array(), 0, 100).body["changes"].size(), 3u) << "nothing of it stored";
  // Newer versions and deletions of stored records take no more room.
  r = exchange(token, json::array({lift_record(1, stamp(50), 150), deletion(2, stamp(50))}), 0, 100);
  EXPECT_EQ(r.status, 200) << r.text;

  // The real client shows the server's words and still pulls.
  {
    Store device(dir / "device.db");
    for (int n = 1; n <= 6; ++n) device.add_lift(logged_set("Bench Press", ymd(2025, 2, 3), 100, 5, {.set_no = n}));
    Cloud cloud(device, make_http_transport({}));
    cloud.login(server->base(), "lifter@example.com", "correct horse");
    // A push over the quota doesn't go through.
    if (auto e = expect_throws<CloudError>([&] { cloud.sync(); }, 507, "This account is full", TextIs::prefix)) {
      EXPECT_NE(std::string(e->what()).find(" Received 3 updates."), std::string::npos) << e->what();
    }
    EXPECT_EQ(device.lifts().size(), 6u + 2u);
  }

  // Megabytes: what replacing a record frees counts.
  start({"--quota-records", "0", "--quota-mb", "1"});
  ASSERT_EQ(exchange(token, lifts(101, 400, 1000, 2000), 0, 0).status, 200);
  r = exchange(token, lifts(401, 600, 1000, 2000), 0, 0);
  EXPECT_EQ(r.status, 507) << r.text.substr(0, 300);
  EXPECT_NE(r.body.value("detail", "").find("1.0 MB"), std::string::npos) << r.text;
  ASSERT_EQ(exchange(token, lifts(101, 400, 5000, 0), 0, 0).status, 200) << "shorter notes free room";
  ASSERT_EQ(exchange(token, lifts(401, 600, 1000, 2000), 0, 0).status, 200);

  // A database from before the quotas counts what it already holds.
  server->stop(SIGTERM);
  if (GetParam().name == "sqlite")
    GetParam().exec(db,
                    "ALTER TABLE accounts DROP COLUMN stored_records; ALTER TABLE accounts DROP COLUMN stored_bytes; "
                    "ALTER TABLE links DROP COLUMN used; PRAGMA user_version = 2");
  else
    GetParam().exec(db,
                    "ALTER TABLE accounts DROP COLUMN stored_records, DROP COLUMN stored_bytes; "
                    "ALTER TABLE links DROP COLUMN used; UPDATE vantorq_schema SET version = 2");
  start({"--quota-records", "505"});  // 3 + 2 + 300 + 200 stored
  EXPECT_EQ(exchange(token, lifts(601, 601, 0), 0, 0).status, 507);
  EXPECT_EQ(exchange(token, lifts(600, 600, 9000), 0, 0).status, 200);
}

TEST_P(ServerSync, PagesAreOrderedResumableAndNeverEchoTheRequestsOwnRecords) {
  start();
  const std::string a = sign_up("lifter@example.com");
  json twelve = json::array();
  for (int n = 1; n <= 12; ++n) twelve.push_back(lift_record(n, stamp(n)));
  // An older client: every record above since, its own included, and no "more".
  Reply r = exchange(a, twelve, 0, std::nullopt);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["changes"].size(), 12u);
  EXPECT_FALSE(r.body.contains("more"));

  // A new device pulls in pages of 5; cut off after the first, it asks again.
  const std::string b = sign_in("lifter@example.com");
  Reply first = exchange(b, json::array(), 0, 5);
  EXPECT_EQ(set_numbers_of(first), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(first.body["seq"], 5);
  EXPECT_EQ(first.body["more"], true);
  EXPECT_EQ(exchange(b, json::array(), 0, 5).body, first.body) << "asking again gives the same page";
  r = exchange(b, json::array(), 5, 5);
  EXPECT_EQ(set_numbers_of(r), (std::vector<int>{6, 7, 8, 9, 10}));
  r = exchange(b, json::array(), r.body["seq"], 5);
  EXPECT_EQ(set_numbers_of(r), (std::vector<int>{11, 12}));
  EXPECT_EQ(r.body["seq"], 12);
  EXPECT_EQ(r.body["more"], false);

  // B pushes: nothing comes back, and it is complete up to its own records.
  r = exchange(b, json::array({lift_record(13, stamp(13)), lift_record(14, stamp(14))}), 12, 5);
  EXPECT_EQ(r.body["changes"], json::array());
  EXPECT_EQ(r.body["seq"], 14);
  EXPECT_EQ(r.body["more"], false);

  // A, still at 12, pushes a chunk without a pull: B's records stand before its
  // own, so its position stays. Its last chunk pulls B's records and the
  // previous chunk's, and passes over its own; a version of 13 older than B's
  // loses and B's comes back.
  r = exchange(a, json::array({lift_record(15, stamp(15))}), 12, 0);
  EXPECT_EQ(r.body["changes"], json::array());
  EXPECT_EQ(r.body["seq"], 12);
  EXPECT_EQ(r.body["more"], true);
  r = exchange(a, json::array({lift_record(16, stamp(16)), lift_record(13, stamp(1), 1)}), 12, 2);
  EXPECT_EQ(set_numbers_of(r), (std::vector<int>{13, 14}));
  EXPECT_EQ(r.body["changes"][0]["data"]["weight"], 100.0);
  EXPECT_EQ(r.body["seq"], 14);
  EXPECT_EQ(r.body["more"], true);
  r = exchange(a, json::array(), 14, 2);
  EXPECT_EQ(set_numbers_of(r), (std::vector<int>{15, 16})) << "earlier requests' records come back";
  EXPECT_EQ(r.body["seq"], 16);
  EXPECT_EQ(r.body["more"], false);

  // One identity twice in a request: the device may hold the loser, so the
  // winner comes back.
  r = exchange(a, json::array({lift_record(20, stamp(21), 2), lift_record(20, stamp(20), 1)}), 16, 5);
  EXPECT_EQ(set_numbers_of(r), (std::vector<int>{20}));
  EXPECT_EQ(r.body["changes"][0]["data"]["weight"], 2.0);

  for (const json& page : {json(-1), json(5001), json("5"), json(1.5), json(true)}) {
    json body = sync_body(json::array(), 0);
    body["page"] = page;
    Reply bad = http->post("/api/sync", body, a);
    EXPECT_EQ(bad.status, 400) << page;
    EXPECT_NE(bad.body.value("detail", "").find("\"page\""), std::string::npos) << bad.text;
  }
}

// The real client over HTTP: a first backup gets nothing back; a new device
// cut off after its first page resumes there and ends equal.
TEST_P(ServerSync, TheClientPagesAndACutOffSyncResumes) {
  start();
  Store first(dir / "first.db");
  std::vector<LogEntry> sets;
  for (int n = 1; n <= 6000; ++n)
    sets.push_back(logged_set("Squat", ymd(2025, 1, 20), 100 + n % 50, 5, {.week = 1, .day = 0, .set_no = n}));
  first.save_workout(1, 0, sets);
  first.set("units", "kg");
  std::vector<json> bodies;
  Transport plain = make_http_transport({});
  auto recording = [&](const std::string& m, const std::string& u, const std::optional<CloudBody>& b,
                       const std::optional<std::string>& t) {
    if (u.find("/api/sync") != std::string::npos)
      bodies.push_back(json{{"since", (*b)["since"]}, {"page", (*b)["page"]}, {"n", (*b)["changes"].size()}});
    return plain(m, u, b, t);
  };
  Cloud one(first, recording);
  one.register_account(server->base(), "lifter@example.com", "correct horse");
  SyncResult r = one.sync();
  EXPECT_EQ(r.sent, 6001);
  EXPECT_EQ(r.received, 0);
  ASSERT_EQ(bodies.size(), 4u);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(bodies[i]["since"], 2000 * i) << "each chunk goes on from the last";
    EXPECT_EQ(bodies[i]["page"], i + 1 < bodies.size() ? 0 : SYNC_PAGE);
  }
  EXPECT_EQ(first.get("cloud_seq", ""), "6001");

  Store second(dir / "second.db");
  int calls = 0;
  auto cut_off = [&](const std::string& m, const std::string& u, const std::optional<CloudBody>& b,
                     const std::optional<std::string>& t) -> CloudAnswer {
    if (u.find("/api/sync") != std::string::npos && ++calls == 2)
      throw CloudError("Can't reach the server (cut off). Check the address and your connection.", 0);
    return plain(m, u, b, t);
  };
  Cloud two(second, cut_off);
  two.login(server->base(), "lifter@example.com", "correct horse");
  EXPECT_THROW(two.sync(), CloudError);
  EXPECT_EQ(second.get("cloud_seq", ""), std::to_string(SYNC_PAGE)) << "the first page is kept";
  EXPECT_EQ(second.lifts().size(), static_cast<std::size_t>(SYNC_PAGE));
  r = two.sync();
  EXPECT_EQ(r.received, 6001 - SYNC_PAGE);
  EXPECT_EQ(second.get("cloud_seq", ""), "6001");
  EXPECT_TRUE(same_records(first, second));
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerSync, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

// The client reads the change feed a page at a time: the pages, whatever
// their size, hold what the whole feed holds, in its groups and order.
TEST(ServerSyncFeed, PagesOfTheChangeFeedHoldWhatTheWholeFeedHolds) {
  TempDir dir;
  Store store(dir / "feed.db");
  std::vector<LogEntry> sets;
  for (int n = 1; n <= 5; ++n) {
    LogEntry e;
    e.date = *parse_date("2025-01-20");
    e.exercise = "Squat";
    e.weight = 100 + n;
    e.reps = 5;
    e.week = 1;
    e.set_no = n;
    sets.push_back(e);
  }
  const auto saved = store.save_workout(1, 0, sets);
  store.delete_lift(*saved[1].id);
  const std::string between = *store.changes().back()["updated"].get_ptr<const std::string*>();
  store.set_bodyweight(BodyWeight{3, *parse_date("2025-01-20"), 90});
  store.set_bodyweight(BodyWeight{1, *parse_date("2025-01-06"), 91});
  store.set("units", "kg");
  store.set("name", "Ada");
  store.set("cloud_url", "https://example.com");  // stays on the device
  store.delete_lift(*saved[3].id);

  auto by_identity = [](std::vector<ChangeRecord> records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.dump());
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const std::optional<std::string>& since : {std::optional<std::string>{}, std::optional(between)}) {
    const std::vector<ChangeRecord> whole = store.changes(since);
    ASSERT_GE(whole.size(), since ? 1u : 9u);
    for (std::size_t limit : {1u, 2u, 3u, 1000u}) {
      Store::ChangeCursor cursor;
      std::vector<ChangeRecord> paged;
      while (!cursor.done()) {
        auto page = store.changes_page(since, cursor, limit);
        ASSERT_LE(page.size(), limit);
        if (page.size() < limit) {
          EXPECT_TRUE(cursor.done()) << "a short page comes only at the end";
        }
        for (auto& r : page) paged.push_back(std::move(r));
      }
      EXPECT_EQ(by_identity(paged), by_identity(whole)) << "pages of " << limit;
      // Lifts, bodyweights and settings come in the whole feed's order; only deletions are ordered by uid.
      const std::size_t kept = static_cast<std::size_t>(
          std::count_if(whole.begin(), whole.end(), [](const ChangeRecord& r) { return !r.value("deleted", false); }));
      for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(paged[i], whole[i]) << "pages of " << limit << ", record " << i;
    }
  }
}

}  // namespace
