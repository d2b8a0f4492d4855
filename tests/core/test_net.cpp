// The HTTP transport against a real server on 127.0.0.1 (HTTP and HTTPS).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "peer/cert.h"
#include "peer/fixture.h"
#include "peer/peer.h"
#include "support/expect_throws.h"
#include "support/temp_dir.h"
#include "vantorq/net/cloud_server.h"
#include "vantorq/net/http.h"
#include "vantorq/net/sync.h"
#include "vantorq/storage.h"

using namespace vantorq;
using vantorq::testing::closed_address;
using vantorq::testing::expect_throws;
using vantorq::testing::Peer;
using vantorq::testing::reach_error;
using vantorq::testing::TempDir;
using vantorq::testing::TextIs;

namespace {

// Drives the HTTP transport, and the cloud client on top of it, against a small server running in
// the test itself, after checking the address rules that need no network. A test usually starts a
// peer, optionally scripts its answer, sends a request through a transport with a short timeout,
// and then reads back what the peer saw. Answers with an error status are returned to the caller,
// while a missing or unusable answer is thrown as CloudError. Each test creates its own peer, so
// recorded requests do not carry over.
Transport quick(std::chrono::milliseconds timeout = std::chrono::milliseconds(1500), std::string ca = "") {
  http::Options o;
  o.timeout = timeout;
  o.ca_file = std::move(ca);
  return make_http_transport(o);
}

}  // namespace

TEST(Addresses, WebAndLoopback) {
  struct Case {
    const char* address;
    bool web;
    bool loopback;
  } cases[] = {
      {"https://cloud.example.com/api", true, false},
      {"HTTP://localhost:8080", true, true},
      {"http://127.0.0.1:5000", true, true},
      {"http://127.45.3.2", true, true},
      {"http://[::1]:8000/x", true, true},
      {"http://user@127.0.0.1/", true, true},
      {"http://127.0.0.1.evil.com/", true, false},
      {"http://localhost.evil.com", true, false},
      {"http://evil.com#@127.0.0.1", true, false},
      {"http://10.0.0.1", true, false},
      {"javascript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://127.0.0.1/", false, false},
      {"https://", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::is_web_address(c.address), c.web) << c.address;
    EXPECT_EQ(http::is_loopback_address(c.address), c.loopback) << c.address;
  }
}

// The pin of a trusted certificate holds for one scheme, host and port.
TEST(Addresses, OriginsFingerprintsAndServerRules) {
  // An origin is reduced to one spelling so that plain string comparison works: scheme and host in
  // lower case, the default port written out, user name and path dropped. An address with and
  // without ":443" therefore yields the same origin.
  EXPECT_EQ(http::origin_of("https://Cloud.Example.com/api/"), "https://cloud.example.com:443");
  EXPECT_EQ(http::origin_of("https://cloud.example.com:443/x"), "https://cloud.example.com:443");
  EXPECT_EQ(http::origin_of("HTTP://user@127.0.0.1:8750/api/sync"), "http://127.0.0.1:8750");
  EXPECT_EQ(http::origin_of("https://[::1]:8750/"), "https://[::1]:8750");
  // Another port on the same host is another origin, so a certificate pinned for one does not
  // carry over to the other.
  EXPECT_NE(http::origin_of("https://cloud.example.com:8443"), http::origin_of("https://cloud.example.com"));
  // A scheme other than http or https has no origin, reported as an empty string.
  EXPECT_EQ(http::origin_of("ftp://127.0.0.1"), "");

  const std::string fp =
      "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
  // The normal form is 32 bytes as upper-case hex pairs joined by colons, and normalizing it again
  // changes nothing. Bare lower-case digits with blanks around them lead to the same text; a wrong
  // length or foreign characters give an empty string.
  EXPECT_EQ(http::normalize_fingerprint(fp), fp);
  EXPECT_EQ(http::normalize_fingerprint(" abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789 "), fp);
  EXPECT_EQ(http::normalize_fingerprint(fp.substr(3)), "");     // 31 bytes
  EXPECT_EQ(http::normalize_fingerprint(fp + ":00"), "");       // 33 bytes
  EXPECT_EQ(http::normalize_fingerprint("sha256//" + fp), "");  // not hex

  // Plain http is accepted for loopback hosts only, even a private network address needs https. A
  // path is allowed, but a query, a blank inside the address or a missing scheme is not.
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {
      {"https://cloud.example.com", true},
      {"https://cloud.example.com/vantorq", true},
      {"http://127.0.0.1:8750", true},
      {"http://[::1]:8750", true},
      {"http://cloud.example.com", false},
      {"http://192.168.1.5:8750", false},
      {"", false},
      {"cloud.example.com", false},
      {"https://cloud.example.com/?a=b", false},
      {"https://cloud example.com", false},
  };
  // The function returns the problem, so an empty optional means the address is accepted.
  for (const auto& c : cases) EXPECT_EQ(!server_address_problem(c.address).has_value(), c.ok) << c.address;
  // Surrounding blanks and the final slash are removed, so paths can be appended to the stored
  // address directly.
  EXPECT_EQ(check_server(" http://localhost:9/ ").address, "http://localhost:9");  // no connection made for http
  EXPECT_THROW(check_server("http://cloud.example.com"), CloudError);
}

