// Accounts as the administrator and their owners see them: signing out,
// failed sign-ins counted per address, e-mail addresses in one normal form,
// the administration commands and the password-reset mail, on a real
// vantorq-server process, once per storage backend.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "server/records.h"
#include "server/server_process.h"
#include "server/smtp_sink.h"

using namespace vantorq::testing;
using nlohmann::json;

namespace {

// Gives the digest as lower-case hex, the form in which a test below writes a reset token's hash
// straight into the database.
std::string sha256_of(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // The high half of each byte comes first: 0x3f becomes hex[3] and hex[15], "3f". SHA-256 has 32
  // bytes, so the result is 64 characters.
  for (unsigned int i = 0; i < n; ++i) out += std::string{hex[md[i] >> 4], hex[md[i] & 15]};
  return out;
}

// GoogleTest builds a new fixture for each test and backend, so each one starts with an empty
// database and a server process of its own, and the tests can run in any order.
class ServerAccounts : public ::testing::TestWithParam<Backend> {
 protected:
  // A client whose requests come from `address` (the server trusts the proxy header).
  Http from(const std::string& address) {
    // Every call makes a separate client, so two clients from the same address share the server's
    // failure counts but no browser session.
    Http h(server.base());
    h.set_header("X-Forwarded-For", address);
    return h;
  }
  // A client at an address of its own, for requests that would otherwise use up one address's attempts.
  Http elsewhere() { return from("198.51.100." + std::to_string(++addresses_)); }
  // Returns the whole reply, because the tests need to tell a refused password (401) from a locked
  // address (429).
  Reply login(Http& h, const std::string& email, const std::string& password) {
    return h.post("/api/login", json{{"email", email}, {"password", password}});
  }
  // Signs in through the log-in page; true when the account page opens.
  bool browser_login(Http& h, const std::string& email, const std::string& password) {
    // One client has to make all three requests: the csrf value read from the page goes back with
    // the form, and the session it opens is then tried on the account page.
    Reply page = h.get("/login");
    h.form("/login", {{"csrf", form_value(page.text, "csrf")}, {"email", email}, {"password", password}});
    // The form's own reply is ignored. The account page answers 200 only to a signed-in browser
    // and 303 otherwise, so it settles whether the sign-in worked.
    return h.get("/account").status == 200;
  }
  // Works on the database the running server is using, which lets a test move times or add rows
  // without waiting for them.
  void sql(const std::string& text) { GetParam().exec(db, text); }

  int addresses_ = 0;
  // The declaration order of these members matters: the folder must exist before the database in
  // it, the database before the server, and the server before base() is asked for its address.
  // Destruction runs the other way, so the process ends before its folder goes.
  TempDir dir;
  std::string db = GetParam().fresh_db(dir);
  // Two failures are enough to lock, which keeps the tests short. It also means a test with more
  // wrong sign-ins has to spread them over addresses.
  ServerProcess server{db, {"--rate-limit", "2", "--trust-proxy"}};
  Http http{server.base()};
};

// Sets up the three things that a new password has to end, which are a device token, a browser
// session and an approved link nobody has collected. It then compares what disabling and signing
// out do to the sessions made afterwards.
TEST_P(ServerAccounts, TheAdministratorSignsOutDevicesAndBrowsers) {
  Reply reg = http.post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}});
  ASSERT_EQ(reg.status, 200);
  const std::string device = reg.body["token"];
  Http browser(server.base());
  ASSERT_TRUE(browser_login(browser, "ada@example.com", "correct horse"));
  // A browser sign-in approved but not yet collected by its device.
  Reply start = http.post("/api/link/start", json{{"edition", "standard"}, {"phone", false}});
  // Uses the browser that is already signed in, so the link page can be approved without typing
  // the password again.
  Reply link = browser.get("/link?code=" + start.body["code"].get<std::string>());
  Reply approved = browser.form(
      "/link", {{"csrf", form_value(link.text, "csrf")}, {"code", start.body["code"]}, {"action", "approve"}});
  // Stops here if the approval failed, since the 404 expected further down is only telling for a
  // link that had been approved.
  ASSERT_NE(approved.text.find("id=\"done\""), std::string::npos) << approved.text;

  // The new password is read from standard input. The address is typed in other capitals to show
  // that the command looks accounts up by the normal form too.
  CommandResult r = run_server_command({"user", "passwd", "ADA@example.com", "--db", db}, "battery staple\n");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("signed out"), std::string::npos) << r.out;
  // One check for each of the three: the token is refused, the account page redirects, and the
  // approved link is gone, so its device can't turn it into a new session.
  EXPECT_EQ(http.post("/api/sync", sync_body(json::array()), device).status, 401);
  EXPECT_EQ(browser.get("/account").status, 303);
  EXPECT_EQ(http.post("/api/link/poll", json{{"device_code", start.body["device_code"]}}).status, 404);

  // Disabling ends the browser sessions; the device may still restore.
  Reply again = login(http, "ada@example.com", "battery staple");
  ASSERT_EQ(again.status, 200);
  const std::string second = again.body["token"];
  ASSERT_TRUE(browser_login(browser, "ada@example.com", "battery staple"));
  r = run_server_command({"user", "disable", "ada@example.com", "--db", db});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(browser.get("/account").status, 303);
  // The empty list of changes makes this a plain restore; it sends nothing that a disabled account
  // would have to be refused for.
  EXPECT_EQ(http.post("/api/sync", sync_body(json::array()), second).status, 200);

  r = run_server_command({"user", "signout", "ada@example.com", "--db", db});
  ASSERT_EQ(r.code, 0) << r.out;
  // The same token was accepted two steps earlier with the account already disabled, so this 401
  // comes from the sign-out alone.
  EXPECT_EQ(http.post("/api/sync", sync_body(json::array()), second).status, 401);
  EXPECT_EQ(run_server_command({"user", "signout", "nobody@example.com", "--db", db}).code, 1);
}

