// Release update check: version order, judging a release, fetching it from a
// local release endpoint, and the 20-hour cache in the store.

#include <gtest/gtest.h>

#include <limits>

#include "peer/fixture.h"
#include "support/hand_edit.h"
#include "vantorq/net/updates.h"

using namespace vantorq;
using namespace vantorq::testing;
using nlohmann::json;
namespace up = vantorq::updates;

// Blanks around the text and leading v or V letters go, dots split it, and each part keeps only
// its digits. So "1rc2" reads as 12, and a part without digits, as in "2..1" or "abc", counts as 0
// instead of failing. A number too large for 64 bits stops at the greatest value rather than
// wrapping round to a small one.
TEST(Versions, Parse) {
  struct Case {
    const char* text;
    std::vector<std::uint64_t> parts;
  } cases[] = {
      {"2.3.1", {2, 3, 1}},
      {" v2.4 ", {2, 4}},
      {"V2.4.0-beta", {2, 4, 0}},
      {"vV3", {3}},
      {"1rc2", {12}},
      {"", {0}},
      {"2..1", {2, 0, 1}},
      {"abc", {0}},
      {"2.x.7", {2, 0, 7}},
      {"10.0", {10, 0}},
      {"99999999999999999999999.1", {std::numeric_limits<std::uint64_t>::max(), 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(up::parse(c.text), c.parts) << c.text;
}

// Parts are compared as numbers from the left, so 2.10 beats 2.9 because 10 > 9. When one version
// runs out of parts, the longer one is newer: 2.4.0 beats 2.4. Equal versions are not newer in
// either direction.
TEST(Versions, Order) {
  struct Case {
    const char* a;
    const char* b;
    bool a_newer;
  } cases[] = {
      {"2.4", "2.3.1", true},     {"2.3.1", "2.4", false}, {"2.4.0", "2.4", true}, {"2.4", "2.4.0", false},
      {"2.10", "2.9", true},      {"v2.4", "2.4", false},  {"2.4", "v2.4", false}, {"2.4.0-beta", "2.4.0", false},
      {"2.3.1.1", "2.3.1", true}, {"3", "2.99.99", true},
  };
  for (const auto& c : cases) EXPECT_EQ(up::is_newer(c.a, c.b), c.a_newer) << c.a << " vs " << c.b;
}

// Edition keys are matched with their letter case, and a key without a repository of its own, even
// the empty one, gets the standard repository. The first check holds only for a Linux build.
TEST(Platform, RepositoriesAndThisSystem) {
  EXPECT_EQ(up::desktop_platform(), "linux");
  EXPECT_EQ(up::repo_for("standard"), "quillfen/vantorq");
  EXPECT_EQ(up::repo_for("supertotal"), "quillfen/vantorqsupertotal");
  EXPECT_EQ(up::repo_for("Supertotal"), "quillfen/vantorq");
  EXPECT_EQ(up::repo_for(""), "quillfen/vantorq");
}

namespace {

// The page address carries the tag exactly as given, so PAGE_240 fits only releases tagged
// "v2.4.0". With the default empty asset list, the update's address becomes that page.
json release(const char* tag, json assets = json::array(), bool draft = false, bool pre = false) {
  return {{"tag_name", tag},
          {"draft", draft},
          {"prerelease", pre},
          {"html_url", std::string("https://github.com/quillfen/vantorq/releases/tag/") + tag},
          {"assets", assets}};
}

json asset(const std::string& name) {
  return {{"name", name}, {"browser_download_url", "https://dl.example.com/" + name}};
}

const char* PAGE_240 = "https://github.com/quillfen/vantorq/releases/tag/v2.4.0";

}  // namespace

TEST(Judging, NewerOrNotAgainstTheRunningVersion) {
  struct Case {
    json rel;
    std::optional<std::string> version;
  } cases[] = {
      {release("v2.4.0"), "2.4.0"},
      {release("2.3.1"), std::nullopt},
      {release("v2.3"), std::nullopt},
      {release("2.3.1.1"), "2.3.1.1"},
      {release("VV2.5"), "2.5"},
      {release("v2.4.0", json::array(), true, false), std::nullopt},
      {release("v2.4.0", json::array(), false, true), std::nullopt},
      {release(""), std::nullopt},
      {json{{"html_url", "https://x.example"}}, std::nullopt},
      {json{{"tag_name", nullptr}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto u = up::newer_release(c.rel, "linux");
    EXPECT_EQ(u.has_value(), c.version.has_value()) << c.rel.dump();
    if (u && c.version) {
      EXPECT_EQ(u->version, *c.version);
    }
  }
  // Against another current version.
  EXPECT_FALSE(up::newer_release(release("v2.4.0"), "linux", "2.4.0"));
  EXPECT_TRUE(up::newer_release(release("v2.4.0"), "linux", "2.3.9"));
}

// A platform with a matching asset gets that asset's address; one that fits none, such as beos,
// gets the release page. The page field holds the release page in both cases.
TEST(Judging, DownloadAddressPerPlatform) {
  const json assets = json::array({asset("Vantorq-2.4.0-Windows.exe"), asset("Vantorq-2.4.0-Linux.tar.gz"),
                                   asset("Vantorq-2.4.0-Linux.tar.gz.sig2"), asset("Vantorq-2.4.0-macOS.zip"),
                                   asset("Vantorq-2.4.0-Android.apk")});
  struct Case {
    const char* platform;
    std::string url;
  } cases[] = {
      {"linux", "https://dl.example.com/Vantorq-2.4.0-Linux.tar.gz"},
      {"windows", "https://dl.example.com/Vantorq-2.4.0-Windows.exe"},
      {"macos", "https://dl.example.com/Vantorq-2.4.0-macOS.zip"},
      {"android", "https://dl.example.com/Vantorq-2.4.0-Android.apk"},
      {"beos", PAGE_240},
  };
  for (const auto& c : cases) {
    auto u = up::newer_release(release("v2.4.0", assets), c.platform);
    ASSERT_TRUE(u) << c.platform;
    EXPECT_EQ(*u, (Update{"2.4.0", c.url, PAGE_240})) << c.platform;
  }
  // Letter case counts: linux.tar.gz is not Linux.tar.gz.
  auto lower = up::newer_release(release("v2.4.0", json::array({asset("vantorq-2.4.0-linux.tar.gz")})), "linux");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->url, PAGE_240);
  // The first matching asset wins.
  auto first =
      up::newer_release(release("v2.4.0", json::array({asset("a-Linux.tar.gz"), asset("b-Linux.tar.gz")})), "linux");
  EXPECT_EQ(first->url, "https://dl.example.com/a-Linux.tar.gz");
}

// A refused address does not hide the update itself: the download falls back from asset to page,
// and from page to an empty text. The second half reuses the same release, so by then both
// addresses are refused.
TEST(Judging, AddressesThatAreNotWebAddressesAreNeverHandedOn) {
  json rel = release("v2.4.0", json::array({{{"name", "x-Linux.tar.gz"}, {"browser_download_url", "file:///bin/sh"}}}));
  auto u = up::newer_release(rel, "linux");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->url, PAGE_240);  // falls back to the page
  rel["html_url"] = "javascript:alert(1)";
  u = up::newer_release(rel, "linux");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->url, "");
  EXPECT_EQ(u->page, "");
}

// A wrong type is an error, unlike a missing or null tag, which reads as no update.
// check_for_update turns such errors into "no update".
TEST(Judging, MalformedReleasesFail) {
  EXPECT_ANY_THROW(up::newer_release(json::array(), "linux"));
  EXPECT_ANY_THROW(up::newer_release(json{{"tag_name", 240}}, "linux"));
}

namespace {

class ReleaseTest : public ClockedTest {
 protected:
  ReleaseTest() : store(dir / "data.db") {}

  // The returned function holds a pointer to this fixture, so it must not outlive the test. It
  // counts before it sends, so requests that fail are counted too.
  up::Fetch fetch() {
    return [this](const std::string& repo) {
      ++asked;
      up::FetchOptions o;
      o.api = peer.base();
      o.timeout = std::chrono::milliseconds(1500);
      return up::fetch_latest(repo, o);
    };
  }
  void publish(const json& rel) { peer.set_release("quillfen/vantorq", 200, rel.dump()); }
  // The default text tells a key that was never written from one stored as empty, which is how a
  // check without an update leaves update_version.
  std::string get(const char* key) { return store.get(key, "<absent>"); }

  Peer peer;
  Store store;
  int asked = 0;
};

}  // namespace

TEST_F(ReleaseTest, FetchSendsHeadersAndPassesFailuresOn) {
  publish(release("v2.4.0"));
  json rel = fetch()("quillfen/vantorq");
  EXPECT_EQ(rel["tag_name"], "v2.4.0");
  auto seen = peer.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/repos/quillfen/vantorq/releases/latest");
  EXPECT_EQ(seen[0].accept, "application/vnd.github+json");
  EXPECT_EQ(seen[0].user_agent, "Vantorq/2.3.1");

  // Each kind of failure throws: a status of 403 even with a JSON body, a 200 whose body is not
  // JSON, and an address where nothing answers.
  peer.set_release("quillfen/vantorq", 403, R"({"message": "rate limited"})");
  EXPECT_ANY_THROW(fetch()("quillfen/vantorq"));
  peer.set_release("quillfen/vantorq", 200, "<html>");
  EXPECT_ANY_THROW(fetch()("quillfen/vantorq"));
  up::FetchOptions gone;
  gone.api = closed_address();
  EXPECT_ANY_THROW(up::fetch_latest("quillfen/vantorq", gone));
}

TEST_F(ReleaseTest, CheckCachesFor72000Seconds) {
  publish(release("v2.4.0", json::array({asset("Vantorq-2.4.0-Linux.tar.gz")})));
  const Update expected{"2.4.0", "https://dl.example.com/Vantorq-2.4.0-Linux.tar.gz", PAGE_240};

  EXPECT_EQ(up::check_for_update(store, "linux", false, fetch()), expected);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(peer.seen()[0].path, "/repos/quillfen/vantorq/releases/latest");  // the standard edition's repository
  EXPECT_EQ(get("update_checked"), "1737360902.000000");
  EXPECT_EQ(get("update_version"), "2.4.0");
  EXPECT_EQ(get("update_url"), expected.url);
  EXPECT_EQ(get("update_page"), PAGE_240);

  // Within 20 hours: from the cache, no request, even when the service changed.
  publish(release("v2.5.0"));
  // The age is now 71999 seconds, one short of the limit, so the stored 2.4.0 comes back although
  // 2.5.0 is already published.
  tick(std::chrono::seconds(71999));
  EXPECT_EQ(up::check_for_update(store, "linux", false, fetch()), expected);
  EXPECT_EQ(asked, 1);

  // 72000 seconds after the last completed check: asks again.
  tick(std::chrono::seconds(1));
  auto u = up::check_for_update(store, "linux", false, fetch());
  ASSERT_TRUE(u);
  EXPECT_EQ(u->version, "2.5.0");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(get("update_checked"), "1737432902.000000");

  // Forced: asks even one second later; nothing newer clears the cached update.
  publish(release("v2.3.1"));
  tick(std::chrono::seconds(1));
  // 2.3.1 equals the running version, so the answer is none. The check still completed, so the
  // stamp moves and the three cached fields become empty.
  EXPECT_FALSE(up::check_for_update(store, "linux", true, fetch()));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(get("update_checked"), "1737432903.000000");
  EXPECT_EQ(get("update_version"), "");
  EXPECT_EQ(get("update_url"), "");
  EXPECT_EQ(get("update_page"), "");
}

TEST_F(ReleaseTest, FailedChecksReadAsNoUpdateAndStoreNothing) {
  publish(release("v2.4.0"));
  ASSERT_TRUE(up::check_for_update(store, "linux", false, fetch()));
  const std::string checked = get("update_checked");

  struct Case {
    int status;
    const char* body;
  } cases[] = {
      {500, "{}"},
      {404, R"({"message": "Not Found"})"},
      {200, "not json"},
      {200, "[1, 2]"},              // not a release object
      {200, R"({"tag_name": 3})"},  // malformed tag
  };
  for (const auto& c : cases) {
    // The clock moves before each failure, so a stamp written by mistake would differ from the
    // saved one. The check is forced because the cache is still fresh and would answer without
    // asking.
    tick(std::chrono::seconds(1));
    peer.set_release("quillfen/vantorq", c.status, c.body);
    EXPECT_FALSE(up::check_for_update(store, "linux", true, fetch())) << c.body;
    EXPECT_EQ(get("update_checked"), checked) << c.body;
    EXPECT_EQ(get("update_version"), "2.4.0") << c.body;
  }
  // The fetch operation throwing anything at all is a failure too.
  EXPECT_FALSE(up::check_for_update(store, "linux", true, [](const std::string&) -> json { throw 42; }));
  EXPECT_EQ(get("update_checked"), checked);

  // An unreadable update_checked counts as 0: the next check asks.
  hand_edit_setting(store, "update_checked", "yesterday");  // a hand edit: the store refuses such text
  const int before = asked;
  up::check_for_update(store, "linux", false, fetch());
  EXPECT_EQ(asked, before + 1);
}

TEST_F(ReleaseTest, CachedVersionIsComparedWithTheRunningOneAgain) {
  // This is about 902 seconds before the fixture's clock, so the cache is fresh and no request is
  // made. The fraction must be accepted.
  store.set("update_checked", "1737360000.5");
  store.set("update_url", "https://dl.example.com/x");
  store.set("update_page", "https://x.example/page");
  for (const char* cached : {"2.3.1", "v2.3", ""}) {
    // A cached version no newer than the running 2.3.1 gives no update, as after the user has
    // installed it; 2.3.2 below does.
    store.set("update_version", cached);
    EXPECT_FALSE(up::check_for_update(store, "linux", false, fetch())) << cached;
  }
  store.set("update_version", "2.3.2");
  EXPECT_EQ(up::check_for_update(store, "linux", false, fetch()),
            (Update{"2.3.2", "https://dl.example.com/x", "https://x.example/page"}));
  EXPECT_EQ(asked, 0);
}

TEST_F(ReleaseTest, DismissRemembersOnlyTheLastVersion) {
  // The two updates differ in version alone. Dismissing 2.4.1 overwrites the remembered 2.4.0, so
  // 2.4.0 no longer reads as dismissed.
  const Update u240{"2.4.0", "", ""}, u241{"2.4.1", "", ""};
  EXPECT_FALSE(up::dismissed(store, u240));
  up::dismiss(store, u240);
  EXPECT_TRUE(up::dismissed(store, u240));
  EXPECT_FALSE(up::dismissed(store, u241));
  up::dismiss(store, u241);
  EXPECT_FALSE(up::dismissed(store, u240));
  EXPECT_TRUE(up::dismissed(store, u241));
}
