// vantorq-server's front against peers that are idle, slow, many or
// malformed, as anyone on the internet may be: raw sockets from several
// loopback addresses against a real server process.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "peer/cert.h"
#include "server/raw_peer.h"
#include "server/records.h"
#include "server/secrets.h"
#include "server/server_process.h"

using namespace vantorq::testing;
using nlohmann::json;

namespace {

const char* const SITE_CSS = "GET /static/site.css HTTP/1.1\r\nHost: x\r\n\r\n";

// The front's idle and request deadlines, per-address and overall caps.
TEST(ServerFront, DeadlinesCloseIdleTricklingAndQuietKeepAlivePeers) {
  TempDir dir;
  ServerProcess server((dir / "server.db").string(), {"--idle-timeout", "1", "--request-timeout", "2"});
  RawPeer idle(server.port()), trickling(server.port()), kept(server.port());
  ASSERT_TRUE(kept.send(SITE_CSS));
  ASSERT_EQ(kept.status_line(), "HTTP/1.1 200 OK");
  // A header sent one byte at a time never finishes; each byte must not buy more time.
  ASSERT_TRUE(trickling.send("POST /api/login HTTP/1.1\r\nHost: x\r\nX-Pad: "));
  EXPECT_TRUE(trickling.closed_within(15, "a")) << "a trickled request must end at its deadline";
  EXPECT_TRUE(idle.closed_within(15)) << "a connection that never sends a request";
  EXPECT_TRUE(kept.closed_within(15)) << "a kept-alive connection that sends no next request";
}

TEST(ServerFront, IdleTricklingAndUnhandshakenPeersDontKeepOthersWaiting) {
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "HTTPS" : "HTTP");
    TempDir dir;
    std::vector<std::string> extra{"--idle-timeout", "60", "--request-timeout", "60"};
    CertFiles cert;
    if (tls) {
      cert = make_self_signed_cert(dir.path());
      extra.insert(extra.end(), {"--cert", cert.cert.string(), "--key", cert.key.string()});
    }
    ServerProcess server((dir / "server.db").string(), extra);
    // 120 peers from four addresses: silent ones (over HTTPS: never starting the
    // handshake) and ones sending a header a byte at a time, far more than the
    // workers that answer requests.
    std::vector<std::unique_ptr<RawPeer>> silent, trickling;
    const char* const froms[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int i = 0; i < 80; ++i) silent.push_back(std::make_unique<RawPeer>(server.port(), froms[i % 2]));
    for (int i = 0; i < 40; ++i) trickling.push_back(std::make_unique<RawPeer>(server.port(), froms[2 + i % 2]));
    // Over HTTPS: the head of a TLS record of 16 KiB, whose bytes then trickle in.
    const std::string start =
        tls ? std::string("\x16\x03\x01\x3f\xff", 5) : "POST /api/login HTTP/1.1\r\nHost: x\r\nX-Pad: ";
    for (auto& t : trickling) ASSERT_TRUE(t->send(start));
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      while (!done) {
        for (auto& t : trickling) t->send("a");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });

    Http http(server.base(), tls ? cert.cert.string() : "");
    Reply r = http.post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}});
    EXPECT_EQ(r.status, 200) << r.text;
    const std::string token = r.body.value("token", "");
    EXPECT_EQ(http.post("/api/sync", sync_body(json::array({lift_record(1, stamp(1))})), token).status, 200);
    done = true;
    trickle.join();
    // Served while every one of them was still held open.
    int closed = 0;
    for (auto& p : silent) closed += p->closed();
    for (auto& p : trickling) closed += p->closed();
    EXPECT_EQ(closed, 0);
  }
}

