// The cloud client against the local peer (and, where an exact answer
// sequence matters, a recording transport).

#include <gtest/gtest.h>

#include <deque>

#include "peer/fixture.h"
#include "support/expect_throws.h"

using namespace vantorq;
using namespace vantorq::testing;
using nlohmann::json;

namespace {

// Shares one store between the client and the checks: the client keeps its sign-in, server address
// and sync position there as settings, so a test can plant a state with store.set before a call
// and read the outcome back afterwards.
class CloudTest : public ClockedTest {
 protected:
  // Every request goes to the peer: the build's default address is never asked.
  CloudTest() : store(dir / "data.db"), cloud(store, quick_transport()) { store.set("cloud_url", peer.base()); }

  // Adds the account only if the peer lacks it, so a test can create it first in a special state,
  // such as with an inactive plan, and can sign in again after a logout. An account made
  // beforehand must use the same password. This is a real login, so it also resets cloud_seq and
  // cloud_pushed; plant those values after calling it, not before.
  void sign_in(const std::string& email = "lifter@example.com") {
    if (!peer.has_account(email)) peer.add_account(email, "password1");
    cloud.login(peer.base(), email, "password1");
  }
  // The fallback text tells a key that was never written from one that was written as an empty
  // string. Several tests depend on that difference.
  std::string get(const char* key) { return store.get(key, "<absent>"); }

  // Members are built in this order and destroyed in reverse. The cloud is constructed on the
  // store, so the store has to come before it, and the peer outlives both.
  Peer peer;
  Store store;
  Cloud cloud;
};

const char* NOT_SIGNED_IN = "Not signed in - your data is only on this device. Accounts are free.";

}  // namespace

// The planted position 41 and push stamp stand for an earlier sign-in. If login kept them, the
// next sync would ask only for records above 41 and leave out local changes older than the stamp.
TEST_F(CloudTest, LoginStoresTheSignInAndResetsTheSyncPosition) {
  peer.add_account("lifter@example.com", "password1");
  store.set("cloud_seq", "41");
  store.set("cloud_pushed", "2025-01-01T00:00:00.000000Z");
  // Both trailing slashes must be cut, because the stored address is compared with peer.base()
  // exactly.
  cloud.login(peer.base() + "//", "lifter@example.com", "password1");
  EXPECT_TRUE(cloud.logged_in());
  EXPECT_EQ(get("cloud_url"), peer.base());
  EXPECT_EQ(cloud.email(), "lifter@example.com");
  EXPECT_EQ(get("cloud_seq"), "0");
  EXPECT_EQ(get("cloud_pushed"), "");
  EXPECT_EQ(get("cloud_backup_active"), "1");
  EXPECT_EQ(cloud.status(), "Signed in as lifter@example.com");
  auto seen = peer.seen("/api/login");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].json(), json({{"email", "lifter@example.com"}, {"password", "password1"}}));
  EXPECT_EQ(seen[0].authorization, "");
}

TEST_F(CloudTest, RegisterThenFailuresKeepAddressAndSignIn) {
  cloud.register_account(peer.base(), "new@example.com", "longpassword");
  EXPECT_TRUE(cloud.logged_in());
  EXPECT_TRUE(peer.has_account("new@example.com"));
  // Kept for comparison: the two failures below must leave this very token in place, not merely
  // some token.
  const std::string token = get("cloud_token");

  // A failed request without token (409 here, a 401 on log-in) leaves the sign-in alone.
  expect_throws<CloudError>([&] { cloud.register_account(peer.base(), "new@example.com", "longpassword"); }, 409,
                            "An account with this e-mail already exists.");
  // A 401 here means a wrong password, not an ended session. The same status from a sync does sign
  // the user out, as Sync401SignsOut shows.
  expect_throws<CloudError>([&] { cloud.login(peer.base(), "new@example.com", "wrong"); }, 401,
                            "Wrong e-mail or password.");
  EXPECT_EQ(get("cloud_token"), token);

  // The address is stored before the request, so it stays after a failure.
  const std::string gone = closed_address();
  // Code 0 marks errors that carry no HTTP status from a server. The text inside the parentheses
  // depends on the connection failure, so just the beginning is compared.
  expect_throws<CloudError>([&] { cloud.login(gone + "/", "a@b.c", "pw"); }, 0, "Can't reach the server (",
                            TextIs::prefix);
  EXPECT_EQ(get("cloud_url"), gone);
}

