// Servers that misbehave: answers that never end, redirects, texts that carry
// terminal escape sequences, a release answer that is no release.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "peer/fixture.h"
#include "support/expect_throws.h"
#include "vantorq/net/server_text.h"
#include "vantorq/net/updates.h"

using namespace vantorq;
using namespace vantorq::testing;
using nlohmann::json;
namespace up = vantorq::updates;
using std::chrono::milliseconds;

namespace {

// Answers every request with a header that promises a large body, then one
// byte every 100 ms: never silent long enough for a per-wait time-out.
class DripServer {
 public:
  // The address is zeroed, so the port is 0 and the system picks a free one; getsockname then
  // reads back which. The thread starts last because serve() uses the listening socket straight
  // away.
  DripServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("drip server: cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends both loops in serve(), the join waits until the thread has
  // left them, and only then is the socket it polls closed.
  ~DripServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Handles one connection at a time. The 50 ms poll lets the loop notice stop_ while nobody
  // connects. A drip ends when stop_ is set or when the client hangs up: MSG_NOSIGNAL makes that
  // send return an error where SIGPIPE would end the whole test process.
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char buf[8192];
      (void)::recv(c, buf, sizeof buf, 0);
      // At one byte per 100 ms, the promised 100000 bytes would take 10000 seconds, so no client
      // gets to the end of the body.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n";
      (void)::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      while (!stop_ && ::send(c, " ", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(milliseconds(100));
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it in one thread while serve() reads it in another.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A store and a cloud client pointed at a scriptable peer. The members are built in the order they
// are declared, so store exists before cloud is given it.
class HostileTest : public ClockedTest {
 protected:
  HostileTest() : store(dir / "data.db"), cloud(store, quick_transport()) { store.set("cloud_url", peer.base()); }

  // Returns the function that check_for_update calls to get a release, aimed at the test's own
  // peer. It captures api by value because callers pass the temporary from peer.base(), which is
  // gone by the time the function runs.
  up::Fetch fetch(const std::string& api) {
    return [api](const std::string& repo) {
      up::FetchOptions o;
      o.api = api;
      o.timeout = milliseconds(1500);
      return up::fetch_latest(repo, o);
    };
  }

  Peer peer;
  Store store;
  Cloud cloud;
};

// The path at which the peer sees a release request for this repository, needed to script a raw
// answer such as a redirect.
const char* RELEASE_PATH = "/repos/quillfen/vantorq/releases/latest";

}  // namespace

// The per-wait time-out stays at its real length here: only the deadline can
// end these requests within the test's second.
TEST(Deadline, EndsARequestToASilentOrDrippingServer) {
  Peer silent;
  silent.hang("/api/sync");
  DripServer drip;
  http::Options o;
  // Far above the 5 second limit checked below, so a request that ends in time cannot have been
  // ended by this value.
  o.timeout = std::chrono::seconds(20);
  o.deadline = milliseconds(1000);
  const Transport transport = make_http_transport(o);
  for (const std::string& base : {silent.base(), drip.base()}) {
    const auto t0 = std::chrono::steady_clock::now();
    SCOPED_TRACE(base);
    if (auto e = expect_throws<CloudError>([&] {
          transport("POST", base + "/api/sync", CloudBody{{"since", 0}, {"changes", CloudBody::array()}}, "token");
        })) {
      EXPECT_TRUE(reach_error(*e)) << e->what();
    }
    // Leaves room for a slow machine above the 1 second deadline, yet stays well under the 20
    // second wait.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << base;
  }
  silent.hang("/api/sync", false);

  // The release request has its own deadline.
  up::FetchOptions f;
  f.api = drip.base();
  f.timeout = std::chrono::seconds(15);
  f.deadline = milliseconds(1000);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(up::fetch_latest("quillfen/vantorq", f), std::exception);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST_F(HostileTest, RedirectsAreFailuresAndNeverFollowed) {
  // Because this peer would accept the redirected requests, its empty request list at the end
  // proves that none was followed.
  Peer elsewhere;  // would sign anyone in and answer every reset
  elsewhere.add_account("lifter@example.com", "password1");
  const std::string reset = "/api/password-reset";
  const std::string msg = "The server answered with a redirect (%). Check the server address.";
  // Fills the status into a copy of the template: 302 gives "... a redirect (302). Check ...".
  auto message = [&](int status) { return std::string(msg).replace(msg.find('%'), 1, std::to_string(status)); };

  peer.script(reset, 302, "", "file:///etc/passwd");
  expect_throws<CloudError>([&] { cloud.reset_password(peer.base(), "lifter@example.com"); }, 302, message(302));
  peer.script(reset, 308, R"({"message": "moved"})", elsewhere.base() + reset);
  expect_throws<CloudError>([&] { cloud.reset_password(peer.base(), "lifter@example.com"); }, 308, message(308));
  // A 307 asks the client to repeat the same method and body, so following it would hand the
  // password to the other server.
  peer.script("/api/login", 307, "", elsewhere.base() + "/api/login");
  expect_throws<CloudError>([&] { cloud.login(peer.base(), "lifter@example.com", "password1"); }, 307, message(307));
  EXPECT_FALSE(cloud.logged_in());

  peer.add_account("lifter@example.com", "password1");
  cloud.login(peer.base(), "lifter@example.com", "password1");
  peer.script("/api/sync", 301, "", peer.base() + "/api/sync");  // a loop
  expect_throws<CloudError>([&] { cloud.sync(); }, 301, message(301));
  // The "<absent>" fallback tells a missing setting from an empty one: the key is there, but the
  // failed sync recorded nothing in it.
  EXPECT_EQ(store.get("cloud_pushed", "<absent>"), "");
  // One request only: the redirect that points back at the same address was not tried again.
  EXPECT_EQ(peer.seen("/api/sync").size(), 1u);
  EXPECT_TRUE(elsewhere.seen().empty());

  // The release check: a redirect is a failed check, nothing stored.
  elsewhere.set_release("quillfen/vantorq", 200, R"({"tag_name": "v9.0.0"})");
  peer.script(RELEASE_PATH, 301, "", elsewhere.base() + RELEASE_PATH);
  // A failed check gives nullopt, just as "nothing newer" does, so the stored settings have to
  // tell the two apart.
  EXPECT_EQ(up::check_for_update(store, "linux", true, fetch(peer.base())), std::nullopt);
  EXPECT_EQ(store.get("update_checked", "<absent>"), "<absent>");
  EXPECT_TRUE(elsewhere.seen().empty());
}

TEST(ServerText, ControlCharactersAndEscapeSequencesGo) {
  // Literals are split after some escapes because \x takes every hex digit that follows: "\x7fe"
  // would be one escape, not DEL and then "e". The bytes c2 9b are U+009B in UTF-8, a control
  // sequence start that goes together with its parameters. A lone 9b is merely invalid UTF-8, so
  // that byte goes and the "2J" after it stays. A title sequence with no end swallows the rest of
  // the text.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text, Müller – ✓ 日本", "plain text, Müller – ✓ 日本"},
      {"a\tb\nc\rd\x01\x7f"
       "e",
       "abcde"},
      {"\x1b[2J\x1b[1;1Hcleared", "cleared"},
      {"\x1b[38;5;196mred\x1b[0m", "red"},
      {"\x1b]0;new title\x07text", "text"},
      {"\x1b]8;;https://evil.example\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"\x1bP+q\x1b\\after", "after"},
      {"\x1b"
       "7saved\x1b"
       "8",
       "saved"},
      {"\x1b(Bascii", "ascii"},
      {"\xc2\x9b"
       "31mC1 CSI",
       "C1 CSI"},
      {"\xc2\x9d"
       "0;t\xc2\x9c"
       "C1 OSC",
       "C1 OSC"},
      {"\xc2\x85next line", "next line"},
      {"bad \xff\xfe bytes \x9b"
       "2J",
       "bad  bytes 2J"},
      {"unterminated \x1b]0;title", "unterminated "},
      {"trailing \x1b", "trailing "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_server_text(c.in), c.out) << json(c.out).dump();

  json nested = json::parse(R"({"a\u001b[1m": ["x\u0007", {"b": "\u009b2Jy"}], "n": 1})");
  clean_server_json(nested);
  EXPECT_EQ(nested, json::parse(R"({"a": ["x", {"b": "y"}], "n": 1})"));
}

TEST_F(HostileTest, ServerTextsAreCleanedBeforeTheyAreShownOrStored) {
  // Two sequences go, the title between "Wrong" and " password" and the screen clearing before the
  // full stop, which leaves "Wrong password."
  peer.script("/api/login", 400, R"({"detail": "Wrong\u001b]0;owned\u0007 password\u001b[2J."})");
  expect_throws<CloudError>([&] { cloud.login(peer.base(), "lifter@example.com", "x"); }, 400, "Wrong password.");

  peer.script("/api/password-reset", 200, R"({"message": "Check\u009b2J your mail.\u001b[H"})");
  EXPECT_EQ(cloud.reset_password(peer.base(), "lifter@example.com"), "Check your mail.");

  peer.script("/api/login", 200, R"({"token": "tk-1\r\nX-Injected: 1", "email": "lifter\u001b[8m@example.com"})");
  cloud.login(peer.base(), "lifter@example.com", "password1");
  EXPECT_EQ(store.get("cloud_email", ""), "lifter@example.com");
  // The line break inside the token is removed, so what followed it joins the same line and cannot
  // start a new one.
  EXPECT_EQ(store.get("cloud_token", ""), "tk-1X-Injected: 1");
  EXPECT_EQ(cloud.status(), "Signed in as lifter@example.com");

  // A received record: its texts are stored clean.
  json record;
  {
    // A second store makes a record of the right shape, which is then altered, so the test need
    // not spell out the record format.
    Store other(dir / "other.db");
    other.add_lift(logged_set("Squat", ymd(2025, 1, 18), 315, 5));
    record = json::parse(other.changes(std::nullopt).at(0).dump());
  }
  record["updated"] = "2025-01-20T09:00:00.000000Z";
  record["data"]["exercise"] = "Squat\u001b[2J";
  record["data"]["note"] = "\u001b]0;title\u0007heavy";
  peer.script("/api/sync", 200, json{{"changes", json::array({record})}, {"seq", 1}}.dump());
  EXPECT_EQ(cloud.sync().received, 1);
  const auto lifts = store.lifts();
  ASSERT_EQ(lifts.size(), 1u);
  EXPECT_EQ(lifts[0].exercise, "Squat");
  EXPECT_EQ(lifts[0].note, "heavy");

  // A release tag and page.
  peer.set_release("quillfen/vantorq", 200,
                   R"({"tag_name": "v9.0.0\u001b]0;x\u0007", "html_url": "https://example.com/r\u001b[2J"})");
  const auto update = up::check_for_update(store, "linux", true, fetch(peer.base()));
  ASSERT_TRUE(update);
  // The release lists no assets, so the page address stands in for the download address as well.
  EXPECT_EQ(*update, (Update{"9.0.0", "https://example.com/r", "https://example.com/r"}));
  EXPECT_EQ(store.get("update_version", ""), "9.0.0");
}

TEST_F(HostileTest, ReleaseAnswerWithoutATagIsAFailedCheck) {
  for (const char* body : {"{}", "[]", R"({"tag_name": 240})", R"({"tag_name": ""})", R"({"tag_name": "\u001b[2J"})",
                           R"({"tag_name": null, "html_url": "https://example.com"})", R"("v9.0.0")"}) {
    peer.set_release("quillfen/vantorq", 200, body);
    EXPECT_EQ(up::check_for_update(store, "linux", true, fetch(peer.base())), std::nullopt) << body;
    EXPECT_EQ(store.get("update_checked", "<absent>"), "<absent>") << body;
  }
  // A release that is not newer is a completed check.
  peer.set_release("quillfen/vantorq", 200, R"({"tag_name": "v2.3.1"})");
  EXPECT_EQ(up::check_for_update(store, "linux", true, fetch(peer.base())), std::nullopt);
  EXPECT_EQ(store.get("update_checked", "<absent>"), "1737360902.000000");
  // Stored as empty, not left absent: the check was completed and had nothing to offer.
  EXPECT_EQ(store.get("update_version", "<absent>"), "");
}
