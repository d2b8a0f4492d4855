// Choosing the cloud server: Cloud (with its default transport) and
// vantorq-cli against a real vantorq-server over HTTPS with a self-signed
// certificate that only the lifter's explicit trust lets through.

#include <gtest/gtest.h>

#include <algorithm>

#include "peer/cert.h"
#include "server/server_process.h"
#include "support/expect_throws.h"
#include "support/temp_dir.h"
#include "vantorq/net/cloud_server.h"
#include "vantorq/net/sync.h"
#include "vantorq/storage.h"

using namespace vantorq;
using namespace vantorq::testing;

namespace {

LogEntry squat(const std::string& date, double weight) {
  LogEntry e;
  e.date = *parse_date(date);
  e.exercise = "Squat";
  e.weight = weight;
  e.reps = 5;
  return e;
}

class ClientServer : public ::testing::Test {
 protected:
  ClientServer() : cert(make_self_signed_cert(dir.path())) {}
  std::unique_ptr<ServerProcess> start_server(const std::string& name) {
    return std::make_unique<ServerProcess>(
        (dir / (name + ".db")).string(),
        std::vector<std::string>{"--rate-limit", "1000", "--cert", cert.cert.string(), "--key", cert.key.string()});
  }
  std::string https(const ServerProcess& s) { return "https://127.0.0.1:" + std::to_string(s.port()); }
  CommandResult cli(const std::string& db, const std::string& args, const std::string& input = "") {
    return run_command("printf '%s' '" + input + "' | '" + cli_path() + "' --db '" + (dir / db).string() + "' " + args +
                       " 2>&1");
  }

  TempDir dir;
  CertFiles cert;
};

TEST_F(ClientServer, OnlyTheCertificateTheLifterTrustedGetsThrough) {
  auto server = start_server("one");
  Store store(dir / "a.db");
  Cloud cloud(store);  // the default transport, as the programs use it
  store.add_lift(squat("2025-02-03", 140));

  // Untrusted: the look at the certificate shows the fingerprint the server printed.
  const ServerCheck check = check_server(https(*server));
  EXPECT_FALSE(check.trusted);
  EXPECT_EQ(check.fingerprint, server->fingerprint());
  EXPECT_FALSE(check.problem.empty());
  EXPECT_THROW(cloud.use_server(check, false), CloudError);
  EXPECT_EQ(cloud.url(), DEFAULT_SERVER);
  // An untrusted certificate is refused.
  expect_throws<CloudError>([&] { cloud.register_account(https(*server), "ada@example.com", "correct horse"); }, 0);

  // Trusted explicitly: the whole client works, and the trust stays on this device.
  cloud.use_server(check, true);
  EXPECT_EQ(cloud.trusted_certificate(), server->fingerprint());
  cloud.register_account(https(*server), "ada@example.com", "correct horse");  // the refused attempt stored nothing
  SyncResult r = cloud.sync();
  EXPECT_EQ(r.sent, 1);
  for (const auto& c : store.changes()) EXPECT_NE(c["kind"], "setting") << c.dump();

  // Another certificate presented at that address is refused before anything is sent.
  ServerCheck other = check;
  other.fingerprint = std::string(95, 'A');
  for (std::size_t i = 2; i < other.fingerprint.size(); i += 3) other.fingerprint[i] = ':';
  cloud.use_server(other, true);
  store.add_lift(squat("2025-02-05", 145));
  if (auto e = expect_throws<CloudError>([&] { cloud.sync(); }, 0)) {
    // Said as what it is, with the way to trust a renewed certificate.
    const std::string message = e->what();
    EXPECT_NE(message.find("certificate has changed"), std::string::npos) << message;
    EXPECT_NE(message.find("intercepting"), std::string::npos) << message;
    EXPECT_NE(message.find("cloud server " + https(*server) + " --trust " + server->fingerprint()), std::string::npos)
        << message;
    EXPECT_EQ(message.find("Can't reach"), std::string::npos) << message;
  }
  EXPECT_TRUE(cloud.logged_in());

  // Moving to another server signs out first: the token never reaches the new one.
  auto second = start_server("two");
  cloud.use_server(check, true);
  EXPECT_TRUE(cloud.use_server(check_server(https(*second)), true));
  EXPECT_FALSE(cloud.logged_in());
  EXPECT_EQ(cloud.url(), https(*second));
  EXPECT_EQ(cloud.trusted_certificate(), second->fingerprint());
  CommandResult users = run_server_command({"user", "list", "--db", (dir / "two.db").string()});
  EXPECT_EQ(users.out.find("ada@example.com"), std::string::npos) << users.out;
}

TEST_F(ClientServer, CliSetsTheServerAndTrustsOnlyWhatItIsToldTo) {
  auto server = start_server("one");
  const std::string url = https(*server);
  const std::string fp = server->fingerprint();

  // Not a terminal and no --trust: the fingerprint is shown, nothing changes.
  CommandResult r = cli("a.db", "cloud server " + url);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("SHA-256 fingerprint: " + fp), std::string::npos) << r.out;
  EXPECT_EQ(cli("a.db", "cloud server").out, DEFAULT_SERVER + "\n");