// Two counts are at work: failures for one account from one address, and failures from one address
// over all accounts. Client A runs into the first, client C into the second, and B shows that
// other addresses stay free. Time is moved by rewriting the stored attempts.
TEST_P(ServerAccounts, FailuresLockOnlyTheAddressThatFailedForAWindowThatSlides) {
  ASSERT_EQ(http.post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}}).status, 200);
  Http a = from("203.0.113.1"), b = from("203.0.113.2"), c = from("203.0.113.3");
  // Both wrong guesses still get 401, as the limit of two is reached only with the second. The
  // third try is refused before its password counts.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(login(a, "ada@example.com", "guess " + std::to_string(i)).status, 401);
  Reply locked = login(a, "ada@example.com", "correct horse");
  EXPECT_EQ(locked.status, 429) << "two failures lock the account at that address, even with the right password";
  EXPECT_TRUE(locked.body["detail"].is_string());
  // The owner elsewhere gets in, and a success there forgets nothing of the failures at A.
  EXPECT_EQ(login(b, "Ada@Example.com", "correct horse").status, 200);
  // A second client at B's address, this time through the HTML form, because the lock must not
  // affect either way of signing in from there.
  Http b_browser = from("203.0.113.2");
  EXPECT_TRUE(browser_login(b_browser, "ada@example.com", "correct horse"));
  EXPECT_EQ(login(a, "ada@example.com", "correct horse").status, 429);

  // An address that fails for many accounts is stopped for all of them (six failures at two a window).
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(login(c, "user" + std::to_string(i) + "@example.com", "guess").status, 401) << i;
  // C has never failed for ada, and it failed only once for each other name, so only the count
  // over the whole address can explain this 429.
  EXPECT_EQ(login(c, "ada@example.com", "correct horse").status, 429);

  // Ten minutes later the failures are still within the last fifteen: free once the oldest leaves.
  sql("UPDATE attempts SET at = at - 600");
  locked = login(a, "ada@example.com", "correct horse");
  ASSERT_EQ(locked.status, 429);
  // A missing header is read as 0 and fails the check below with a clear number, where stoi on an
  // empty string would throw.
  const int wait = std::stoi(locked.header("Retry-After").empty() ? "0" : locked.header("Retry-After"));
  // The window is 900 seconds and 600 have been taken off, so at most 300 are left. The lower
  // bound leaves 100 seconds for a slow run.
  EXPECT_GT(wait, 200);
  EXPECT_LE(wait, 300);

  // A completed reset forgets the account's failures at every address.
  const std::string account_id = "(SELECT id FROM accounts WHERE email = 'ada@example.com')";
  // The row holds the token's hash while the page is opened with the token itself. The expiry is
  // far in the future as Unix time, so this link can't run out during the test.
  sql("INSERT INTO resets (hash, account, expires) VALUES ('" + sha256_of("reset-for-ada") + "', " + account_id +
      ", 4000000000)");
  Reply page = http.get("/reset?token=reset-for-ada");
  // Sent by the client that fetched the page, since the csrf value belongs to that client.
  Reply done = http.form(
      "/reset", {{"csrf", form_value(page.text, "csrf")}, {"token", "reset-for-ada"}, {"password", "new one!"}});
  ASSERT_EQ(done.status, 200) << done.text;
  // A was locked until the reset, so a 200 here shows that its failures for this account were
  // dropped and that the new password is in force.
  EXPECT_EQ(login(a, "ada@example.com", "new one!").status, 200);
  EXPECT_EQ(login(c, "ada@example.com", "new one!").status, 429) << "the address's own failures stay";
  // Together with the 600 seconds taken off earlier this makes 901, just past the window of 900,
  // so C's failures no longer count.
  sql("UPDATE attempts SET at = at - 301");
  EXPECT_EQ(login(c, "ada@example.com", "new one!").status, 200);
}