TEST(ServerFront, ConnectionsAreCappedPerAddressAndInAll) {
  TempDir dir;
  ServerProcess server((dir / "server.db").string(), {"--max-per-address", "3", "--max-connections", "5"});
  auto served = [](RawPeer& p) { return p.send(SITE_CSS) && p.status_line() == "HTTP/1.1 200 OK"; };
  std::vector<std::unique_ptr<RawPeer>> a;
  for (int i = 0; i < 3; ++i) {
    a.push_back(std::make_unique<RawPeer>(server.port(), "127.0.0.2"));
    EXPECT_TRUE(served(*a.back())) << i;
  }
  RawPeer fourth(server.port(), "127.0.0.2");
  EXPECT_TRUE(fourth.closed_within(10)) << "a fourth connection from one address";

  RawPeer b1(server.port(), "127.0.0.3"), b2(server.port(), "127.0.0.3");
  EXPECT_TRUE(served(b1));
  EXPECT_TRUE(served(b2));
  RawPeer c(server.port(), "127.0.0.4");
  EXPECT_TRUE(c.closed_within(10)) << "a sixth connection in all";

  // A place given back is taken again.
  a.pop_back();
  bool again = false;
  for (int attempt = 0; attempt < 50 && !again; ++attempt) {
    RawPeer d(server.port(), "127.0.0.4");
    again = served(d);
    if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(again);
  EXPECT_NE(server.errors().find("refused"), std::string::npos) << server.errors();
}

TEST(ServerFront, LengthAndFramingAreCheckedBeforeTheBody) {
  TempDir dir;
  ServerProcess server((dir / "server.db").string());
  const std::string login = "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  const std::string credentials = json{{"email", "x@example.com"}, {"password", "12345678"}}.dump();
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", credentials.size() - 10);
  // Two chunks: the credentials cut before their last ten bytes.
  const std::string chunked_login = size + credentials.substr(0, credentials.size() - 10) + "\r\na\r\n" +
                                    credentials.substr(credentials.size() - 10) + "\r\n0\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    const char* status;
  } cases[] = {
      {"two equal lengths", login + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.1 400 Bad Request"},
      {"two lengths", login + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{} ", "HTTP/1.1 400 Bad Request"},
      {"a list of lengths", login + "Content-Length: 2, 2\r\n\r\n{}", "HTTP/1.1 400 Bad Request"},
      {"length, then chunked", login + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"chunked, then length", login + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"a coding the server can't read", login + "Transfer-Encoding: gzip\r\n\r\n{}", "HTTP/1.1 400 Bad Request"},
      // Refused at once: nothing of these bodies is ever sent.
      {"a sign-in's body over its limit", login + "Content-Length: 100000\r\n\r\n", "HTTP/1.1 413 Payload Too Large"},
      {"a sync over 16 MiB", "POST /api/sync HTTP/1.1\r\nHost: x\r\nContent-Length: 17000000\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"a sync without a token", "POST /api/sync HTTP/1.1\r\nHost: x\r\nContent-Length: 16000000\r\n\r\n",
       "HTTP/1.1 401 Unauthorized"},
      {"a sync with a wrong token",
       "POST /api/sync HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + std::string(64, 'a') +
           "\r\nContent-Length: 16000000\r\nExpect: 100-continue\r\n\r\n",
       "HTTP/1.1 401 Unauthorized"},
      {"HEAD of a page", "HEAD /static/site.css HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
      {"an unknown path", "POST /api/nothing HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n",
       "HTTP/1.1 404 Not Found"},
      {"a header too large", "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a chunk over the body's limit", login + "Transfer-Encoding: chunked\r\n\r\n20000\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      // Read as it should be: a chunked sign-in reaches the handler (a wrong password).
      {"a chunked body", login + "Transfer-Encoding: chunked\r\n\r\n" + chunked_login, "HTTP/1.1 401 Unauthorized"},
  };
  for (const auto& c : cases) {
    RawPeer peer(server.port());
    peer.send(c.request);
    EXPECT_EQ(peer.status_line(), c.status) << c.what;
  }
  // A client that sends a device's usual chunk whole before reading still gets the refusal.
  const Reply signed_out = Http(server.base()).post("/api/sync", std::string(1 << 20, ' '), std::string(64, 'b'));
  EXPECT_EQ(signed_out.status, 401);
  EXPECT_TRUE(signed_out.body.is_object() && signed_out.body["detail"].is_string()) << signed_out.text;
  // A client that asks first is told to go on only when its body fits.
  RawPeer asks(server.port());
  asks.send(login + "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(asks.read_for(10, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  asks.send("{}");
  EXPECT_EQ(asks.status_line(), "HTTP/1.1 401 Unauthorized");
  RawPeer too_much(server.port());
  too_much.send(login + "Content-Length: 100000\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(too_much.status_line(), "HTTP/1.1 413 Payload Too Large");

  // Large bodies being received share one budget (eight of the largest, signed in): a
  // ninth is refused before it is read, and a place given back is taken again.
  const std::string token =
      Http(server.base())
          .post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}})
          .body["token"];
  const std::string large = "POST /api/sync HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                            "\r\nContent-Length: " + std::to_string(16 << 20) + "\r\n\r\n";
  std::vector<std::unique_ptr<RawPeer>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawPeer>(server.port()));
    slow.back()->send(large + "{");
  }
  bool refused = false;  // once the eight are being received
  for (int attempt = 0; attempt < 50 && !refused; ++attempt) {
    RawPeer ninth(server.port());
    ninth.send(large);
    refused = ninth.status_line(0.3) == "HTTP/1.1 503 Service Unavailable";
  }
  EXPECT_TRUE(refused);
  slow.pop_back();
  bool taken = false;
  for (int attempt = 0; attempt < 50 && !taken; ++attempt) {
    RawPeer next(server.port());
    next.send(large);
    taken = next.status_line(0.3).empty();  // no answer yet: waiting for the body
  }
  EXPECT_TRUE(taken);
}

// Bodies built to take memory (16 MiB of nested brackets: 650 MB once parsed
// into a document) are refused before they are parsed or read, and what a
// large request took is given back.
TEST(ServerFront, DeepAndLargeBodiesCostLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine: resident sizes mean nothing here";
#endif
  signal(SIGPIPE, SIG_IGN);  // a body cut off unread is a failed write here, not the end of the program
  TempDir dir;
  ServerProcess server((dir / "server.db").string(), {"--rate-limit", "1000"});
  Http http(server.base());
  const std::string token =
      http.post("/api/register", json{{"email", "ada@example.com"}, {"password", "correct horse"}}).body["token"];
  ASSERT_EQ(token.size(), 64u);
  const double before = process_memory(server.pid()).rss_mb;

  const std::string deep(15 << 20, '[');
  struct Case {
    const char* what;
    const char* path;
    std::string token;
    int status;
  } cases[] = {
      {"to sign in", "/api/login", "", 413},
      {"to sync without a token", "/api/sync", "", 401},
      {"to sync with a token", "/api/sync", token, 400},
  };
  for (const auto& c : cases) {
    std::vector<Reply> replies(4);
    std::vector<std::thread> senders;
    for (auto& r : replies) senders.emplace_back([&] { r = Http(server.base()).post(c.path, deep, c.token); });
    for (auto& t : senders) t.join();
    for (const auto& r : replies) {
      // A body far over its route's limit, or sent without a token, may be cut off unread after the answer,
      // before this client reads it.
      if ((c.status == 413 || c.status == 401) && r.status == 0) continue;
      EXPECT_EQ(r.status, c.status) << c.what << ": " << r.text.substr(0, 200);
      EXPECT_TRUE(r.body.is_object() && r.body["detail"].is_string()) << c.what;
    }
  }
  EXPECT_NE(Http(server.base()).post("/api/sync", deep.substr(0, 1000), token).text.find("nested too deep"),
            std::string::npos);

  // Four bodies of 15 MiB held at once are the most any of this should cost.
  const ProcessMemory after = process_memory(server.pid());
  EXPECT_LT(after.peak_mb, before + 4 * 15 + 40) << "started at " << before << " MB";
  double rss = after.rss_mb;
  for (int i = 0; i < 100 && rss > before + 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rss = process_memory(server.pid()).rss_mb;
  }
  EXPECT_LT(rss, before + 20) << "started at " << before << " MB, peaked at " << after.peak_mb << " MB";
}

// Each password hash takes 64 MiB: a few run at once, a few more wait
// briefly for a place, and the rest are turned away at once.
TEST(ServerFront, PasswordHashesWaitBrieflyForAPlaceOrAreTurnedAway) {
  using std::chrono::milliseconds;
  vantorq::server::PasswordGate full(1, 0, milliseconds(10000));
  ASSERT_TRUE(full.enter());
  EXPECT_FALSE(full.enter());  // nobody may wait: refused without waiting out the ten seconds

  vantorq::server::PasswordGate busy(1, 1, milliseconds(100));
  ASSERT_TRUE(busy.enter());
  EXPECT_FALSE(busy.enter());  // waited, but no place came free
  busy.leave();
  EXPECT_TRUE(busy.enter());

  vantorq::server::PasswordGate freed(1, 1, milliseconds(10000));
  ASSERT_TRUE(freed.enter());
  std::thread leaver([&] { freed.leave(); });
  EXPECT_TRUE(freed.enter());  // the place given back is taken (after waiting, or at once)
  leaver.join();
}

// Many sign-ins at once: every one is answered (signed in, or 503 with
// Retry-After), and the server never holds more than a few hashes' memory.
TEST(ServerFront, SimultaneousSignInsAreAnsweredWithinBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine: resident sizes mean nothing here";
#endif
  TempDir dir;
  ServerProcess server((dir / "server.db").string(), {"--rate-limit", "1000"});
  const json credentials{{"email", "ada@example.com"}, {"password", "correct horse"}};
  ASSERT_EQ(Http(server.base()).post("/api/register", credentials).status, 200);
  ASSERT_EQ(Http(server.base()).post("/api/login", credentials).status, 200);
  const double before = process_memory(server.pid()).rss_mb;

  std::vector<Reply> replies(24);
  std::vector<std::thread> clients;
  for (auto& r : replies) clients.emplace_back([&] { r = Http(server.base()).post("/api/login", credentials); });
  for (auto& t : clients) t.join();
  int signed_in = 0;
  for (const auto& r : replies) {
    if (r.status == 200) {
      ++signed_in;
      EXPECT_EQ(r.body["token"].get<std::string>().size(), 64u);
    } else {
      EXPECT_EQ(r.status, 503) << r.text;
      EXPECT_EQ(r.header("Retry-After"), "2");
      EXPECT_TRUE(r.body.is_object() && r.body["detail"].is_string()) << r.text;
    }
  }
  EXPECT_GE(signed_in, 2);
  // Eight workers hashing at once would take 512 MiB; two take 128.
  const ProcessMemory after = process_memory(server.pid());
  EXPECT_LT(after.peak_mb, before + 3 * 64) << "started at " << before << " MB";
}

TEST(ServerFront, LogsEveryRequestButNoSecret) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "");
    TempDir dir;
    ServerProcess server((dir / "server.db").string(),
                         quiet ? std::vector<std::string>{"--quiet"} : std::vector<std::string>{});
    Http http(server.base());
    const std::string password = "correct horse battery";
    Reply r = http.post("/api/register", json{{"email", "ada@example.com"}, {"password", password}});
    const std::string token = r.body.value("token", "");
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(http.post("/api/sync", sync_body(json::array()), token).status, 200);
    const std::string reset = std::string(64, 'f');
    http.get("/reset?token=" + reset);
    EXPECT_EQ(http.get("/no/such/page").status, 404);
    const std::string cookie = http.cookie_header();
    ASSERT_FALSE(cookie.empty());
    ASSERT_EQ(WEXITSTATUS(server.stop(SIGTERM)), 0);

    const std::string log = server.errors();
    EXPECT_NE(log.find("vantorq-server: serving " + server.base()), std::string::npos) << log;
    EXPECT_NE(log.find("vantorq-server: stopped"), std::string::npos) << log;
    for (const std::string& secret : {password, token, reset, cookie.substr(cookie.find('=') + 1)})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
    for (const char* line : {"POST /api/register 200 ", "POST /api/sync 200 ", "GET /reset ", "GET /no/such/page 404 "})
      EXPECT_EQ(log.find(line) != std::string::npos, !quiet) << line << " in " << log;
    if (!quiet) {
      EXPECT_NE(log.find(" ms 127.0.0.1\n"), std::string::npos) << log;
    }
  }
}

}  // namespace