TEST_F(CloudTest, ServerAddressRules) {
  // An address stored as empty counts as not set and falls back to the default.
  store.set("cloud_url", "");
  EXPECT_EQ(cloud.url(), DEFAULT_SERVER);
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means
  // "starts with".
  EXPECT_EQ(DEFAULT_SERVER.rfind("https://", 0), 0u);
  store.set("cloud_url", "https://cloud.example.com///");
  EXPECT_EQ(cloud.url(), "https://cloud.example.com");
  EXPECT_EQ(cloud.account_page(), "https://cloud.example.com/account");
  EXPECT_EQ(cloud.account_page("/account/delete"), "https://cloud.example.com/account/delete");

  // Plain http is refused unless the host is this computer; other schemes always.
  for (const char* address : {"http://cloud.example.com", "http://192.168.1.20:8000", "ftp://127.0.0.1",
                              "cloud.example.com", "file:///tmp/x"}) {
    SCOPED_TRACE(address);
    expect_throws<CloudError>([&] { cloud.login(address, "a@b.c", "pw"); }, 0, "https://", TextIs::part);
    EXPECT_FALSE(cloud.logged_in());
  }
  // The scheme's letter case doesn't matter.
  const std::string upper = "HTTPS" + closed_address().substr(4);
  expect_throws<CloudError>([&] { cloud.reset_password(upper, "a@b.c"); }, 0, "Can't reach the server (",
                            TextIs::prefix);
  // Loopback over plain http works (the peer).
  sign_in();
  EXPECT_TRUE(cloud.logged_in());
}

// The server's `detail` is shown only when it is a string. A list, a number, an HTML page or an
// empty body gives the generic text with the status, so an unexpected body can't cause a second
// error while the first is being reported.
TEST_F(CloudTest, ErrorAnswersGiveDetailOrServerError) {
  struct Case {
    int status;
    const char* body;
    const char* message;
  } cases[] = {
      {422, R"({"detail": "Enter a valid e-mail"})", "Enter a valid e-mail"},
      {500, R"({"detail": ["field", "missing"]})", "Server error (500)"},
      {400, R"({"detail": 5})", "Server error (400)"},
      {503, "<html>Service Unavailable</html>", "Server error (503)"},
      {404, "", "Server error (404)"},
  };
  for (const auto& c : cases) {
    peer.script("/api/password-reset", c.status, c.body);
    expect_throws<CloudError>([&] { cloud.reset_password(peer.base(), "a@b.c"); }, c.status, c.message);
  }
}

TEST_F(CloudTest, PasswordResetStoresAddressAndReturnsMessage) {
  EXPECT_EQ(cloud.reset_password(peer.base() + "/", "me@example.com"),
            "If me@example.com has an account, a reset link is on its way.");
  EXPECT_EQ(get("cloud_url"), peer.base());
  // An answer without a message is still a success and gives an empty string, so a caller has to
  // be ready to show its own text.
  peer.script("/api/password-reset", 200, "{}");
  EXPECT_EQ(cloud.reset_password(peer.base(), "me@example.com"), "");
}

// A sign-in needs a JSON object with a non-empty string token and a string email. The error names
// the field that failed, and its code is 0 although the HTTP status was 200, since the fault lies
// in the content.
TEST_F(CloudTest, MalformedSignInAnswersFailWithoutSigningIn) {
  struct Case {
    const char* body;
    const char* names;
  } cases[] = {
      {R"([1, 2])", "isn't a JSON object"},
      {R"({"email": "a@b.c"})", "\"token\""},
      {R"({"token": "", "email": "a@b.c"})", "\"token\""},
      {R"({"token": "t1"})", "\"email\""},
      {R"({"token": 7, "email": "a@b.c"})", "\"token\""},
  };
  for (const auto& c : cases) {
    peer.script("/api/login", 200, c.body);
    SCOPED_TRACE(c.body);
    expect_throws<CloudError>([&] { cloud.login(peer.base(), "a@b.c", "pw"); }, 0, c.names, TextIs::part);
    EXPECT_FALSE(cloud.logged_in()) << c.body;
  }
}

TEST_F(CloudTest, BrowserSignInStartPollComplete) {
  // The sign-in in progress lives in four cloud_link_ settings, not just in the returned JSON, so
  // later calls to pending_code, status and poll_sign_in work from the store.
  json started = cloud.start_browser_sign_in();
  EXPECT_EQ(started["code"], "CODE1");
  EXPECT_EQ(started["interval"], 2);
  EXPECT_EQ(get("cloud_link_device"), "dev1");
  EXPECT_EQ(get("cloud_link_code"), "CODE1");
  EXPECT_EQ(get("cloud_link_url"), started["url"].get<std::string>());
  EXPECT_EQ(get("cloud_link_until"), "1737361802.000000");  // 1737360902 + 900
  auto seen = peer.seen("/api/link/start");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].json(), json({{"edition", "standard"}, {"phone", false}}));
  EXPECT_EQ(seen[0].authorization, "");

  EXPECT_EQ(cloud.pending_code(), "CODE1");
  EXPECT_EQ(cloud.status(), "Finish on the website, then come back here - it connects by itself");
  // Not finished yet is an ordinary false, not an error, and the device code must survive it or
  // the next poll would have nothing to ask about.
  EXPECT_FALSE(cloud.poll_sign_in());  // the person hasn't finished yet
  EXPECT_EQ(get("cloud_link_device"), "dev1");
  EXPECT_EQ(peer.seen("/api/link/poll")[0].json(), json({{"device_code", "dev1"}}));

  peer.add_account("web@example.com", "password1");
  peer.complete_link("CODE1", "web@example.com");
  tick();
  EXPECT_TRUE(cloud.poll_sign_in());
  EXPECT_TRUE(cloud.logged_in());
  EXPECT_EQ(cloud.email(), "web@example.com");
  EXPECT_EQ(get("cloud_url"), peer.base());
  EXPECT_EQ(get("cloud_seq"), "0");
  // The keys are blanked rather than removed, so the expected value is an empty string and not
  // "<absent>".
  for (const char* key : {"cloud_link_device", "cloud_link_code", "cloud_link_url", "cloud_link_until"})
    EXPECT_EQ(get(key), "") << key;
  EXPECT_EQ(cloud.pending_code(), "");
}