// Goes through the same rule three ways: spellings that must meet in one account, addresses that
// must be refused, and bytes that aren't text at all. The rule covers outer spaces, letter case,
// and accents written as one character or two.
TEST_P(ServerAccounts, EmailAddressesAreComparedInOneNormalForm) {
  auto signup = [&](const std::string& email) {
    return elsewhere().post("/api/register", json{{"email", email}, {"password", "correct horse"}});
  };
  Reply reg = signup(" Éva@Example.COM ");
  ASSERT_EQ(reg.status, 200) << reg.text;
  EXPECT_EQ(reg.body["email"], "éva@example.com");
  // The second spelling is a plain E followed by a combining accent, which looks the same as É but
  // has other bytes. Each spelling must both collide at sign-up and open the existing account.
  for (const char* same : {"éva@example.com", "E\xcc\x81va@example.com", "ÉVA@EXAMPLE.COM"}) {
    EXPECT_EQ(signup(same).status, 409) << same;
    Reply in = login(http, same, "correct horse");
    EXPECT_EQ(in.status, 200) << same;
    EXPECT_EQ(in.body["email"], "éva@example.com") << same;
  }
  // Lower-casing alone would leave the ß as it is. Full case folding turns it into "ss", so
  // "Straße" and "STRASSE" can't become two accounts.
  EXPECT_EQ(signup("Straße@example.com").body["email"], "strasse@example.com");

  // A hex escape takes in all hex digits that follow it, so a letter such as z has to come next:
  // "\x01b" would be a single escape. The long address has 250 + 12 = 262 bytes, over the limit of
  // 254.
  struct Refused {
    const char* what;
    std::string email;
  } refused[] = {
      {"control character", "a\x01z@example.com"},
      {"C1 control", "a\xc2\x85z@example.com"},
      {"right-to-left override",
       "\xe2\x80\xae"
       "moc.elpmaxe@ada"},
      {"zero-width space", "a\xe2\x80\x8bz@example.com"},
      {"no-break space", "a\xc2\xa0z@example.com"},
      {"two @", "a@b@example.com"},
      {"nothing before @", "@example.com"},
      {"longer than 254 bytes", std::string(250, 'a') + "@example.com"},
  };
  for (const auto& r : refused) {
    // signup() takes a new address each time, so the limit of two attempts can't answer 429 where
    // 400 is expected.
    Reply answer = signup(r.email);
    EXPECT_EQ(answer.status, 400) << r.what;
    EXPECT_TRUE(answer.body["detail"].is_string()) << r.what;
  }

  // Not UTF-8 at all, through the browser's sign-up: a page says so and the sign-in stays usable.
  Reply start = http.post("/api/link/start", json{{"edition", "standard"}, {"phone", false}});
  const std::string code = start.body["code"];
  Reply page = http.get("/link?code=" + code);
  // The form is used because a form field can carry any bytes, while the JSON library by default
  // throws when it has to write a string that isn't UTF-8.
  Reply form = http.form("/link", {{"csrf", form_value(page.text, "csrf")},
                                   {"code", code},
                                   {"action", "register"},
                                   {"email", "\xff\x9b@example.com"},
                                   {"password", "correct horse"}});
  EXPECT_EQ(form.status, 200) << form.text;
  EXPECT_NE(form.text.find("valid e-mail"), std::string::npos) << form.text;
  Reply poll = http.post("/api/link/poll", json{{"device_code", start.body["device_code"]}});
  EXPECT_EQ(poll.status, 200);
  // Still pending means the refused sign-up neither approved the link nor used it up, and the
  // person can correct the address on the same page.
  EXPECT_EQ(poll.body["pending"], true);
}

