// The real cloud client (Cloud over the libcurl transport, and vantorq-cli)
// against a real vantorq-server process, over HTTP and HTTPS.

#include <gtest/gtest.h>

#include "peer/cert.h"
#include "server/same_records.h"
#include "server/server_process.h"
#include "support/expect_throws.h"
#include "support/log_entries.h"
#include "support/temp_dir.h"
#include "vantorq/net/sync.h"
#include "vantorq/storage.h"

using namespace vantorq;
using namespace vantorq::testing;
using nlohmann::json;

namespace {

// A set of five reps in session (week, day) of a year that starts on 2025-01-06.
LogEntry set_of(int week, int day, const std::string& exercise, int set_no, double weight) {
  // Days 0, 1 and 2 fall on Monday, Wednesday and Friday. Week 0 begins on the start date itself,
  // so session (10, 1) is 10 * 7 + 1 * 2 = 72 days later, 2025-03-19.
  return logged_set(exercise, add_days(ymd(2025, 1, 6), week * 7 + day * 2), weight, 5,
                    {.week = week, .day = day, .set_no = set_no});
}

// A year of training: 52 weeks of three sessions of 15 sets, a bodyweight a
// week, a body-fat reading a month and the intake.
void fill_year(Store& store) {
  // The loops decide the totals the tests expect: 52 * 3 * 15 = 2340 sets, 52 bodyweights, 13
  // body-fat readings and 2 settings, 2407 records. A change here must be carried into those sums.
  for (int week = 1; week <= 52; ++week) {
    for (int day = 0; day < 3; ++day) {
      std::vector<LogEntry> sets;
      // Weights run from 102 (week 1, set 1) to 157 (week 52, set 5), so a set restored into the
      // wrong week or place shows up as a difference.
      for (const char* ex : {"Squat", "Bench Press", "Deadlift"})
        for (int n = 1; n <= 5; ++n) sets.push_back(set_of(week, day, ex, n, 100 + week + n));
      store.save_workout(week, day, sets);
    }
    store.set_bodyweight(BodyWeight{week, add_days(*parse_date("2025-01-06"), week * 7), 80.0 + week * 0.1});
  }
  // A month here is 28 days, which is why a year has 13 readings: the last falls 364 days after
  // the start.
  for (int month = 1; month <= 13; ++month)
    store.set_bodyfat(BodyFat{month, add_days(*parse_date("2025-01-06"), month * 28), 15.0, "Calipers", std::nullopt});
  store.set("units", "kg");
  store.set("name", "Ada");
}

// The person at the browser: opens the sign-in page and logs in there.
void finish_in_browser(Http& browser, const std::string& url, const std::string& email, const std::string& password) {
  // The client already holds the server's base address, so only the path and query are kept from
  // the full link.
  const std::string path = url.substr(url.find("/link"));
  Reply page = browser.get(path);
  // A failed ASSERT leaves this helper but not the calling test; the caller notices because its
  // next poll must succeed.
  ASSERT_EQ(page.status, 200) << page.text;
  // The csrf token and the code are read back from the page just served, as a browser would submit
  // them, so the GET has to come first and through the same client.
  Reply done = browser.form("/link", {{"csrf", form_value(page.text, "csrf")},
                                      {"code", form_value(page.text, "code")},
                                      {"action", "login"},
                                      {"email", email},
                                      {"password", password}});
  ASSERT_NE(done.text.find("id=\"done\""), std::string::npos) << done.text;
}

// Runs the server over plain HTTP (false) or HTTPS with a self-signed certificate (true).
class Devices : public ::testing::TestWithParam<bool> {
 protected:
  // The default member initializers run before this body, so dir and db are ready when the server
  // starts.
  Devices() {
    std::vector<std::string> extra{"--rate-limit", "1000"};
    if (GetParam()) {
      cert = make_self_signed_cert(dir.path());
      extra.insert(extra.end(), {"--cert", cert.cert.string(), "--key", cert.key.string()});
    }
    server = std::make_unique<ServerProcess>(db, extra);
  }
  Transport transport() {
    http::Options o;
    o.timeout = std::chrono::seconds(30);
    // A self-signed certificate is its own authority, so the client is given the server's
    // certificate as its CA file.
    o.ca_file = GetParam() ? cert.cert.string() : "";
    return make_http_transport(o);
  }

