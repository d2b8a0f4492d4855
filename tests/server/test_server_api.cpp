// The server's JSON API, answered by a real vantorq-server process, once per
// storage backend.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "server/records.h"
#include "server/server_process.h"

using namespace vantorq::testing;
using nlohmann::json;

namespace {

// Each test gets a new database and server. The high rate limit keeps the wrong passwords and many
// registrations in these tests from being answered with 429, which is tested elsewhere.
class ServerApi : public ::testing::TestWithParam<Backend> {
 protected:
  // Uses EXPECT because GoogleTest's ASSERT macros can't return from a function that has a result.
  // Without a token in the reply it returns an empty string, and the caller's next request fails
  // visibly.
  std::string register_account(const std::string& email, const std::string& password = "correct horse") {
    Reply r = http.post("/api/register", json{{"email", email}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.text;
    return r.body.value("token", "");
  }
  // Sends changes and reads changes in one request: the reply holds the account's latest number in
  // "seq" and the records numbered above `since`.
  Reply sync(const std::string& token, const json& changes, long long since = 0,
             const std::string& edition = "standard") {
    return http.post("/api/sync", sync_body(changes, since, edition), token);
  }
  // Every record the account holds in the edition, and its sequence number.
  Reply pull(const std::string& token, const std::string& edition = "standard") {
    // No changes and a `since` of 0 make a request that only reads, which is also what a restore
    // on a new device does.
    return sync(token, json::array(), 0, edition);
  }

  // These members depend on each other in this order: folder, database, server, client. The server
  // is stopped before the folder is removed, as destruction runs in reverse.
  TempDir dir;
  std::string db = GetParam().fresh_db(dir);
  ServerProcess server{db, {"--rate-limit", "1000"}};
  Http http{server.base()};
};

// Follows one account through its sessions, with each sign-in giving a token that can be ended
// alone. On SQLite it also checks who may read the database file.
TEST_P(ServerApi, RegisterLoginLogoutAndTheDatabaseFile) {
  Reply r = http.post("/api/register", json{{"email", " Lifter@Example.com "}, {"password", "correct horse"}});
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.body["email"], "lifter@example.com");
  // Compares the whole object, so an extra field in the plan would fail here too.
  EXPECT_EQ(r.body["plan"], json({{"active", true}}));
  const std::string first = r.body["token"];
  EXPECT_EQ(first.size(), 64u);

  r = http.post("/api/register", json{{"email", "lifter@example.com"}, {"password", "another one"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_TRUE(r.body["detail"].is_string());

  r = http.post("/api/login", json{{"email", "lifter@example.com"}, {"password", "wrong password"}});
  EXPECT_EQ(r.status, 401);
  // Keeps a copy of the body, as r is overwritten by the request for the unknown address it is
  // compared with.
  const json wrong = r.body;
  r = http.post("/api/login", json{{"email", "nobody@example.com"}, {"password", "wrong password"}});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, wrong) << "an unknown e-mail reads exactly like a wrong password";

  r = http.post("/api/login", json{{"email", "LIFTER@example.com"}, {"password", "correct horse"}});
  ASSERT_EQ(r.status, 200);
  const std::string second = r.body["token"];
  EXPECT_NE(second, first);

  // Logging out names no session; the token sent with the request is the one that ends. The two
  // pulls below show that the other sign-in carries on.
  EXPECT_EQ(http.post("/api/logout", std::string(), first).status, 200);
  EXPECT_EQ(pull(first).status, 401);
  EXPECT_EQ(pull(second).status, 200);

  if (GetParam().name != "sqlite") return;
  struct stat st {};
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  // Only the owner may read or write the file, and 0700 on the folder also shuts others out of any
  // file SQLite puts beside it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The path from parent_path() is a temporary that lives until the end of the full expression, so
  // c_str() stays valid during the call.
  ASSERT_EQ(stat(std::filesystem::path(db).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Sends a row of bad requests to one account and then pulls it. As no request may leave anything
// behind, the account must still be at number 0, even after those that held good records.
TEST_P(ServerApi, BadInputIsRefusedWithDetailAndNothingIsStored) {
  const std::string token = register_account("lifter@example.com");
  json bad_date = lift_record(3, stamp(3));
  // Well formed but not a day in the calendar, so a check of the pattern alone would let it
  // through.
  bad_date["data"]["date"] = "2025-02-30";
  // The two good records stand before the bad one on purpose: a server that stored as it read
  // would have kept them.
  json records = json::array({lift_record(1, stamp(1)), lift_record(2, stamp(2)), bad_date});
  json too_many = json::array();
  // Goes one past the limit of 2000, with records that are all valid, so that only their number
  // can be the reason for refusal.
  for (int i = 1; i <= 2001; ++i) too_many.push_back(lift_record(i, stamp(i)));

  // The body is raw text, so that broken JSON can be sent as well. Wrong content is answered with
  // 400 and too much of it with 413. Records are counted from 1 in the messages: bad_date is at
  // index 2 and is reported as record 3. The last body is 17 << 20 bytes, 1 MiB over the limit.
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string detail_has;
  } cases[] = {
      {"not JSON", "{\"edition\":", 400, ""},
      {"not an object", "[1,2]", 400, ""},
      {"no edition", json{{"since", 0}, {"changes", json::array()}}.dump(), 400, "edition"},
      {"unknown edition", sync_body(json::array(), 0, "deluxe").dump(), 400, "edition"},
      {"negative since", sync_body(json::array(), -1).dump(), 400, "since"},
      {"text since", json{{"edition", "standard"}, {"since", "5"}, {"changes", json::array()}}.dump(), 400, "since"},
      {"changes not a list", json{{"edition", "standard"}, {"since", 0}, {"changes", json::object()}}.dump(), 400,
       "changes"},
      {"third record bad", sync_body(records).dump(), 400, "Change record 3 (\"set:1:0:Squat:3\")"},
      {"record not an object", sync_body(json::array({lift_record(1, stamp(1)), 7})).dump(), 400, "Change record 2"},
      {"bad stamp", sync_body(json::array({lift_record(1, "2025-01-20 08:00")})).dump(), 400, "updated"},
      {"unknown kind",
       sync_body(
           json::array({json{
               {"uid", "x:1"}, {"kind", "note"}, {"updated", stamp(1)}, {"deleted", false}, {"data", json::object()}}}))
           .dump(),
       400, "Change record 1"},
      {"2001 records", sync_body(too_many).dump(), 413, "2000"},
      {"over 16 MiB", std::string(17 << 20, ' '), 413, ""},
  };
  for (const auto& c : cases) {
    Reply r = http.post("/api/sync", c.body, token);
    // The reply is cut to 200 characters in the message, which keeps a failing case readable.
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.text.substr(0, 200);
    // Asking for a key in a JSON array or string throws, so a reply of another type has to end the
    // test here with the case's name.
    ASSERT_TRUE(r.body.is_object()) << c.what;
    ASSERT_TRUE(r.body["detail"].is_string()) << c.what;
    EXPECT_NE(r.body["detail"].get<std::string>().find(c.detail_has), std::string::npos)
        << c.what << ": " << r.body["detail"];
  }
  Reply r = pull(token);
  ASSERT_EQ(r.status, 200);
  // Numbers start at 1 for the first record stored, so 0 means that none was ever stored in this
  // edition.
  EXPECT_EQ(r.body["seq"], 0);
  EXPECT_EQ(r.body["changes"], json::array());

  // Covers an address without an @, a password that is too short, markup in the address, and no
  // address at all.
  struct Account {
    json body;
    int status;
  } accounts[] = {
      {json{{"email", "not-an-address"}, {"password", "correct horse"}}, 400},
      {json{{"email", "a@b.example"}, {"password", "short"}}, 400},
      {json{{"email", "<script>@x.example"}, {"password", "correct horse"}}, 400},
      {json{{"password", "correct horse"}}, 400},
  };
  for (const auto& a : accounts) {
    Reply reg = http.post("/api/register", a.body);
    EXPECT_EQ(reg.status, a.status) << a.body;
    EXPECT_TRUE(reg.body["detail"].is_string());
  }
  EXPECT_EQ(http.post("/api/link/start", json{{"edition", "deluxe"}, {"phone", false}}).status, 400);
  // The code is a number here where text is expected; the server has to answer 400 and not fail on
  // the conversion.
  EXPECT_EQ(http.post("/api/link/poll", json{{"device_code", 5}}).status, 400);
  EXPECT_EQ(http.get("/api/nothing-here").status, 404);
  EXPECT_EQ(pull("").status, 401);
  // Has the length of a real token but was never given out, and is refused in the same way as no
  // token.
  EXPECT_EQ(pull(std::string(64, 'a')).status, 401);
}

// Walks one list through the merge rule and watches "seq": it goes up by one for each record
// stored and stays put when the version sent loses. Every step passes the last known number as
// `since`, so the reply shows only what that step changed.
TEST_P(ServerApi, LastWriteWinsWithNumberedChangesAndOneTieRule) {
  const std::string token = register_account("lifter@example.com");
  Reply r = sync(token, json::array({lift_record(1, stamp(10)), lift_record(2, stamp(10))}));
  ASSERT_EQ(r.status, 200) << r.text;
  // Two new records take the numbers 1 and 2.
  EXPECT_EQ(r.body["seq"], 2);
  EXPECT_EQ(r.body["changes"].size(), 2u);

  // Older: nothing changes. Newer: a new number. Equal stamps: deletion wins;
  // between two live versions the greater record text wins, whichever comes last.
  r = sync(token, json::array({lift_record(1, stamp(5), 200)}), 2);
  // stamp(5) is older than the stored stamp(10), so the weight of 200 is dropped and there is
  // nothing above number 2 to send back.
  EXPECT_EQ(r.body["seq"], 2);
  EXPECT_EQ(r.body["changes"], json::array());
  r = sync(token, json::array({lift_record(1, stamp(20), 120)}), 2);
  // The record's new version takes a fresh number, 3, which is how other devices that had read up
  // to 2 come to see it.
  EXPECT_EQ(r.body["seq"], 3);
  ASSERT_EQ(r.body["changes"].size(), 1u);
  EXPECT_EQ(r.body["changes"][0]["data"]["weight"], 120.0);

  r = sync(token, json::array({deletion(2, stamp(10))}), 3);
  // The deletion has the same stamp as the live record 2 and wins the tie, taking number 4.
  EXPECT_EQ(r.body["seq"], 4);
  r = sync(token, json::array({lift_record(2, stamp(10), 300)}), 4);
  EXPECT_EQ(r.body["seq"], 4) << "a live record never beats a deletion of the same stamp";

  r = sync(token, json::array({lift_record(1, stamp(20), 110)}), 4);
  EXPECT_EQ(r.body["seq"], 4) << "\"weight\":110.0 sorts below \"weight\":120.0";
  r = sync(token, json::array({lift_record(1, stamp(20), 130)}), 4);
  // With equal stamps the text decides: "130.0" sorts above "120.0", so this version is stored and
  // gets number 5. Since the rule looks only at the two versions, every device ends with the same
  // one in whatever order they arrive.
  EXPECT_EQ(r.body["seq"], 5);
  r = sync(token, json::array({lift_record(1, stamp(20), 130)}), 5);
  EXPECT_EQ(r.body["seq"], 5) << "the same record again changes nothing";

  r = pull(token);
  // Five numbers were given out but two records come back, since only the latest version of each
  // is kept. They are in order of number: the deletion of record 2 has 4, record 1 has 5.
  ASSERT_EQ(r.body["changes"].size(), 2u);
  EXPECT_EQ(r.body["changes"][0]["deleted"], true);
  EXPECT_EQ(r.body["changes"][1]["data"]["weight"], 130.0);
  EXPECT_EQ(r.body["changes"][1]["data"]["rpe"], nullptr);

  // Duplicates inside one request merge in order; the record stored takes one number.
  r = sync(token,
           json::array({lift_record(7, stamp(30), 1), lift_record(7, stamp(31), 2), lift_record(7, stamp(29), 3)}), 5);
  // The stamps are 30, 31 and 29: the second version beats the first, and the third loses to the
  // second. What is left is weight 2 under the single number 6.
  EXPECT_EQ(r.body["seq"], 6);
  ASSERT_EQ(r.body["changes"].size(), 1u);
  EXPECT_EQ(r.body["changes"][0]["data"]["weight"], 2.0);
}

// Uses the same record in every place but a different weight in each, 111, 555 and 999, so a
// mix-up between accounts or editions shows up as a wrong number.
TEST_P(ServerApi, AccountsAndEditionsNeverMix) {
  const std::string a = register_account("a@example.com");
  const std::string b = register_account("b@example.com");
  // The same record and stamp go to both editions of account A; if they shared one store, the
  // second would compete with the first under the tie rule.
  ASSERT_EQ(sync(a, json::array({lift_record(1, stamp(1), 111)})).status, 200);
  ASSERT_EQ(sync(a, json::array({lift_record(1, stamp(1), 555)}), 0, "supertotal").status, 200);

  // B pushes the same identity, newer: A's copy stays, and B learns nothing of A.
  Reply r = sync(b, json::array({lift_record(1, stamp(50), 999)}));
  ASSERT_EQ(r.status, 200);
  // B's first record gets number 1 although A has stored records already, so each account counts
  // for itself.
  EXPECT_EQ(r.body["seq"], 1);
  ASSERT_EQ(r.body["changes"].size(), 1u);
  EXPECT_EQ(r.body["changes"][0]["data"]["weight"], 999.0);
  EXPECT_EQ(pull(b, "supertotal").body["changes"], json::array());

  r = pull(a);
  ASSERT_EQ(r.body["changes"].size(), 1u);
  // B's version had the newer stamp and would have won in a shared store, so 111 shows that the
  // two were never compared.
  EXPECT_EQ(r.body["changes"][0]["data"]["weight"], 111.0);
  r = pull(a, "supertotal");
  ASSERT_EQ(r.body["changes"].size(), 1u);
  EXPECT_EQ(r.body["changes"][0]["data"]["weight"], 555.0);

  // B can't end A's sessions or delete A's account with its own token.
  EXPECT_EQ(http.del("/api/account", json{{"password", "correct horse"}}, b).status, 200);
  // Both accounts have the same password, so the token alone decided which one was deleted.
  EXPECT_EQ(pull(a).body["changes"].size(), 1u);
  EXPECT_EQ(pull(b).status, 401);
}

// Tries a wrong password first, then the right one, and registers the address again to see that
// nothing of the old account comes back.
TEST_P(ServerApi, AccountDeletionNeedsThePasswordAndRemovesEverything) {
  const std::string token = register_account("lifter@example.com");
  ASSERT_EQ(sync(token, json::array({lift_record(1, stamp(1))})).status, 200);
  Reply r = http.del("/api/account", json{{"password", "not it at all"}}, token);
  // The answer is 403 and not 401, because the token is valid and only the password was wrong; the
  // pull after it shows the session goes on.
  EXPECT_EQ(r.status, 403);
  EXPECT_TRUE(r.body["detail"].is_string());
  EXPECT_EQ(pull(token).status, 200);

  EXPECT_EQ(http.del("/api/account", json{{"password", "correct horse"}}, token).status, 200);
  EXPECT_EQ(pull(token).status, 401);
  // The right password for a deleted account gets 401, the answer an unknown address gets too.
  EXPECT_EQ(http.post("/api/login", json{{"email", "lifter@example.com"}, {"password", "correct horse"}}).status, 401);
  const std::string again = register_account("lifter@example.com");
  // The new account has the same address but starts empty, so records left over from the old one
  // would be seen here.
  EXPECT_EQ(pull(again).body["changes"], json::array());
}

// Switches the account off and on with the command while the server runs, so the change has to
// take effect without a restart.
TEST_P(ServerApi, DisabledAccountsMayRestoreButNotBackUp) {
  const std::string token = register_account("lifter@example.com");
  ASSERT_EQ(sync(token, json::array({lift_record(1, stamp(1))})).status, 200);
  CommandResult c = run_server_command({"user", "disable", "lifter@example.com", "--db", db});
  ASSERT_EQ(c.code, 0) << c.out;

  Reply r = sync(token, json::array({lift_record(2, stamp(2))}));
  // A request with a record to store is refused with 402, while the same token may still read.
  EXPECT_EQ(r.status, 402);
  EXPECT_TRUE(r.body["detail"].is_string());
  r = pull(token);
  ASSERT_EQ(r.status, 200);
  // One record means the refused one was not stored on the way.
  EXPECT_EQ(r.body["changes"].size(), 1u);
  EXPECT_EQ(r.body["plan"]["active"], false);

  ASSERT_EQ(run_server_command({"user", "enable", "lifter@example.com", "--db", db}).code, 0);
  // Repeats the push that was refused before, with the same token, so enabling is all it takes to
  // go on backing up.
  r = sync(token, json::array({lift_record(2, stamp(2))}));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body["plan"]["active"], true);
}

// Plays both sides of the sign-in: the device, which starts a link and polls with the long device
// code, and the person, who opens a page with the short code. The token goes to the device alone,
// and later parts let links run out before and after approval.
TEST_P(ServerApi, BrowserSignInGivesTheTokenExactlyOnce) {
  register_account("lifter@example.com");
  Reply start = http.post("/api/link/start", json{{"edition", "standard"}, {"phone", false}});
  ASSERT_EQ(start.status, 200);
  // The two codes have separate jobs. The short one appears in the address and on the page; the
  // long one is what collects the token.
  const std::string device = start.body["device_code"], code = start.body["code"];
  EXPECT_EQ(device.size(), 64u);
  EXPECT_EQ(code.size(), 8u);
  // The set leaves out 0, 1, I, L and O, which are easily mistaken for one another when a person
  // reads or types the code.
  EXPECT_EQ(code.find_first_not_of("23456789ABCDEFGHJKMNPQRSTUVWXYZ"), std::string::npos) << code;
  EXPECT_EQ(start.body["url"], server.base() + "/link?code=" + code);
  // The link lasts 900 seconds, a quarter of an hour.
  EXPECT_EQ(start.body["expires_in"], 900);
  EXPECT_EQ(start.body["interval"], 2);

  Reply poll = http.post("/api/link/poll", json{{"device_code", device}});
  EXPECT_EQ(poll.status, 200);
  // Until somebody approves it, a poll succeeds but brings no token, which tells the device to go
  // on asking.
  EXPECT_FALSE(poll.body.contains("token"));

  Reply page = http.get("/link?code=" + code);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.text.find(code), std::string::npos);
  // Read once and sent with both forms below, so a failed attempt must not make the value
  // unusable.
  const std::string csrf = form_value(page.text, "csrf");
  ASSERT_EQ(csrf.size(), 64u);
  // Without the form's token nothing is approved.
  Http stranger(server.base());
  // The password and the csrf value are both right, but this client never opened the page. The 403
  // shows the value counts only together with the browser it was given to.
  EXPECT_EQ(stranger
                .form("/link", {{"code", code},
                                {"action", "login"},
                                {"email", "lifter@example.com"},
                                {"password", "correct horse"},
                                {"csrf", csrf}})
                .status,
            403);
  Reply wrong = http.form("/link", {{"code", code},
                                    {"action", "login"},
                                    {"email", "lifter@example.com"},
                                    {"password", "wrong password"},
                                    {"csrf", csrf}});
  EXPECT_NE(wrong.text.find("Wrong e-mail or password."), std::string::npos);
  // The failed sign-in must leave the link waiting, neither approved nor lost.
  EXPECT_FALSE(http.post("/api/link/poll", json{{"device_code", device}}).body.contains("token"));

  Reply done = http.form("/link", {{"code", code},
                                   {"action", "login"},
                                   {"email", "lifter@example.com"},
                                   {"password", "correct horse"},
                                   {"csrf", csrf}});
  EXPECT_EQ(done.status, 200);
  // Looks for the element of the finished page, because a wrong password also brings back a page,
  // and one that the status may not tell apart.
  EXPECT_NE(done.text.find("id=\"done\""), std::string::npos) << done.text;

  poll = http.post("/api/link/poll", json{{"device_code", device}});
  ASSERT_EQ(poll.status, 200);
  EXPECT_EQ(poll.body["email"], "lifter@example.com");
  EXPECT_EQ(poll.body["plan"]["active"], true);
  // Uses the token right away, which shows that it is a working session and not just some text.
  EXPECT_EQ(pull(poll.body["token"]).status, 200);
  // The token has been handed over, so the link counts as gone; a device code seen later by
  // somebody else is worth nothing.
  EXPECT_EQ(http.post("/api/link/poll", json{{"device_code", device}}).status, 404);

  // Approved but not collected before it expired: no token is given for it.
  start = http.post("/api/link/start", json{{"edition", "standard"}, {"phone", false}});
  page = http.get("/link?code=" + start.body["code"].get<std::string>());
  // No e-mail or password is sent: the client is still signed in from the form above, so "approve"
  // is enough.
  Reply approved = http.form(
      "/link", {{"code", start.body["code"]}, {"action", "approve"}, {"csrf", form_value(page.text, "csrf")}});
  ASSERT_NE(approved.text.find("id=\"done\""), std::string::npos) << approved.text;
  // Moves the expiry of all links to the distant past, which saves waiting out the quarter of an
  // hour.
  GetParam().exec(db, "UPDATE links SET expires = 1");
  poll = http.post("/api/link/poll", json{{"device_code", start.body["device_code"]}});
  // An expired link is answered with 410, unlike one that was collected, so the device can tell
  // the person to start again.
  EXPECT_EQ(poll.status, 410);
  EXPECT_FALSE(poll.body.contains("token"));
  EXPECT_EQ(http.post("/api/link/poll", json{{"device_code", std::string(64, '0')}}).status, 404);

  // An expired code: 410 to the device, and its page says so.
  start = http.post("/api/link/start", json{{"edition", "supertotal"}, {"phone", true}});
  GetParam().exec(db, "UPDATE links SET expires = 1");
  poll = http.post("/api/link/poll", json{{"device_code", start.body["device_code"]}});
  EXPECT_EQ(poll.status, 410);
  EXPECT_TRUE(poll.body["detail"].is_string());
  EXPECT_EQ(http.get("/link?code=" + start.body["code"].get<std::string>()).status, 410);
}

// A signed-in desktop starts the link with its token, which approves it at once, so the phone
// needs no password. The test follows the code from waiting to connected and to expired, and
// checks who may ask about it.
TEST_P(ServerApi, SignedInDeviceLinksAPhoneWithAShortLivedSingleUseCode) {
  const std::string desktop = register_account("lifter@example.com");
  // One body serves all the starts below; whether a token goes with it decides if the link is
  // approved already.
  const json phone{{"edition", "standard"}, {"phone", true}};
  Reply start = http.post("/api/link/start", phone, desktop);
  ASSERT_EQ(start.status, 200) << start.text;
  const std::string device = start.body["device_code"];
  // The page opened on the phone carries the one-time code in its fragment, never the desktop's token.
  EXPECT_EQ(start.body["url"], server.base() + "/app/#link=" + device);
  // Searches the whole reply, not only the address, for the desktop's token.
  EXPECT_EQ(start.text.find(desktop), std::string::npos);
  // Only 120 seconds here against 900 for the ordinary link, as whoever holds this code is signed
  // in without any further question.
  EXPECT_EQ(start.body["expires_in"], 120);
  EXPECT_EQ(start.body["approved"], true);
  // The desktop asks what became of its code: only its own account may.
  const std::string other = register_account("other@example.com");
  // Returns the state when the request succeeds and the status as text otherwise, so one
  // comparison covers both outcomes.
  auto state = [&](const std::string& code, const std::string& token) {
    Reply r = http.post("/api/link/status", json{{"device_code", code}}, token);
    return r.status == 200 ? r.body["state"].get<std::string>() : std::to_string(r.status);
  };
  EXPECT_EQ(state(device, desktop), "waiting");
  // Another account gets 404 and not 403, which doesn't give away that the code exists.
  EXPECT_EQ(state(device, other), "404");
  EXPECT_EQ(state(device, ""), "401");
  EXPECT_EQ(state(std::string(64, '0'), desktop), "404");
  EXPECT_EQ(http.post("/api/link/status", json::object(), desktop).status, 400);

  // Approved by the desktop's account already: the first poll gets a token of its own.
  Reply poll = http.post("/api/link/poll", json{{"device_code", device}});
  ASSERT_EQ(poll.status, 200) << poll.text;
  EXPECT_EQ(poll.body["email"], "lifter@example.com");
  const std::string token = poll.body["token"];
  // The phone has a session of its own and not a copy of the desktop's, which is what allows each
  // to be signed out separately.
  EXPECT_NE(token, desktop);
  EXPECT_EQ(pull(token).status, 200);
  EXPECT_EQ(http.post("/api/link/poll", json{{"device_code", device}}).status, 404);
  // The code can't be collected again, yet its owner can still ask about it, so the desktop can
  // show that the phone has been connected.
  EXPECT_EQ(state(device, desktop), "connected");
  EXPECT_EQ(state(device, other), "404");
  // Signing the phone out leaves the desktop signed in.
  EXPECT_EQ(http.post("/api/logout", json::object(), token).status, 200);
  EXPECT_EQ(pull(token).status, 401);
  EXPECT_EQ(pull(desktop).status, 200);

  // Refused: a token that isn't one; not collected in time.
  EXPECT_EQ(http.post("/api/link/start", phone, std::string(64, 'a')).status, 401);
  start = http.post("/api/link/start", phone, desktop);
  GetParam().exec(db, "UPDATE links SET expires = 1");
  EXPECT_EQ(http.post("/api/link/poll", json{{"device_code", start.body["device_code"]}}).status, 410);
  // The poll that got 410 must not wipe the link, or the desktop would be told 404 where it should
  // learn that the code ran out.
  EXPECT_EQ(state(start.body["device_code"], desktop), "expired");
  // A phone flag without a token is the ordinary sign-in: nothing approved.
  start = http.post("/api/link/start", phone);
  EXPECT_EQ(start.body["url"], server.base() + "/link?code=" + start.body["code"].get<std::string>());
  EXPECT_FALSE(start.body.contains("approved"));
  // Without a token there is no account to approve the link for, so the phone gets no token until
  // a person signs in on the page.
  EXPECT_FALSE(http.post("/api/link/poll", json{{"device_code", start.body["device_code"]}}).body.contains("token"));
  EXPECT_EQ(state(start.body["device_code"], desktop), "404") << "no account's link until approved";
}

// The fixture's server has no mail settings, so no reset can be sent; the same message goes out
// for a known and an unknown address.
TEST_P(ServerApi, PasswordResetWithoutMailSaysAskTheAdministratorAndLeaksNothing) {
  register_account("lifter@example.com");
  Reply known = http.post("/api/password-reset", json{{"email", "lifter@example.com"}});
  Reply unknown = http.post("/api/password-reset", json{{"email", "nobody@example.com"}});
  ASSERT_EQ(known.status, 200);
  EXPECT_EQ(known.body, unknown.body);
  // The body comparison alone would pass for two empty or useless answers, so the text must also
  // say whom to ask.
  EXPECT_NE(known.body["message"].get<std::string>().find("administrator"), std::string::npos);
}

TEST_P(ServerApi, SecurityHeadersAndCookies) {
  // A code that doesn't exist is enough for this test, as the headers have to be on error pages as
  // well.
  Reply page = http.get("/link?code=NOSUCH00");
  EXPECT_EQ(page.status, 404);
  EXPECT_EQ(page.header("X-Frame-Options"), "DENY");
  EXPECT_NE(page.header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  const std::string cookie = page.header("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  // HttpOnly keeps scripts from reading the cookie, and SameSite=Strict keeps the browser from
  // sending it along with requests that other sites start.
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP on loopback";
  // This client never signed in, so the account page sends it elsewhere. The 303 can be seen
  // because the client doesn't follow the redirect.
  EXPECT_EQ(http.get("/account").status, 303);
}

// A backend added to backends() is tested here without further changes; its name must be unique,
// as it becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, ServerApi, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