TEST(Transport, SendsJsonHeadersBodyAndBearerOnlyWithToken) {
  Peer peer;
  auto send = quick();
  CloudAnswer a = send("POST", peer.base() + "/api/password-reset", CloudBody{{"email", "a@b.c"}}, std::string("tok"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body.value("message", ""), "If a@b.c has an account, a reset link is on its way.");
  // An empty token must behave like no token; otherwise the server would receive a bare "Bearer"
  // with nothing after it.
  send("POST", peer.base() + "/api/password-reset", CloudBody{{"email", "x"}}, std::string(""));
  send("POST", peer.base() + "/api/logout", std::nullopt, std::nullopt);

  auto seen = peer.seen();
  // Requests are recorded in the order they were sent, and the indexes below depend on there being
  // exactly three.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].accept, "application/json");
  EXPECT_EQ(seen[0].authorization, "Bearer tok");
  EXPECT_EQ(seen[0].json(), nlohmann::json({{"email", "a@b.c"}}));
  EXPECT_EQ(seen[1].authorization, "");  // empty token: no header
  EXPECT_EQ(seen[2].authorization, "");
  EXPECT_EQ(seen[2].body, "");  // no body sent
}

// The body must survive on a DELETE too, because the password confirming the removal of the
// account travels in it.
TEST(Transport, DeleteCarriesItsBody) {
  Peer peer;
  auto send = quick();
  send("DELETE", peer.base() + "/api/account", CloudBody{{"password", "pw"}}, std::string("t"));
  auto seen = peer.seen("/api/account");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "DELETE");
  EXPECT_EQ(seen[0].json(), nlohmann::json({{"password", "pw"}}));
}

TEST(Transport, AnswerBodies) {
  Peer peer;
  auto send = quick();
  const std::string url = peer.base() + "/api/logout";
  // An error status is not thrown, so callers can read the "detail" the server sent. An empty
  // body, or an error page that is not JSON, becomes an empty object, which spares callers a check
  // before looking up a key.
  struct Case {
    int status;
    std::string body;
    nlohmann::json expected;
  } cases[] = {
      {200, "", nlohmann::json::object()},
      {201, R"({"a": [1, 2]})", {{"a", {1, 2}}}},
      {500, "<html>oops</html>", nlohmann::json::object()},
      {502, "", nlohmann::json::object()},
      {422, R"({"detail": "Bad e-mail"})", {{"detail", "Bad e-mail"}}},
      {404, R"({"detail": ["a", "b"]})", {{"detail", {"a", "b"}}}},
  };
  for (const auto& c : cases) {
    // Scripted anew for each case, on the same path and through the same transport.
    peer.script("/api/logout", c.status, c.body);
    CloudAnswer a = send("POST", url, std::nullopt, std::nullopt);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_EQ(a.body, c.expected) << c.body;
  }
}

// The counterpart to the 500 row above: with a success status the same sort of page must fail.
// Turned into an empty object, it would look like a valid answer without content, and a login page
// of some network would pass for the server.
TEST(Transport, SuccessThatIsNotJsonIsAnErrorNamingIt) {
  Peer peer;
  peer.script("/api/logout", 200, "<html>captive portal</html>");
  expect_throws<CloudError>([&] { quick()("POST", peer.base() + "/api/logout", std::nullopt, std::nullopt); }, 0,
                            "isn't JSON", TextIs::part);
}