  // Order matters: db is built from dir, and server, declared last, is destroyed first, while the
  // directory still exists.
  TempDir dir;
  CertFiles cert;
  std::string db = (dir / "server.db").string();
  std::unique_ptr<ServerProcess> server;
};

TEST_P(Devices, TwoDevicesEndEqualThenRevokeDisableAndDelete) {
  const std::string ca = GetParam() ? cert.cert.string() : "";
  if (GetParam()) {
    CommandResult fp = run_command("openssl x509 -noout -fingerprint -sha256 -in '" + cert.cert.string() + "'");
    ASSERT_EQ(fp.code, 0);
    EXPECT_NE(fp.out.find(server->fingerprint()), std::string::npos) << server->line() << " / " << fp.out;
    // 32 bytes as two hex digits each with 31 colons between them make 95 characters. Without this
    // check an empty fingerprint would pass the search above, since find("") succeeds anywhere.
    EXPECT_EQ(server->fingerprint().size(), 95u);
  }
  Store a(dir / "a.db"), b(dir / "b.db");
  // ca_cloud is device A's client; the similar name ca is the certificate path.
  Cloud ca_cloud(a, transport()), cb_cloud(b, transport());
  fill_year(a);

  ca_cloud.register_account(server->base(), "ada@example.com", "correct horse");
  SyncResult r = ca_cloud.sync();
  EXPECT_EQ(r.sent, 52 * 3 * 15 + 52 + 13 + 2);
  EXPECT_EQ(r.received, 0);

  // Device B: browser sign-in, then the first sync restores everything.
  b.set("cloud_url", server->base());
  json start = cb_cloud.start_browser_sign_in();
  EXPECT_FALSE(cb_cloud.poll_sign_in());
  Http browser(server->base(), ca);
  finish_in_browser(browser, start["url"], "ada@example.com", "correct horse");
  ASSERT_TRUE(cb_cloud.poll_sign_in());
  EXPECT_EQ(cb_cloud.email(), "ada@example.com");
  r = cb_cloud.sync();
  EXPECT_EQ(r.received, 52 * 3 * 15 + 52 + 13 + 2);
  EXPECT_TRUE(same_records(a, b));

  // Edits on both sides, then both sync: the same store everywhere.
  std::vector<LogEntry> changed = a.workout(10, 1);
  changed[0].weight = 250;
  changed.pop_back();
  a.save_workout(10, 1, changed);
  b.delete_bodyweight(7);
  // Set number 9 isn't used by fill_year (1 to 5), so this is a new record rather than an edit.
  b.add_lift(set_of(53 - 1, 2, "Overhead Press", 9, 60));
  b.set("name", "Ada L.");
  // Three syncs are needed: A sends its edits, B receives them and sends its own, then A fetches
  // B's.
  ca_cloud.sync();
  cb_cloud.sync();
  ca_cloud.sync();
  EXPECT_TRUE(same_records(a, b));
  EXPECT_EQ(a.get("name", ""), "Ada L.");

  // The account page signs device B out: its next request is 401 and it is signed out.
  Reply account = browser.get("/account");
  ASSERT_EQ(account.status, 200);
  const auto row = account.text.find("Signed in through the browser");
  ASSERT_NE(row, std::string::npos) << account.text;
  // The page can list several devices, so the search for the field starts at device B's label;
  // from the top it could pick device A.
  const std::string device = form_value(account.text.substr(row), "device");
  Reply revoked = browser.form("/account/revoke", {{"csrf", form_value(account.text, "csrf")}, {"device", device}});
  EXPECT_NE(revoked.text.find("The device is signed out."), std::string::npos);
  expect_throws<CloudError>([&] { cb_cloud.sync(); }, 401);  // a revoked device doesn't sync
  EXPECT_FALSE(cb_cloud.logged_in());

  // Disabled by the administrator: 402, the other devices' changes still arrive.
  ASSERT_EQ(run_server_command({"user", "disable", "ada@example.com", "--db", db}).code, 0);
  // This set can't be sent while the account is disabled. It stays pending, which is why the sync
  // after enabling sends exactly 1.
  a.add_lift(set_of(1, 0, "Squat", 99, 1));
  if (auto e = expect_throws<CloudError>([&] { ca_cloud.sync(); }, 402)) {  // a disabled account doesn't back up
    EXPECT_NE(e->message().find(" Received 0 updates."), std::string::npos) << e->message();
  }
  EXPECT_EQ(a.get("cloud_backup_active", ""), "0");
  ASSERT_EQ(run_server_command({"user", "enable", "ada@example.com", "--db", db}).code, 0);
  EXPECT_EQ(ca_cloud.sync().sent, 1);

  CommandResult list = run_server_command({"user", "list", "--db", db});
  EXPECT_NE(list.out.find("ada@example.com"), std::string::npos);
  // 2407 records from the first sync plus the two sets added since, 2409. The changed set and the
  // new name replace records, and the deletions aren't subtracted.
  EXPECT_NE(list.out.find("standard " + std::to_string(52 * 3 * 15 + 52 + 13 + 2 + 2)), std::string::npos) << list.out;

  // Deleting the account: wrong password refused, right one removes it.
  EXPECT_THROW(ca_cloud.delete_account("wrong password"), CloudError);
  EXPECT_TRUE(ca_cloud.logged_in());
  ca_cloud.delete_account("correct horse");
  EXPECT_FALSE(ca_cloud.logged_in());
  // The password is right, so the refusal comes from the account being gone.
  EXPECT_THROW(cb_cloud.login(server->base(), "ada@example.com", "correct horse"), CloudError);
  EXPECT_EQ(run_server_command({"user", "list", "--db", db}).out.find("ada@example.com"), std::string::npos);
}

// The generator makes the test names end in /http and /https instead of an index.
INSTANTIATE_TEST_SUITE_P(Transports, Devices, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("https") : std::string("http"); });

