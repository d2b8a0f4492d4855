// Rate limits, the account pages and the administration commands of a real
// vantorq-server process, once per storage backend.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "server/html.h"
#include "server/records.h"
#include "server/server_process.h"

using namespace vantorq::testing;
using nlohmann::json;

namespace {

// Each test gets its own directory, database, server process and client. The members are built in
// this order because each one uses the one before it, and they are torn down in reverse, so the
// server is gone before its directory. The limit of 3 sets the numbers in the tests: 3 failed
// log-ins for one e-mail at one address, and 9 for the address in all.
class ServerPages : public ::testing::TestWithParam<Backend> {
 protected:
  TempDir dir;
  std::string db = GetParam().fresh_db(dir);
  ServerProcess server{db, {"--rate-limit", "3"}};
  Http http{server.base()};
};

TEST(PageTemplate, EveryTextValueIsEscapedAndOnlyMarkupGoesInAsItIs) {
  namespace html = vantorq::server::html;
  // The same value fills an attribute and a text position, and its quotes are escaped in both, so
  // a template can put a value in either place.
  EXPECT_EQ(html::fill(R"(<a href="/x?e={e}">{e}</a>{m})", {{"e", "<b>\"&'"}, {"m", html::Markup{"<i>ok</i>"}}}),
            "<a href=\"/x?e=&lt;b&gt;&quot;&amp;&#39;\">&lt;b&gt;&quot;&amp;&#39;</a><i>ok</i>");
  // A placeholder without a value throws instead of leaving a gap in the page, and so does a brace
  // that is never closed.
  EXPECT_THROW(html::fill("<p>{missing}</p>", {{"other", "x"}}), std::logic_error);
  EXPECT_THROW(html::fill("<p>{unclosed</p>", {}), std::logic_error);
}

TEST_P(ServerPages, SignInAttemptsAreLimitedPerEmailAndPerAddress) {
  ASSERT_EQ(http.post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}}).status, 200);
  // These three wrong passwords use up the e-mail's allowance, so the next attempt is refused
  // whatever its password.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(
        http.post("/api/login", json{{"email", "ada@example.com"}, {"password", "guess " + std::to_string(i)}}).status,
        401);
  Reply r = http.post("/api/login", json{{"email", "ada@example.com"}, {"password", "correct horse"}});
  EXPECT_EQ(r.status, 429) << "the e-mail is locked at this address, even with the right password";
  EXPECT_TRUE(r.body["detail"].is_string());
  // std::stoi throws on an empty string, so an empty header is read as 0 and fails the next check
  // instead of ending the test with an exception.
  const int wait = std::stoi(r.header("Retry-After").empty() ? "0" : r.header("Retry-After"));
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 900);

  // Other e-mails from the same address: 9 failed log-ins per window in all (3 so far; a refused
  // attempt is no failure).
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(http.post("/api/login", json{{"email", "other" + std::to_string(i) + "@example.com"}, {"password", "x"}})
                  .status,
              401);
  // The 3 failures for ada and the 6 above make 9. This e-mail has no failure of its own, so the
  // 429 comes from the address's count.
  EXPECT_EQ(http.post("/api/login", json{{"email", "more@example.com"}, {"password", "x"}}).status, 429);
  // The browser's log-in form shares the limit.
  Reply page = http.get("/login");
  Reply form = http.form(
      "/login", {{"csrf", form_value(page.text, "csrf")}, {"email", "ada@example.com"}, {"password", "correct horse"}});
  EXPECT_EQ(form.status, 429);
  EXPECT_FALSE(form.header("Retry-After").empty());
}