// Builds an old database by making a current one and taking it back to schema version 1 with SQL.
// Starting a server on it then has to run the upgrade. The sign-ins and the list afterwards show
// what became of each address.
TEST_P(ServerAccounts, AccountsOfEarlierVersionsAreBroughtToTheNormalFormAndNoneIsLockedOut) {
  // A second database, because the fixture's server is already running on the first with the
  // current tables.
  const std::string old_db = GetParam().fresh_db(dir);
  // The stored password of this account is copied into the rows added below, so each of them can
  // sign in with the same words.
  ASSERT_EQ(
      run_server_command({"user", "add", "plain@example.com", "--db", old_db, "--create"}, "correct horse\n").code, 0);
  // What earlier versions stored: only ASCII letters in lower case, so two spellings could be two accounts.
  const std::string copy = "', password, created FROM accounts WHERE email = 'plain@example.com'";
  // The last: what no version should have let through, an escape sequence for the terminal.
  for (const char* email : {"Élan@example.com", "Ödön@example.com", "ödön@example.com", "red\x1b[31m@example.com"})
    GetParam().exec(old_db, std::string("INSERT INTO accounts (email, password, created) SELECT '") + email + copy);
  // The two backends need different SQL for the same old shape. SQLite keeps the version in
  // user_version and drops one column per ALTER TABLE; PostgreSQL drops several at once and has
  // the version in a table.
  if (GetParam().name == "sqlite") {
    GetParam().exec(
        old_db,
        "DROP TABLE attempts; CREATE TABLE rate_limits (bucket TEXT PRIMARY KEY, "
        "window_start INTEGER NOT NULL, count INTEGER NOT NULL); ALTER TABLE accounts DROP COLUMN stored_records; "
        "ALTER TABLE accounts DROP COLUMN stored_bytes; ALTER TABLE links DROP COLUMN used; PRAGMA user_version = 1");
  } else {
    GetParam().exec(
        old_db,
        "DROP TABLE attempts; CREATE TABLE rate_limits (bucket BYTEA PRIMARY KEY, window_start "
        "BIGINT NOT NULL, count INTEGER NOT NULL); ALTER TABLE accounts DROP COLUMN stored_records, DROP COLUMN "
        "stored_bytes; ALTER TABLE links DROP COLUMN used; UPDATE vantorq_schema SET version = 1");
  }

  // The upgrade happens as this process starts on the old file or database, so the first request
  // already meets the new tables.
  ServerProcess upgraded(old_db);
  Http h(upgraded.base());
  // "Élan" becomes "élan" since nobody has that name. "Ödön" would become "ödön", which is another
  // row already, so it keeps its capital and must still be found by it.
  struct Case {
    const char* typed;
    const char* account;
  } cases[] = {
      {"élan@example.com", "élan@example.com"},
      {"ÉLAN@example.com", "élan@example.com"},
      {"Ödön@example.com", "Ödön@example.com"},  // its normal form was taken: it keeps its own
      {"ödön@example.com", "ödön@example.com"},
  };
  for (const auto& c : cases) {
    Reply in = h.post("/api/login", json{{"email", c.typed}, {"password", "correct horse"}});
    ASSERT_EQ(in.status, 200) << c.typed;
    // The address in the reply tells which row was opened. Status 200 alone would not, as both
    // "ödön" accounts have the same password.
    EXPECT_EQ(in.body["email"], c.account) << c.typed;
  }
  CommandResult list = run_server_command({"user", "list", "--db", old_db});
  EXPECT_NE(list.out.find("élan@example.com"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("red\\u{001B}[31m@example.com"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find('\x1b'), std::string::npos) << "no escape sequence reaches the terminal";
  // The administrator can still remove it, named as it was stored.
  CommandResult removed = run_server_command({"user", "delete", "red\x1b[31m@example.com", "--db", old_db});
  EXPECT_EQ(removed.code, 0) << removed.out;
  EXPECT_EQ(removed.out.find('\x1b'), std::string::npos);
  // Lists again, because the exit code alone doesn't show that the right row was removed.
  EXPECT_EQ(run_server_command({"user", "list", "--db", old_db}).out.find("red\\u{001B}"), std::string::npos);
}

// Runs each command against a database that isn't there and expects a plain refusal, then repeats
// the first one with --create to show that this flag is what allows a new database.
TEST_P(ServerAccounts, AdministrationCommandsNeverCreateADatabase) {
  // A mistyped file path, or a PostgreSQL database without the server's tables.
  const std::string missing =
      GetParam().name == "sqlite" ? (dir / "typo" / "server.db").string() : GetParam().fresh_db(dir);
  // The arguments leave out --db, which the loop appends; `input` is what the command reads from
  // standard input, here the password where one is asked for.
  struct Command {
    std::vector<std::string> args;
    std::string input;
  } commands[] = {
      {{"user", "add", "ada@example.com"}, "correct horse\n"},
      {{"user", "list"}, ""},
      {{"user", "passwd", "ada@example.com"}, "correct horse\n"},
      {{"user", "signout", "ada@example.com"}, ""},
  };
  for (auto& c : commands) {
    c.args.insert(c.args.end(), {"--db", missing});
    CommandResult r = run_server_command(c.args, c.input);
    // args[1] is the subcommand, such as "add", so a failure says which command misbehaved.
    EXPECT_EQ(r.code, 1) << c.args[1] << ": " << r.out;
    EXPECT_NE(r.out.find("there is no server database"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("created"), std::string::npos) << r.out;
  }
  if (GetParam().name == "sqlite") {
    // The typo folder doesn't exist either, so a command that made the path before looking for the
    // file would be caught here.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(missing).parent_path())) << "not even its folder";
  } else {
    // The PostgreSQL database itself exists but is empty, so the proof is that asking for the
    // accounts table throws.
    EXPECT_THROW(GetParam().exec(missing, "SELECT 1 FROM accounts"), std::runtime_error) << "no table was made";
  }
  CommandResult made =
      run_server_command({"user", "add", "ada@example.com", "--db", missing, "--create"}, "correct horse\n");
  EXPECT_EQ(made.code, 0) << made.out;
  // The account is read back through a second command, which shows that the first left a database
  // others can open.
  EXPECT_NE(run_server_command({"user", "list", "--db", missing}).out.find("ada@example.com"), std::string::npos);
}

// The fixture's server keeps running during the command, so the copy is taken from a database in
// use.
TEST_P(ServerAccounts, BackupIsAPrivateCopyTakenWhileServing) {
  ASSERT_EQ(http.post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}}).status, 200);
  const std::string copy = (dir / "backup.db").string();
  CommandResult r = run_server_command({"backup", copy, "--db", db});
  // For PostgreSQL the command refuses and names pg_dump, the tool for that job; the rest of the
  // test is about files and doesn't apply.
  if (GetParam().name != "sqlite") {
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("pg_dump"), std::string::npos) << r.out;
    return;
  }
  ASSERT_EQ(r.code, 0) << r.out;
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  // The mask keeps only the permission bits, as st_mode also holds the file type. The copy
  // contains the same private data, so only its owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Opening the copy as a database and finding the account shows it is complete and not merely a
  // file of the right name.
  EXPECT_NE(run_server_command({"user", "list", "--db", copy}).out.find("ada@example.com"), std::string::npos);
  r = run_server_command({"backup", copy, "--db", db});
  EXPECT_EQ(r.code, 1) << "an existing file is never overwritten";
  // With a mistyped source the command must fail before it makes the target, or an empty file
  // could pass for a backup.
  EXPECT_EQ(run_server_command({"backup", (dir / "other.db").string(), "--db", (dir / "typo.db").string()}).code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "other.db"));
}