TEST_F(CloudTest, BrowserSignInExpiry) {
  peer.set_link_expires_in(std::nullopt);  // missing: 900 seconds
  cloud.start_browser_sign_in(true);
  EXPECT_EQ(peer.seen("/api/link/start")[0].json()["phone"], true);
  // Lands exactly on the stored expiry, 1737360902 + 900 = 1737361802, which still counts as
  // pending. The extra millisecond below is what ends it.
  tick(std::chrono::seconds(900));
  EXPECT_EQ(cloud.pending_code(), "CODE1");  // not yet later than the expiry
  tick(std::chrono::milliseconds(1));
  EXPECT_EQ(cloud.pending_code(), "");
  for (const char* key : {"cloud_link_device", "cloud_link_code", "cloud_link_url", "cloud_link_until"})
    EXPECT_EQ(get(key), "") << key;
  EXPECT_EQ(cloud.status(), NOT_SIGNED_IN);
  expect_throws<CloudError>([&] { cloud.poll_sign_in(); }, 0, "Sign-in expired. Tap Sign in again.");

  // A fractional expires_in is cut to whole seconds.
  peer.set_link_expires_in(json(120.9));
  // The clock now stands at 1737361802.001. Adding the uncut 120.9 would store 1737361922.901;
  // with the cut, the .001 in the result comes from the clock alone.
  cloud.start_browser_sign_in();
  EXPECT_EQ(get("cloud_link_until"), "1737361922.001000");  // 1737360902 + 900.001 + 120
}

TEST_F(CloudTest, PollErrors) {
  // 410 and 404 cancel the pending sign-in; another error leaves it pending.
  cloud.start_browser_sign_in();
  // A scripted answer serves one request. The poll after it reaches the peer's own logic again and
  // gets the real 410.
  peer.script("/api/link/poll", 500, R"({"detail": "Try again later"})");
  expect_throws<CloudError>([&] { cloud.poll_sign_in(); }, 500, "Try again later");
  EXPECT_EQ(cloud.pending_code(), "CODE1");
  peer.expire_link("CODE1");
  expect_throws<CloudError>([&] { cloud.poll_sign_in(); }, 410, "This sign-in has expired.");
  EXPECT_EQ(get("cloud_link_device"), "");

  cloud.start_browser_sign_in();
  peer.script("/api/link/poll", 404, "{}");
  expect_throws<CloudError>([&] { cloud.poll_sign_in(); }, 404, "Server error (404)");
  EXPECT_EQ(cloud.pending_code(), "");

  // Nothing pending: refused without a request.
  peer.clear_seen();
  expect_throws<CloudError>([&] { cloud.poll_sign_in(); }, 0, "Sign-in expired. Tap Sign in again.");
  // The list was cleared just before, so an empty one proves that the poll was refused on the
  // device.
  EXPECT_TRUE(peer.seen().empty());
}