TEST_P(ServerPages, AccountPageEscapesValuesChangesThePasswordAndDeletesTheAccount) {
  const std::string email = "o'brien&<b>co@example.com";
  ASSERT_EQ(http.post("/api/register", json{{"email", email}, {"password", "correct horse"}}).status, 400)
      << "an address with < or > is refused";
  // An apostrophe and an ampersand are accepted in an address but have to be escaped in HTML, so
  // this account can test the page's output.
  const std::string odd = "o'brien&co@example.com";
  Reply reg = http.post("/api/register", json{{"email", odd}, {"password", "correct horse"}});
  ASSERT_EQ(reg.status, 200);

  Reply login = http.get("/login?next=/account");
  Reply account = http.form(
      "/login",
      {{"csrf", form_value(login.text, "csrf")}, {"email", odd}, {"password", "correct horse"}, {"next", "/account"}});
  EXPECT_EQ(account.status, 303);
  // Downloading the data is a read: it is no sync.
  ASSERT_EQ(http.get("/account/export?edition=standard").status, 200);
  EXPECT_NE(http.get("/account").text.find("Last sync: never."), std::string::npos);

  // One record in the standard edition gives the page its count of 1 and the download its single
  // entry.
  ASSERT_EQ(http.post("/api/sync", sync_body(json::array({lift_record(1, stamp(1))})), reg.body["token"]).status, 200);
  account = http.get("/account");
  ASSERT_EQ(account.status, 200) << account.text;
  // The address must be there in escaped form as well as absent in raw form; the second check
  // alone would also pass on a page that left it out.
  EXPECT_NE(account.text.find("o&#39;brien&amp;co@example.com"), std::string::npos);
  EXPECT_EQ(account.text.find(odd), std::string::npos) << "the raw text never reaches the page";
  EXPECT_NE(account.text.find("<td>standard</td><td>1</td>"), std::string::npos);
  Reply download = http.get("/account/export?edition=standard");
  ASSERT_EQ(download.status, 200);
  ASSERT_TRUE(download.body.is_array());
  EXPECT_EQ(download.body[0]["uid"], "set:1:0:Squat:1");

  // This one token serves the password form and all three delete forms, so it has to outlast the
  // password change.
  const std::string csrf = form_value(account.text, "csrf");
  Reply changed =
      http.form("/account/password", {{"csrf", csrf}, {"current", "correct horse"}, {"password", "battery staple"}});
  EXPECT_NE(changed.text.find("Your password is changed."), std::string::npos) << changed.text;
  EXPECT_EQ(http.post("/api/login", json{{"email", odd}, {"password", "battery staple"}}).status, 200);

  // The old password with a valid token is refused, then the right password with a wrong token.
  // The deletion that follows succeeds with the same token and password, which shows that each 403
  // came from the one value that was wrong.
  Reply wrong = http.form("/account/delete", {{"csrf", csrf}, {"password", "correct horse"}});
  EXPECT_EQ(wrong.status, 403);
  Reply forged = http.form("/account/delete", {{"csrf", std::string(64, 'f')}, {"password", "battery staple"}});
  EXPECT_EQ(forged.status, 403);
  Reply deleted = http.form("/account/delete", {{"csrf", csrf}, {"password", "battery staple"}});
  EXPECT_EQ(deleted.status, 200);
  // Both ways in are closed after the deletion: the API token from the registration gets 401, and
  // the browser session is redirected instead of being shown the account.
  EXPECT_EQ(http.post("/api/sync", sync_body(json::array()), reg.body["token"]).status, 401);
  EXPECT_EQ(http.get("/account").status, 303);
}