// Follows a reset from the request through the mail received to the new password, with a server of
// its own because the fixture's has no mail settings.
TEST_P(ServerAccounts, ResetMailCarriesItsHeadersAndTheLinkSignsEverythingOut) {
  // Declared before the server, so it is destroyed after it and the server has a mail host for as
  // long as it runs.
  SmtpSink sink;
  const std::filesystem::path secret = dir / "smtp-password";
  // The temporary stream is closed at the end of this statement, so the password is on disk before
  // the server starts and reads it.
  std::ofstream(secret) << "mail-secret\n";
  ServerProcess mailing(GetParam().fresh_db(dir),
                        {"--smtp-url", "smtp://vantorq@127.0.0.1:" + std::to_string(sink.port()), "--smtp-from",
                         "backup@example.org", "--smtp-password-file", secret.string()});
  Http h(mailing.base());
  Reply reg = h.post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}});
  ASSERT_EQ(reg.status, 200);
  Reply unknown = h.post("/api/password-reset", json{{"email", "nobody@example.com"}});
  Reply known = h.post("/api/password-reset", json{{"email", "ADA@example.com"}});
  ASSERT_EQ(known.status, 200);
  // Equal answers keep the caller from learning which addresses have accounts.
  EXPECT_EQ(known.body, unknown.body);

  // Waits for delivery, as the reply to the request alone doesn't show that the mail has arrived.
  // ASSERT on the result comes before any use of the pointer.
  auto mail = sink.mail(0);
  ASSERT_TRUE(mail.has_value());
  EXPECT_EQ(mail->to, "<ada@example.com>") << "the unknown address, asked first, got nothing";
  // AUTH PLAIN joins an identity, the user and the password with zero bytes and encodes them in
  // base64, so this one string checks both the user from the URL and the password from the file.
  EXPECT_EQ(mail->auth, "AHGqhaAbaxVWdJBxfP9aVFPhMGV=") << "user vantorq, the password from the file";
  EXPECT_EQ(mail_header(mail->data, "MIME-Version"), "1.0");
  EXPECT_FALSE(mail_header(mail->data, "Date").empty());
  const std::string id = mail_header(mail->data, "Message-ID");
  EXPECT_EQ(id.front(), '<');
  // The domain after the @ is that of the --smtp-from address.
  EXPECT_NE(id.find("@example.org>"), std::string::npos) << id;
  // The mail password must not turn up in what the server writes to its error output.
  EXPECT_EQ(mailing.errors().find("mail-secret"), std::string::npos);

  const auto at = mail->data.find("/reset?token=");
  ASSERT_NE(at, std::string::npos) << mail->data;
  // "/reset?token=" has 13 characters, so the token starts at at + 13; it is 64 characters long.
  const std::string token = mail->data.substr(at + 13, 64);
  Reply page = h.get("/reset?token=" + token);
  Reply done = h.form("/reset", {{"csrf", form_value(page.text, "csrf")}, {"token", token}, {"password", "new one!"}});
  ASSERT_EQ(done.status, 200) << done.text;
  // The device token from the registration, made before the reset, is refused afterwards.
  EXPECT_EQ(h.post("/api/sync", sync_body(json::array()), reg.body["token"]).status, 401);
  EXPECT_EQ(h.post("/api/login", json{{"email", "ada@example.com"}, {"password", "new one!"}}).status, 200);
}