// Checks that the whole answer is validated before the first key is written: "<absent>" means the
// key was never touched, not that it was cleaned up afterwards. An unreadable expires_in is
// refused, while a missing one means 900 seconds.
TEST_F(CloudTest, StartWithUnusableAnswerStoresNothing) {
  struct Case {
    const char* body;
    const char* names;
  } cases[] = {
      {R"j({"device_code": "d", "code": "C", "url": "javascript:alert(1)"})j", "web address"},
      {R"({"device_code": "d", "code": "C", "url": "file:///etc/passwd"})", "web address"},
      {R"({"code": "C", "url": "https://x.example/link"})", "\"device_code\""},
      {R"({"device_code": "d", "url": "https://x.example/link"})", "\"code\""},
      {R"({"device_code": "d", "code": "C"})", "\"url\""},
      {R"({"device_code": "d", "code": "C", "url": "https://x.example/l", "expires_in": "soon"})", "\"expires_in\""},
  };
  for (const auto& c : cases) {
    peer.script("/api/link/start", 200, c.body);
    SCOPED_TRACE(c.body);
    expect_throws<CloudError>([&] { cloud.start_browser_sign_in(); }, 0, c.names, TextIs::part);
    EXPECT_EQ(get("cloud_link_device"), "<absent>") << c.body;
    EXPECT_EQ(get("cloud_link_url"), "<absent>") << c.body;
  }
}

TEST_F(CloudTest, LogoutAlwaysSignsOut) {
  sign_in();
  // Planted after the sign-in, which would have reset it to 0. Logout leaves the position alone,
  // and the next login clears it.
  store.set("cloud_seq", "9");
  cloud.logout();
  EXPECT_FALSE(cloud.logged_in());
  EXPECT_EQ(peer.live_tokens("lifter@example.com"), 0);
  ASSERT_EQ(peer.seen("/api/logout").size(), 1u);
  EXPECT_EQ(peer.seen("/api/logout")[0].authorization.rfind("Bearer ", 0), 0u);
  // The raw setting remains while cloud.email() below returns an empty string, so code that wants
  // the current user must ask the client and not read the setting.
  EXPECT_EQ(get("cloud_email"), "lifter@example.com");  // kept until the next sign-in
  EXPECT_EQ(get("cloud_seq"), "9");
  EXPECT_EQ(cloud.email(), "");
  EXPECT_EQ(cloud.status(), NOT_SIGNED_IN);

  // Server error, then no network at all: still signed out, no error.
  sign_in();
  peer.script("/api/logout", 500, "boom");
  EXPECT_NO_THROW(cloud.logout());
  EXPECT_FALSE(cloud.logged_in());
  sign_in();
  // Swapped after the sign-in so that the login succeeds and just the logout request finds nobody
  // listening.
  store.set("cloud_url", closed_address());
  EXPECT_NO_THROW(cloud.logout());
  EXPECT_FALSE(cloud.logged_in());
}

TEST_F(CloudTest, DeleteAccount) {
  sign_in();
  expect_throws<CloudError>([&] { cloud.delete_account("wrong"); }, 403, "Wrong password.");
  EXPECT_TRUE(cloud.logged_in());
  EXPECT_EQ(peer.seen("/api/account")[0].json(), json({{"password", "wrong"}}));
  // Unlike logout, a successful deletion blanks the stored e-mail as well. The refused attempt
  // above has to leave the sign-in usable, or the user couldn't try again.
  cloud.delete_account("password1");
  EXPECT_FALSE(cloud.logged_in());
  EXPECT_EQ(get("cloud_email"), "");
  EXPECT_FALSE(peer.has_account("lifter@example.com"));
}

TEST_F(CloudTest, PlanInAnswersDecidesBackupState) {
  // Must come before sign_in, which would otherwise create the account with an active plan.
  peer.add_account("free@example.com", "password1", /*active=*/false);
  sign_in("free@example.com");
  EXPECT_EQ(get("cloud_backup_active"), "0");
  EXPECT_EQ(cloud.status(),
            "Signed in as free@example.com - backups aren't active for this account (restore still works)");
  // Any true, non-zero or non-empty value of `active` counts as active.
  struct Case {
    const char* plan;
    const char* stored;
  } cases[] = {{R"({"active": 1})", "1"},    {R"({"active": ""})", "0"},  {R"({"active": "yes"})", "1"}, {R"({})", "0"},
               {R"({"active": null})", "0"}, {R"({"active": [0]})", "1"}, {R"({"active": 0.0})", "0"}};
  // The plan is picked up from a password-reset answer here, not just from a login. The value [0]
  // counts as active because the list isn't empty, even though its one element is zero.
  for (const auto& c : cases) {
    peer.script("/api/password-reset", 200, std::string(R"({"plan": )") + c.plan + "}");
    cloud.reset_password(peer.base(), "free@example.com");
    EXPECT_EQ(get("cloud_backup_active"), c.stored) << c.plan;
  }
  // A plan that isn't an object changes nothing.
  peer.script("/api/password-reset", 200, R"({"plan": true})");
  // The last case above left "0" stored, so a client that took the bare `true` for an active plan
  // would turn it into "1" and fail the check below.
  cloud.reset_password(peer.base(), "free@example.com");
  EXPECT_EQ(get("cloud_backup_active"), "0");
}

TEST_F(CloudTest, FirstSyncSendsEverythingAndStampsTheStart) {
  store.add_lift(logged_set("Squat", ymd(2025, 1, 18), 315, 5));
  store.set("units", "kg");
  store.set("cloud_email", "old@example.com");  // never sent
  sign_in();
  tick();
  // Taken after the tick and before the sync, so it equals the sync's start. cloud_pushed must
  // hold this moment: a change saved while the sync runs then has a later stamp and goes out next
  // time.
  const std::string started = utc_stamp();
  SyncResult r = cloud.sync();
  // The lift and the units setting. The cloud_ settings are in the same store but stay on the
  // device.
  EXPECT_EQ(r.sent, 2);
  EXPECT_EQ(r.received, 0);  // the echo of its own records carries equal stamps
  auto seen = peer.seen("/api/sync");
  ASSERT_EQ(seen.size(), 1u);
  json body = seen[0].json();
  EXPECT_EQ(body["edition"], "standard");
  EXPECT_EQ(body["since"], 0);
  ASSERT_EQ(body["changes"].size(), 2u);
  EXPECT_EQ(body["changes"][0]["kind"], "lift");
  EXPECT_EQ(body["changes"][1]["uid"], "setting:units");
  EXPECT_EQ(seen[0].authorization.rfind("Bearer ", 0), 0u);
  // The peer numbered the two uploaded records 1 and 2, and the client stores the position it was
  // given. The next request therefore starts from 2.
  EXPECT_EQ(get("cloud_seq"), "2");
  EXPECT_EQ(get("cloud_pushed"), started);
  EXPECT_EQ(get("cloud_last_sync"), started);
  EXPECT_EQ(cloud.status(), "Signed in as lifter@example.com - last backup 2025-01-20 08:15 UTC");

  // Nothing changed since: one request with an empty list, from the new position.
  tick();
  r = cloud.sync();
  EXPECT_EQ(r.sent, 0);
  seen = peer.seen("/api/sync");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].json()["changes"], json::array());
  EXPECT_EQ(seen[1].json()["since"], 2);
}

TEST_F(CloudTest, SyncRefusedWhenSignedOut) {
  expect_throws<CloudError>([&] { cloud.sync(); }, 0, "Sign in first");
  EXPECT_TRUE(peer.seen().empty());
}

TEST_F(CloudTest, Sync401SignsOut) {
  sign_in();
  peer.script("/api/sync", 401, R"({"detail": "Your session has ended. Sign in again."})");
  expect_throws<CloudError>([&] { cloud.sync(); }, 401, "Your session has ended. Sign in again.");
  EXPECT_FALSE(cloud.logged_in());
  EXPECT_EQ(cloud.status(), NOT_SIGNED_IN);
}

TEST_F(CloudTest, SyncWithBackupsInactivePullsOnlyAndKeepsLocalChangesPending) {
  // Another device backed up a bodyweight while the plan was active.
  peer.add_account("lifter@example.com", "password1");
  {
    // A second device with its own database. Its upload becomes record 1 on the server, which this
    // device has yet to receive.
    Store other(dir / "other.db");
    Cloud other_cloud(other, quick_transport());
    other.set_bodyweight(BodyWeight{3, *parse_date("2025-01-20"), 182.5});
    other_cloud.login(peer.base(), "lifter@example.com", "password1");
    other_cloud.sync();
  }
  // Switched off after the other device's backup, so the account holds a record that can still be
  // restored while new uploads are refused.
  peer.set_active("lifter@example.com", false);
  tick();
  store.add_lift(logged_set("Bench Press", ymd(2025, 1, 19), 225, 3));
  sign_in();
  peer.clear_seen();
  // The upload is answered with 402, then a second request with no changes fetches what is
  // waiting. The error is still thrown after the merge, with the count of received records added
  // to its text.
  expect_throws<CloudError>([&] { cloud.sync(); }, 402, "Backups aren't active for this account. Received 1 updates.");
  auto seen = peer.seen("/api/sync");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].json()["changes"].size(), 1u);
  EXPECT_EQ(seen[1].json()["changes"], json::array());
  EXPECT_EQ(seen[1].json()["since"], 0);
  ASSERT_EQ(store.bodyweights().size(), 1u);
  EXPECT_EQ(store.bodyweights()[0].weight, 182.5);
  // The two positions move separately: the pull advances cloud_seq to 1, while cloud_pushed stays
  // empty because the lift was never accepted. Advancing both would lose the lift from later
  // backups.
  EXPECT_EQ(get("cloud_seq"), "1");
  EXPECT_EQ(get("cloud_pushed"), "");
  EXPECT_EQ(get("cloud_last_sync"), "<absent>");
  EXPECT_EQ(cloud.status(),
            "Signed in as lifter@example.com - backups aren't active for this account (restore still works)");

  // The same local change is offered again next time (with everything else
  // since the unchanged push position, here the received bodyweight too).
  const std::string lift_uid = seen[0].json()["changes"][0]["uid"].get<std::string>();
  peer.clear_seen();
  expect_throws<CloudError>([&] { cloud.sync(); }, 402, "Backups aren't active for this account. Received 0 updates.");
  json again = peer.seen("/api/sync")[0].json();
  EXPECT_EQ(again["since"], 1);
  ASSERT_EQ(again["changes"].size(), 2u);
  EXPECT_EQ(again["changes"][0]["uid"], lift_uid);
  EXPECT_EQ(again["changes"][1]["uid"], "bw:3");
}