TEST(ServerCli, EveryCloudCommandOfTheCliWorks) {
  TempDir dir;
  ServerProcess server((dir / "server.db").string(), {"--rate-limit", "1000"});
  // Each call is a new process, so sign-in state carries over through the store file. The input
  // reaches the program on stdin, and stderr is merged into the output so error texts can be
  // compared too. Input is placed inside single quotes and must not contain one.
  auto cli = [&](const std::string& store, const std::string& args, const std::string& input = "") {
    return run_command("printf '%s' '" + input + "' | '" + cli_path() + "' --db '" + (dir / store).string() + "' " +
                       args + " 2>&1");
  };
  {
    // The inner scope closes the store before the program opens the same file.
    Store s(dir / "one.db");
    s.add_lift(set_of(1, 0, "Squat", 1, 140));
  }
  CommandResult r =
      cli("one.db", "cloud register --server " + server.base() + " --email cli@example.com", "correct horse\n");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "Signed in as cli@example.com.\n");
  r = cli("one.db", "cloud sync");
  EXPECT_EQ(r.out, "Backed up 1, received 0 records.\n");
  r = cli("two.db", "cloud login --server " + server.base() + " --email cli@example.com", "correct horse\n");
  EXPECT_EQ(r.code, 0) << r.out;
  r = cli("two.db", "cloud sync");
  // The noun follows the received count: "1 record" here, "0 records" above.
  EXPECT_EQ(r.out, "Backed up 0, received 1 record.\n");
  r = cli("two.db", "cloud reset-password --server " + server.base() + " --email cli@example.com");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("administrator"), std::string::npos) << r.out;
  r = cli("two.db", "cloud status");
  // rfind with position 0 tests for a prefix; the time of the backup that follows varies.
  EXPECT_EQ(r.out.rfind("Signed in as cli@example.com - last backup ", 0), 0u) << r.out;
  r = cli("two.db", "cloud logout");
  EXPECT_EQ(r.code, 0);
  r = cli("two.db", "cloud login --server " + server.base() + " --email cli@example.com", "wrong password\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Wrong e-mail or password.\n");
}

}  // namespace