TEST_P(ServerAccounts, OperatorDetails) {
  // The style sheet is cached, with one Cache-Control header.
  Reply css = http.get("/static/site.css");
  ASSERT_EQ(css.status, 200);
  // Counts the headers as well as comparing the value, because a second Cache-Control would leave
  // it to the browser which one holds.
  EXPECT_EQ(css.headers.count("Cache-Control"), 1u);
  EXPECT_EQ(css.header("Cache-Control"), "public, max-age=86400");
  // Pages such as the log-in form carry a csrf value of their own and must not be kept, unlike the
  // style sheet, which may be reused for 86400 seconds, one day.
  EXPECT_EQ(http.get("/login").header("Cache-Control"), "no-store");

  if (GetParam().name != "sqlite") return;
  // A data folder open to other users is used, with a warning.
  const std::filesystem::path open_folder = dir / "open";
  std::filesystem::create_directories(open_folder);
  // Sets the mode explicitly, since the one a new folder gets depends on the umask of whoever runs
  // the tests.
  std::filesystem::permissions(open_folder, std::filesystem::perms(0755));
  ServerProcess warned((open_folder / "server.db").string());
  EXPECT_EQ(Http(warned.base()).get("/login").status, 200);
  // The warning gives the very command to run, with the folder's path, and the page fetched before
  // it shows that the server works all the same.
  EXPECT_NE(warned.errors().find("chmod 700 " + open_folder.string()), std::string::npos) << warned.errors();
  EXPECT_EQ(server.errors().find("chmod"), std::string::npos) << "the folder serve made is private";
}

// Runs every test once per backend. The lambda puts the backend's name into the test name, where
// GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, ServerAccounts, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