// A bad answer must not move either position, or the records it should have brought would be
// skipped from then on. The last two cases have the right outer shape but a record that can't be
// used, and the 2030 stamps make them newer than local data, so age can't be the reason they are
// left out.
TEST_F(CloudTest, MalformedSyncAnswersChangeNothing) {
  sign_in();
  struct Case {
    const char* body;
    const char* names;
  } cases[] = {
      {R"("ok")", "isn't a JSON object"},
      {R"({"changes": []})", "\"seq\""},
      {R"({"changes": [], "seq": "7"})", "\"seq\""},
      {R"({"seq": 7})", "\"changes\""},
      {R"({"changes": {}, "seq": 7})", "\"changes\""},
      {R"({"changes": [{"uid": "bw:x", "kind": "bodyweight", "updated": "2030-01-01T00:00:00.000000Z",
           "deleted": false, "data": {"week": 1, "date": "2025-01-01", "weight": 80}}], "seq": 7})",
       "couldn't be merged"},
      {R"({"changes": [{"uid": "u1", "kind": "lift", "updated": "2030-01-01T00:00:00.000000Z",
           "deleted": false, "data": {"exercise": "Squat"}}], "seq": 7})",
       "couldn't be merged"},
  };
  for (const auto& c : cases) {
    peer.script("/api/sync", 200, c.body);
    SCOPED_TRACE(c.body);
    expect_throws<CloudError>([&] { cloud.sync(); }, 0, c.names, TextIs::part);
    EXPECT_EQ(get("cloud_seq"), "0") << c.body;
    EXPECT_EQ(get("cloud_pushed"), "") << c.body;
    EXPECT_TRUE(cloud.logged_in());
  }
  EXPECT_TRUE(store.lifts().empty());
}