TEST_P(ServerPages, BehindAProxyEachForwardedAddressHasItsOwnLimit) {
  // A second server with its own database runs beside the fixture's. With a limit of 1, an address
  // is allowed 3 failures in all, so the fourth attempt below is refused although its e-mail is
  // new.
  ServerProcess proxied(GetParam().fresh_db(dir), {"--rate-limit", "1", "--trust-proxy"});
  Http first(proxied.base()), second(proxied.base());
  first.set_header("X-Forwarded-For", "203.0.113.9, 198.51.100.1");
  second.set_header("X-Forwarded-For", "198.51.100.2");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(
        first.post("/api/login", json{{"email", "a" + std::to_string(i) + "@example.com"}, {"password", "x"}}).status,
        401);
  EXPECT_EQ(first.post("/api/login", json{{"email", "b@example.com"}, {"password", "x"}}).status, 429);
  // The same e-mail and password that just got 429 get 401 here: the password was checked, so this
  // forwarded address has a count of its own.
  EXPECT_EQ(second.post("/api/login", json{{"email", "b@example.com"}, {"password", "x"}}).status, 401);
  // Without --trust-proxy the header changes nothing: every request counts against the peer.
  Http spoofing(server.base());
  // The fixture's server allows 9 failures per address. If the header counted, each of these
  // requests would stand alone and the tenth would get 401 instead of 429.
  for (int i = 0; i < 9; ++i) {
    spoofing.set_header("X-Forwarded-For", "192.0.2." + std::to_string(i));
    EXPECT_EQ(spoofing.post("/api/login", json{{"email", "c" + std::to_string(i) + "@example.com"}, {"password", "x"}})
                  .status,
              401);
  }
  EXPECT_EQ(spoofing.post("/api/login", json{{"email", "d@example.com"}, {"password", "x"}}).status, 429);
}

// The name becomes part of the test's name, so it must be unique among the backends and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, ServerPages, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

// There is no server in this fixture because the commands first work on the database with none
// running; the test starts one itself later.
class ServerCommands : public ::testing::TestWithParam<Backend> {};

TEST_P(ServerCommands, AdministrationAndStopping) {
  TempDir dir;
  const std::string db = GetParam().fresh_db(dir);
  // The address is added in mixed case. The lower-case one is then refused as a duplicate, and the
  // list shows it in lower case.
  CommandResult r = run_server_command({"user", "add", "Ada@Example.com", "--db", db, "--create"}, "correct horse\n");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(run_server_command({"user", "add", "ada@example.com", "--db", db}, "another one\n").code, 1);
  // The exit codes differ by cause: 1 when a well-formed command is refused, as for a short
  // password or an unknown account, and 2 when the command line itself is wrong.
  EXPECT_EQ(run_server_command({"user", "add", "bob@example.com", "--db", db}, "short\n").code, 1);
  EXPECT_EQ(run_server_command({"user", "passwd", "nobody@example.com", "--db", db}, "correct horse\n").code, 1);
  EXPECT_EQ(run_server_command({"user", "passwd", "ada@example.com", "--db", db}, "battery staple\n").code, 0);
  r = run_server_command({"user", "list", "--db", db});
  EXPECT_NE(r.out.find("ada@example.com"), std::string::npos) << r.out;
  EXPECT_EQ(run_server_command({"user", "frobnicate", "ada@example.com", "--db", db}).code, 2);
  EXPECT_EQ(run_server_command({"serve", "--listen", "nowhere", "--db", db}).code, 2);
  EXPECT_EQ(run_server_command({"serve", "--cert", "c.pem", "--db", db}).code, 2);
  // The values cover a number too low, one too high, a word, a negative number and an empty
  // argument.
  for (const char* bad : {"0", "101", "four", "-2", ""})
    EXPECT_EQ(run_server_command({"serve", "--db-connections", bad, "--db", db}).code, 2) << bad;
  EXPECT_EQ(run_server_command({"--version"}).out, "vantorq-server 2.3.1\n");
  EXPECT_NE(run_server_command({"--help"}).out.find("user add EMAIL"), std::string::npos);

  ServerProcess server(db);
  Http http(server.base());
  // The log-in uses the password set by the passwd command, so it shows that the server reads what
  // the commands wrote.
  EXPECT_EQ(http.post("/api/login", json{{"email", "ada@example.com"}, {"password", "battery staple"}}).status, 200);
  EXPECT_EQ(server.line(), "vantorq-server serving " + server.base());
  // The result is a wait status, not an exit code. WIFEXITED has to hold first, since a process
  // ended by the signal itself has no exit code to compare with 0.
  const int status = server.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // The account is deleted with the server stopped, and the list is read again to show that the
  // deletion was stored.
  EXPECT_EQ(run_server_command({"user", "delete", "ada@example.com", "--db", db}).code, 0);
  EXPECT_EQ(run_server_command({"user", "list", "--db", db}).out.find("ada@example.com"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerCommands, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