TEST(Transport, NoAnswerIsCantReachWithReasonAndNeverTheToken) {
  const std::string secret = "s3cr3t-token-value";
  // The result is empty if no such exception was thrown, so the checks inside run only when there
  // is an error to look at.
  if (auto e = expect_throws<CloudError>([&] {
        quick()("POST", closed_address() + "/api/sync", CloudBody{{"since", 0}}, secret);
      })) {
    EXPECT_TRUE(reach_error(*e)) << e->what();
    // Error texts may end up on screen or in a log, so the token sent with the request must not
    // appear in them.
    EXPECT_EQ(std::string(e->what()).find(secret), std::string::npos);
  }
}

TEST(Transport, AnswerThatNeverComesTimesOut) {
  Peer peer;
  peer.hang("/api/sync");
  auto t0 = std::chrono::steady_clock::now();
  if (auto e = expect_throws<CloudError>([&] {
        quick(std::chrono::milliseconds(1000))("POST", peer.base() + "/api/sync", CloudBody::object(), std::nullopt);
      })) {
    EXPECT_TRUE(reach_error(*e)) << e->what();
  }
  // The request may take 1 second; the limit of 10 leaves room for a slow machine and still
  // catches a timeout that is not applied.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  peer.hang("/api/sync", false);
}

TEST(Transport, OnlyHttpAndHttpsAreRequested) {
  TempDir dir;
  // One address that names a local file, one with a loopback host but another scheme, and one
  // without any scheme. All must be refused with an error instead of being fetched.
  for (std::string address :
       {"file://" + (dir / "x").string(), std::string("ftp://127.0.0.1/x"), std::string("nonsense")}) {
    SCOPED_TRACE(address);
    expect_throws<CloudError>([&] { quick()("GET", address, std::nullopt, std::nullopt); }, 0);
  }
}

TEST(Transport, HttpsVerifiesAgainstTheSystemStoreOrAGivenAnchor) {
  TempDir dir;
  auto cert = vantorq::testing::make_self_signed_cert(dir.path());
  Peer peer(cert.cert.string(), cert.key.string());
  const std::string url = peer.base() + "/api/password-reset";
  // Confirms that the peer really speaks https; over plain http the refusals below would prove
  // nothing about certificates.
  ASSERT_EQ(url.rfind("https://127.0.0.1:", 0), 0u);

  // The default transport trusts only the system's authorities.
  if (auto e = expect_throws<CloudError>([&] {
        http_transport("POST", url, CloudBody{{"email", "a@b.c"}}, std::nullopt);
      })) {  // self-signed: refused
    EXPECT_TRUE(reach_error(*e)) << e->what();
  }
  // The refusal has to come during the handshake, before the request is sent, so the peer must not
  // have seen the e-mail address.
  EXPECT_TRUE(peer.seen().empty());

  // Given the certificate as trust anchor, the same request goes through.
  CloudAnswer a = quick(std::chrono::milliseconds(5000), cert.cert.string())("POST", url, CloudBody{{"email", "a@b.c"}},
                                                                             std::nullopt);
  EXPECT_EQ(a.status, 200);
  // Exactly one request arrived, the one sent with the anchor.
  EXPECT_EQ(peer.seen().size(), 1u);

  // The cloud client over that transport.
  Store store(dir / "data.db");
  Cloud cloud(store, quick(std::chrono::milliseconds(5000), cert.cert.string()));
  // The account must exist on the peer before the login that follows.
  peer.add_account("tls@example.com", "password1");
  cloud.login(peer.base(), "tls@example.com", "password1");
  EXPECT_TRUE(cloud.logged_in());
  // Shares the store with the client that just logged in, so it finds a login to sync with. The
  // failure is thus about reaching the server, not about being logged out.
  Cloud untrusting(store, http_transport);
  if (auto e = expect_throws<CloudError>([&] { untrusting.sync(); })) {  // self-signed: refused
    EXPECT_TRUE(reach_error(*e)) << e->what();
  }

  // Another certificate as anchor does not make this one trusted.
  TempDir other;
  // Made the same way as the first but with a certificate of its own. This shows that naming an
  // anchor narrows trust to that certificate and does not switch verification off.
  auto wrong = vantorq::testing::make_self_signed_cert(other.path());
  EXPECT_THROW(
      quick(std::chrono::milliseconds(5000), wrong.cert.string())("POST", url, CloudBody::object(), std::nullopt),
      CloudError);
}