TEST_F(CloudTest, SyncWithoutAnswerKeepsEverything) {
  sign_in();
  store.add_lift(logged_set("Squat", ymd(2025, 1, 18), 300, 1));
  // A second client on the same store with a one-second limit, so the hanging request fails
  // quickly. Its effects are visible through `cloud` and the settings.
  Cloud impatient(store, quick_transport(std::chrono::milliseconds(1000)));
  peer.hang("/api/sync");
  expect_throws<CloudError>([&] { impatient.sync(); }, 0, "Can't reach the server (", TextIs::prefix);
  peer.hang("/api/sync", false);
  EXPECT_TRUE(cloud.logged_in());
  EXPECT_EQ(get("cloud_pushed"), "");
  EXPECT_EQ(get("cloud_seq"), "0");
}

// ---- exact request sequences with a recording transport ----

namespace {

// Stands in for the network: it notes each request and hands out prepared answers in order. The
// transport it returns points back to the recorder, so the recorder must outlive the Cloud using
// it; the tests declare it first for that reason.
struct Recorder {
  struct Call {
    std::string method, url;
    json body;
    std::optional<std::string> token;
  };
  std::vector<Call> calls;
  std::deque<CloudAnswer> answers;

  Transport transport() {
    return [this](const std::string& m, const std::string& u, const std::optional<CloudBody>& b,
                  const std::optional<std::string>& t) {
      // Recorded before the answer is chosen, so a request that then fails still counts in
      // `calls`. A request without a body is kept as JSON null.
      calls.push_back({m, u, b ? json::parse(b->dump()) : json(), t});
      // Running out of answers acts like a lost connection. Tests use it to cut a sync short, and
      // an unexpected extra request surfaces as an error.
      if (answers.empty()) throw CloudError("Can't reach the server (test). Check the address and your connection.", 0);
      CloudAnswer a = answers.front();
      answers.pop_front();
      return a;
    };
  }
};

// Builds a record in the form the sync exchange uses. Callers pass a 2030 stamp, later than the
// test clock, so the incoming value wins over a local one.
json setting_record(const char* key, const char* value, const char* stamp) {
  return {{"uid", std::string("setting:") + key},
          {"kind", "setting"},
          {"updated", stamp},
          {"deleted", false},
          {"data", {{"key", key}, {"value", value}}}};
}

// The parameter is the number of sets to store and the number of records expected in each request,
// in order.
class ChunkTest : public ClockedTest, public ::testing::WithParamInterface<std::pair<int, std::vector<int>>> {};

}  // namespace