  // A fingerprint that isn't the presented certificate's, or isn't one at all.
  std::string wrong = fp;
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  r = cli("a.db", "cloud server " + url + " --trust " + wrong);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("another certificate (SHA-256 " + fp + ")"), std::string::npos) << r.out;
  EXPECT_EQ(cli("a.db", "cloud server " + url + " --trust 12:34").code, 2);
  EXPECT_EQ(cli("a.db", "cloud server").out, DEFAULT_SERVER + "\n");

  // Plain http only on this computer.
  for (const char* address : {"http://cloud.example.com", "http://10.0.0.7:8750", "ftp://127.0.0.1"}) {
    r = cli("a.db", std::string("cloud server ") + address);
    EXPECT_EQ(r.code, 1) << address << ": " << r.out;
    EXPECT_NE(r.out.find("https://"), std::string::npos) << r.out;
  }

  // The right fingerprint, typed in lower case without colons.
  std::string typed;
  for (char c : fp)
    if (c != ':') typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  r = cli("a.db", "cloud server " + url + "/ --trust " + typed);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(cli("a.db", "cloud server").out, url + "\nTrusted certificate on this device: SHA-256 " + fp + "\n");

  // Every cloud command then works against it, on two devices.
  {
    Store a(dir / "a.db");
    a.add_lift(squat("2025-02-03", 140));
  }
  r = cli("a.db", "cloud register --server " + url + " --email cli@example.com", "correct horse\n");
  EXPECT_EQ(r.code, 0) << r.out;
  r = cli("a.db", "cloud sync");
  EXPECT_EQ(r.out, "Backed up 1, received 0 records.\n");
  EXPECT_EQ(cli("b.db", "cloud server " + url + " --trust " + fp).code, 0);
  // Without --server: the server chosen above, with the certificate trusted for it.
  r = cli("b.db", "cloud login --email cli@example.com", "correct horse\n");
  EXPECT_EQ(r.code, 0) << r.out;
  r = cli("b.db", "cloud sync");
  EXPECT_EQ(r.out, "Backed up 0, received 1 record.\n");
  r = cli("b.db", "cloud logout");
  EXPECT_EQ(r.code, 0) << r.out;

  // A loopback http address needs no certificate.
  r = cli("b.db", "cloud server http://localhost:9");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(cli("b.db", "cloud server").out, "http://localhost:9\n");
}

TEST_F(ClientServer, CliAsksAtTheTerminal) {
  auto server = start_server("one");
  const std::string url = https(*server);
  // `script` gives the command a terminal; the answer comes on it.
  auto at_terminal = [&](const std::string& answer) {
    return run_command("printf '" + answer + "\\n' | script -qec \"'" + cli_path() + "' --db '" +
                       (dir / "a.db").string() + "' cloud server " + url + "\" /dev/null 2>&1");
  };
  CommandResult r = at_terminal("n");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find(server->fingerprint()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[y/N]"), std::string::npos) << r.out;
  EXPECT_EQ(cli("a.db", "cloud server").out, DEFAULT_SERVER + "\n");
  r = at_terminal("y");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(cli("a.db", "cloud server").out,
            url + "\nTrusted certificate on this device: SHA-256 " + server->fingerprint() + "\n");
}

}  // namespace