TEST_P(ChunkTest, ChunksOf2000SameSinceOnlyLastAnswerMerged) {
  const auto& [count, sizes] = GetParam();
  Store store(dir / "data.db");
  std::vector<LogEntry> entries;
  for (int i = 1; i <= count; ++i) {
    LogEntry e = logged_set("Squat", ymd(2025, 1, 20), 100 + i, 1);
    // Gives each set its own number within the one workout.
    e.set_no = i;
    entries.push_back(e);
  }
  store.save_workout(1, 0, entries);
  // Written straight into the store instead of through login, which would reset the position 17.
  // The trailing slash checks that the request address doesn't get a double one.
  store.set("cloud_url", "https://cloud.example.com/");
  store.set("cloud_token", "tok");
  store.set("cloud_seq", "17");

  Recorder rec;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const bool last = i + 1 == sizes.size();
    // Every answer but the last names a value that must never be merged.
    json changes = json::array({setting_record("name", last ? "Last" : "Earlier", "2030-01-01T00:00:00.000000Z")});
    // The "sex" setting appears in no later answer, so merging an early chunk's answer would leave
    // a trace that the last answer couldn't overwrite.
    if (!last) changes.push_back(setting_record("sex", "Earlier", "2030-01-01T00:00:00.000000Z"));
    rec.answers.push_back({200, {{"changes", changes}, {"seq", 30 + static_cast<int>(i)}}});
  }
  Cloud cloud(store, rec.transport());
  SyncResult r = cloud.sync();

  ASSERT_EQ(rec.calls.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(rec.calls[i].method, "POST");
    EXPECT_EQ(rec.calls[i].url, "https://cloud.example.com/api/sync");
    EXPECT_EQ(rec.calls[i].token, std::optional<std::string>("tok"));
    EXPECT_EQ(rec.calls[i].body["since"], 17);
    EXPECT_EQ(rec.calls[i].body["edition"], "standard");
    EXPECT_EQ(static_cast<int>(rec.calls[i].body["changes"].size()), sizes[i]);
  }
  EXPECT_EQ(r.sent, count);
  EXPECT_EQ(r.received, 1);
  EXPECT_EQ(store.get("name", ""), "Last");
  EXPECT_EQ(store.get("sex", "<absent>"), "<absent>");
  // Answers are numbered from 30. With 2001 sets there are two, 30 and 31, and 31 is stored; with
  // one request it is 30.
  EXPECT_EQ(store.get("cloud_seq", ""), std::to_string(30 + sizes.size() - 1));
}

// The cases sit on the edges: nothing to send still makes one request, exactly 2000 records fit in
// one without an empty one after it, and 2001 spill a single record into a second.
INSTANTIATE_TEST_SUITE_P(Feeds, ChunkTest,
                         ::testing::Values(std::make_pair(0, std::vector<int>{0}),
                                           std::make_pair(2000, std::vector<int>{2000}),
                                           std::make_pair(2001, std::vector<int>{2000, 1})));

TEST_F(ClockedTest, Sync402OnALaterChunkAndDuringThePull) {
  Store store(dir / "data.db");
  std::vector<LogEntry> entries;
  for (int i = 1; i <= 2001; ++i) {
    LogEntry e = logged_set("Deadlift", ymd(2025, 1, 20), 200, 1);
    e.set_no = i;
    entries.push_back(e);
  }
  store.save_workout(2, 1, entries);
  store.set("cloud_url", "https://cloud.example.com");
  store.set("cloud_token", "tok");

  // 402 on the second chunk: one pull-only request follows; the pull's answer is merged.
  Recorder rec;
  // The first chunk is accepted, but its position 5 isn't what ends up stored: the pull still
  // starts from 0 and its answer sets 6.
  rec.answers.push_back({200, {{"changes", json::array()}, {"seq", 5}}});
  rec.answers.push_back({402, {{"detail", "Your plan has ended."}}});
  rec.answers.push_back(
      {200, {{"changes", json::array({setting_record("units", "kg", "2030-01-01T00:00:00.000000Z")})}, {"seq", 6}}});
  Cloud cloud(store, rec.transport());
  expect_throws<CloudError>([&] { cloud.sync(); }, 402, "Your plan has ended. Received 1 updates.");
  ASSERT_EQ(rec.calls.size(), 3u);
  EXPECT_EQ(rec.calls[2].body["changes"], json::array());
  EXPECT_EQ(rec.calls[2].body["since"], 0);
  EXPECT_EQ(store.get("units", ""), "kg");
  EXPECT_EQ(store.get("cloud_seq", ""), "6");
  // Although 2000 records were accepted, the push position isn't set, so all the sets are offered
  // again next time.
  EXPECT_EQ(store.get("cloud_pushed", "<absent>"), "<absent>");

  // 402 again on the pull: that error goes to the caller as it is; nothing stored.
  Recorder rec2;
  rec2.answers.push_back({402, {{"detail", "Your plan has ended."}}});
  rec2.answers.push_back({402, json::object()});
  Cloud cloud2(store, rec2.transport());
  expect_throws<CloudError>([&] { cloud2.sync(); }, 402, "Server error (402)");
  // The refusal of the first chunk stops the remaining one. The two calls are that chunk and the
  // pull, and the message comes from the pull's answer, which has no `detail`.
  EXPECT_EQ(rec2.calls.size(), 2u);
  EXPECT_EQ(store.get("cloud_seq", ""), "6");

  // Any other error of a chunk stops at once.
  Recorder rec3;
  rec3.answers.push_back({500, json::object()});
  Cloud cloud3(store, rec3.transport());
  EXPECT_THROW(cloud3.sync(), CloudError);
  // No pull follows a 500, in contrast to the 402 above.
  EXPECT_EQ(rec3.calls.size(), 1u);
  EXPECT_EQ(store.get("cloud_seq", ""), "6");
}

// A paging server: each chunk goes on from the position the previous answer
// reached, chunks before the last ask for no records, and pages are pulled
// while the server says there are more, each merged and its position stored.
TEST_F(ClockedTest, PagedAnswersChainChunksAndPullUntilNoMore) {
  Store store(dir / "data.db");
  std::vector<LogEntry> entries;
  for (int i = 1; i <= 2001; ++i) entries.push_back(logged_set("Squat", ymd(2025, 1, 20), 100, 1, {.set_no = i}));
  store.save_workout(1, 0, entries);
  store.set("cloud_url", "https://cloud.example.com");
  store.set("cloud_token", "tok");
  store.set("cloud_seq", "17");
  const char* later = "2030-01-01T00:00:00.000000Z";
  // Adds the `more` flag, which tells the client whether to ask for another page.
  auto page_of = [](json changes, int seq, bool more) {
    return CloudAnswer{200, {{"changes", std::move(changes)}, {"seq", seq}, {"more", more}}};
  };

  Recorder rec;
  rec.answers.push_back(page_of(json::array(), 17, true));  // another device's records wait above 17
  rec.answers.push_back(page_of(json::array({setting_record("name", "A", later)}), 2030, true));
  rec.answers.push_back(page_of(json::array({setting_record("sex", "B", later)}), 2040, true));
  Cloud cloud(store, rec.transport());
  // Cut off before the last page: what was merged stays, with its position.
  EXPECT_THROW(cloud.sync(), CloudError);
  struct Sent {
    long long since, page;
    std::size_t records;
  };
  // The first chunk asks for no records, so its answer leaves the position at 17 even though more
  // is waiting. The second chunk reaches 2030 and the first pull 2040; the fourth request finds
  // the answers used up and fails.
  const Sent expected[] = {{17, 0, 2000}, {17, SYNC_PAGE, 1}, {2030, SYNC_PAGE, 0}, {2040, SYNC_PAGE, 0}};
  ASSERT_EQ(rec.calls.size(), std::size(expected));
  for (std::size_t i = 0; i < rec.calls.size(); ++i) {
    EXPECT_EQ(rec.calls[i].body["since"], expected[i].since) << i;
    EXPECT_EQ(rec.calls[i].body["page"], expected[i].page) << i;
    EXPECT_EQ(rec.calls[i].body["changes"].size(), expected[i].records) << i;
  }
  EXPECT_EQ(store.get("name", ""), "A");
  EXPECT_EQ(store.get("sex", ""), "B");
  EXPECT_EQ(store.get("cloud_seq", ""), "2040");
  EXPECT_EQ(store.get("cloud_pushed", "<absent>"), "<absent>") << "the push is offered again";

  // Resumed: from 2040 on; the pushed records come again and change nothing there.
  Recorder again;
  // The push position was never stored, so the sets go out again in two chunks. Both start from
  // 2040 because the first answer doesn't move the position.
  again.answers.push_back(page_of(json::array(), 2040, false));
  again.answers.push_back(page_of(json::array({setting_record("age", "30", later)}), 2050, false));
  Cloud resumed(store, again.transport());
  SyncResult r = resumed.sync();
  ASSERT_EQ(again.calls.size(), 2u);
  EXPECT_EQ(again.calls[0].body["since"], 2040);
  EXPECT_EQ(again.calls[1].body["since"], 2040);
  EXPECT_EQ(r.received, 1);
  EXPECT_EQ(store.get("cloud_seq", ""), "2050");
  EXPECT_NE(store.get("cloud_pushed", ""), "");

  // A server that says "more" without moving on is an error, not an endless loop.
  store.set("cloud_seq", "5");
  Recorder stuck;
  stuck.answers.push_back(page_of(json::array(), 9, true));
  // Spare answers, so that a client that kept asking would be served and show up as extra calls
  // instead of stopping on a connection error. Moving from 5 to 9 is progress; a second 9 with
  // `more` set isn't, so the sync ends after two requests.
  for (int i = 0; i < 3; ++i) stuck.answers.push_back(page_of(json::array(), 9, true));
  Cloud looping(store, stuck.transport());
  expect_throws<CloudError>([&] { looping.sync(); }, std::nullopt, "\"seq\"", TextIs::part);
  EXPECT_EQ(stuck.calls.size(), 2u);

  // An account that is full (507) stops the push like 402: the pull still
  // runs, and the server's words reach the lifter.
  store.set("cloud_seq", "5");
  // Moves the clock past the stored push position, so the sets saved next have later stamps and
  // there is something to upload.
  tick();
  store.save_workout(2, 0, entries);
  Recorder full;
  full.answers.push_back({507, {{"detail", "This account is full."}}});
  full.answers.push_back(page_of(json::array({setting_record("height", "180", later)}), 12, false));
  Cloud refused(store, full.transport());
  expect_throws<CloudError>([&] { refused.sync(); }, 507, "This account is full. Received 1 updates.");
  // The 2001 new sets would need two chunks, but the refusal of the first ends the push. The
  // second call is already the pull, and its position 12 is stored despite the error.
  ASSERT_EQ(full.calls.size(), 2u);
  EXPECT_EQ(full.calls[1].body["changes"], json::array());
  EXPECT_EQ(store.get("cloud_seq", ""), "12");
}
