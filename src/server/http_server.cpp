#include "server/http_server.h"

#include <httplib.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "server/router.h"
#include "server/secrets.h"
#include "server/server_log.h"
#include "vantorq/common/web_address.h"

namespace vantorq::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using Clock = std::chrono::steady_clock;

namespace {

using nlohmann::json;

const char* const CSP =
    "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
    "base-uri 'none'";

constexpr std::size_t HEADER_LIMIT = 16 << 10;
// Workers running route handlers: database work blocks, the event loop never does.
constexpr int WORKERS = 8;
constexpr int HEAD_CHECKERS = 2;
// Bodies above the router's default limit being received at once, all
// connections together: a flood of large bodies is answered 503 instead of
// taking the machine's memory.
constexpr std::size_t LARGE_BODIES_BUDGET = 8 * MAX_BODY;
// An exchange this large leaves memory worth handing back.
constexpr std::size_t LARGE_EXCHANGE = std::size_t{1} << 20;
// A body refused on its head alone (a missing or wrong token) is read and
// dropped up to this size, so that a client that sends its whole body before
// reading the answer still sees it (a device's chunk of changes is well under
// it); a larger one is cut off unread.
constexpr std::size_t REFUSED_BODY_DRAINED = std::size_t{2} << 20;

std::string size_text(std::size_t bytes) {
  return bytes >= (std::size_t{1} << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

std::string status_detail(int status, std::size_t limit) {
  switch (status) {
    case 400:
      return "The request couldn't be read.";
    case 404:
      return "Not found.";
    case 405:
      return "Method not allowed.";
    case 413:
      return "The request is too large: send at most " + size_text(limit) + ".";
    case 431:
      return "The request's header is too large.";
    case 503:
      return "The server is busy. Try again in a moment.";
    default:
      return "Server error (" + std::to_string(status) + ").";
  }
}

// RFC 9112 section 6: a request whose length two fields could disagree on is refused.
bool ambiguous_length(const bhttp::request_parser<bhttp::string_body>::value_type& head) {
  const auto lengths = head.count(bhttp::field::content_length);
  const auto codings = head.count(bhttp::field::transfer_encoding);
  if (lengths > 1) return true;
  if (lengths == 1 && head[bhttp::field::content_length].find(',') != beast::string_view::npos) return true;
  if (codings == 0) return false;
  if (lengths > 0 || codings > 1) return true;
  // The only coding the server reads is chunked, and it must come last.
  std::string last;
  for (char c : head[bhttp::field::transfer_encoding]) {
    if (c == ',') last.clear();
    else if (c != ' ' && c != '\t') last += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return last != "chunked";
}

}  // namespace

std::string certificate_fingerprint(const std::string& pem_file) {
  FILE* f = std::fopen(pem_file.c_str(), "r");
  if (!f) throw std::runtime_error("can't read the certificate " + pem_file);
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!cert) throw std::runtime_error(pem_file + " holds no PEM certificate");
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(cert, EVP_sha256(), md, &n);
  X509_free(cert);
  return http::hex_fingerprint(md, n);
}

bool is_loopback_host(const std::string& host) {
  const bool v6 = host.find(':') != std::string::npos;
  return http::is_loopback_address("http://" + (v6 ? "[" + host + "]" : host) + "/");
}

void trim_memory_soon() {
  struct Trimmer {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Clock::time_point> due;
  };
  static Trimmer* const trimmer = [] {
    auto* t = new Trimmer;  // lives as long as the process: the thread never stops
    std::thread([t] {
      std::unique_lock lock(t->mu);
      for (;;) {
        t->cv.wait(lock, [t] { return t->due.has_value(); });
        const auto when = *t->due;
        if (Clock::now() < when) {
          t->cv.wait_until(lock, when);  // then look again: a later exchange moves the moment
          continue;
        }
        t->due.reset();
        lock.unlock();
        malloc_trim(0);
        lock.lock();
      }
    }).detach();
    return t;
  }();
  {
    std::lock_guard lock(trimmer->mu);
    trimmer->due = Clock::now() + std::chrono::seconds(1);
  }
  trimmer->cv.notify_one();
}

struct HttpServer::Front {
  Service& service;
  Router router;
  Limits limits;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> tls;
  asio::thread_pool workers{WORKERS};
  // Checks of request heads (a token lookup each) run apart from the
  // handlers, so that a device's sync doesn't queue twice behind the others'.
  asio::thread_pool head_checkers{HEAD_CHECKERS};

  // Touched on the event loop's thread only.
  struct Connection {
    std::string address;
    bool waiting = true;  // for a TLS handshake or a request's first byte
    std::function<void()> close;
  };
  std::list<Connection> connections;
  std::map<std::string, int> per_address;
  bool stopping = false;
  std::size_t large_bodies = 0;  // bytes reserved for large bodies being received
  long refused = 0;
  Clock::time_point refusals_logged{};

  explicit Front(Service& s) : service(s) {}

  // ---- answers ----

  httplib::Response error_response(int status, std::size_t limit) const {
    httplib::Response res;
    res.status = status;
    res.set_content(json{{"detail", status_detail(status, limit)}}.dump(), "application/json");
    return res;
  }

  // Runs a route's handler on a worker; anything it lets escape is a 500 with its cause in the log.
  void handle(const Router::Route& route, const httplib::Request& req, httplib::Response& res) const {
    res.status = 200;  // unless the handler says otherwise
    try {
      route.handler(req, res);
    } catch (const PasswordsBusy&) {
      // Passwords being checked take 64 MiB each, and only a few run at once.
      res = error_response(503, 0);
      res.set_header("Retry-After", std::to_string(PasswordsBusy::RETRY_SECONDS));
      if (req.get_header_value("Accept").find("text/html") != std::string::npos)
        res.set_content(status_detail(503, 0), "text/plain; charset=utf-8");
    } catch (const std::exception& e) {
      log_line(req.method + " " + loggable_path(req.target) + ": " + e.what());
      res = error_response(500, 0);
    } catch (...) {
      log_line(req.method + " " + loggable_path(req.target) + ": unknown exception");
      res = error_response(500, 0);
    }
  }

  // Runs a route's check of a request's head on a worker: status 0 when the
  // request may go on, else the refusal to send instead of reading its body.
  httplib::Response check_head(const Router::Route& route, const httplib::Request& req) const {
    httplib::Response res;
    res.status = 0;
    try {
      route.head_check(req);
    } catch (const ApiError& e) {
      res.status = e.status();
      if (e.retry_after() > 0) res.set_header("Retry-After", std::to_string(e.retry_after()));
      res.set_content(json{{"detail", e.what()}}.dump(), "application/json");
    } catch (const std::exception& e) {
      log_line(req.method + " " + loggable_path(req.target) + ": " + e.what());
      res.status = 503;
      res.set_content(json{{"detail", "The server's storage is busy or unavailable. Try again in a moment."}}.dump(),
                      "application/json");
    }
    return res;
  }

  bhttp::response<bhttp::string_body> wire_response(httplib::Response& res, bool keep_alive, bool head_only) const {
    if (res.status < 100 || res.status > 599) res = error_response(500, 0);
    if (res.body.empty() && res.status >= 400) res = error_response(res.status, 0);
    bhttp::response<bhttp::string_body> out;
    out.version(11);
    out.result(static_cast<unsigned>(res.status));
    for (const auto& [name, value] : res.headers) out.insert(name, value);
    auto fallback = [&](const char* name, const char* value) {
      if (!res.has_header(name)) out.set(name, value);
    };
    fallback("X-Frame-Options", "DENY");
    fallback("X-Content-Type-Options", "nosniff");
    fallback("Referrer-Policy", "no-referrer");
    fallback("Content-Security-Policy", CSP);
    fallback("Cache-Control", "no-store");
    if (tls) fallback("Strict-Transport-Security", "max-age=31536000");
    out.body() = std::move(res.body);
    out.keep_alive(keep_alive);
    out.prepare_payload();
    if (head_only) out.body().clear();  // the length of what a GET would send stays
    return out;
  }

  // ---- connections ----

  template <class Stream>
  awaitable<bool> write(Stream& stream, httplib::Response& res, bool keep_alive, bool head_only = false) {
    auto out = wire_response(res, keep_alive, head_only);
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(limits.request_seconds));
    boost::system::error_code ec;
    co_await bhttp::async_write(stream, out, asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }

  // After refusing a request whose body is on its way, reads and drops the
  // rest (until the request's deadline), so the peer sees the answer instead
  // of a reset connection.
  template <class Stream>
  awaitable<void> drain(Stream& stream, beast::flat_buffer& buffer, std::uint64_t left) {
    left -= std::min<std::uint64_t>(left, buffer.size());
    buffer.consume(buffer.size());
    boost::system::error_code ec;
    while (left > 0) {
      const std::size_t n =
          co_await stream.async_read_some(buffer.prepare(16 << 10), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      left -= std::min<std::uint64_t>(left, n);
    }
  }

  template <class Stream>
  awaitable<void> serve(Stream& stream, Connection& conn, unsigned short port) {
    beast::flat_buffer buffer(HEADER_LIMIT + (64 << 10));
    auto& socket = beast::get_lowest_layer(stream);
    boost::system::error_code ec;
    for (;;) {
      conn.waiting = true;
      if (stopping) co_return;
      if (buffer.size() == 0) {
        socket.expires_after(std::chrono::seconds(limits.idle_seconds));
        const std::size_t n = co_await stream.async_read_some(buffer.prepare(HEADER_LIMIT),
                                                              asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        buffer.commit(n);
      }
      conn.waiting = false;
      // One deadline for the whole head and body, however slowly they come.
      const auto started = Clock::now();
      socket.expires_after(std::chrono::seconds(limits.request_seconds));
      bhttp::request_parser<bhttp::string_body> parser;
      parser.header_limit(HEADER_LIMIT);
      parser.body_limit(boost::none);  // the route's limit is applied below
      co_await bhttp::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == beast::error::timeout || ec == bhttp::error::end_of_stream || ec == asio::error::operation_aborted ||
          ec == asio::error::eof || ec == asio::error::connection_reset)
        co_return;
      auto finish = [&](int status, const std::string& method, const std::string& target) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        log_request(method, target, status, ms, conn.address);
      };
      if (ec) {
        auto res = error_response(ec == bhttp::error::header_limit ? 431 : 400, 0);
        co_await write(stream, res, false);
        finish(res.status, "?", "(unreadable)");
        co_return;
      }
      auto& head = parser.get();
      const std::string method(head.method_string()), target(head.target());
      const std::string path = httplib::detail::decode_url(target.substr(0, target.find('?')), false);
      const Router::Found found = router.find(method, path);
      const std::size_t limit = found.route ? found.route->body_limit : Router::DEFAULT_BODY_LIMIT;
      int refusal = ambiguous_length(head) ? 400 : found.route ? 0 : found.status;
      const auto declared = parser.content_length();
      if (!refusal && declared && *declared > limit) refusal = 413;
      // A large body is received only while the budget for them has room.
      const std::size_t reserved = declared ? *declared : parser.chunked() ? limit : 0;
      const bool large = reserved > Router::DEFAULT_BODY_LIMIT;
      if (!refusal && large && large_bodies + reserved > LARGE_BODIES_BUDGET) refusal = 503;
      if (refusal) {
        auto res = error_response(refusal, limit);
        if (refusal == 503) res.set_header("Retry-After", "10");
        const bool written = co_await write(stream, res, false);
        finish(refusal, method, target);
        // A body up to twice the route's limit is drained so that a client that sends it before reading
        // sees the answer; a larger one (a client that asks first with Expect never sends it) is cut off.
        const std::uint64_t pending = declared.value_or(limit);
        if (written && refusal != 400 && !parser.is_done() && pending <= 2 * limit)
          co_await drain(stream, buffer, pending);
        co_return;
      }
      httplib::Request req;
      req.method = method;
      req.target = target;
      req.path = path;
      if (const auto q = target.find('?'); q != std::string::npos)
        httplib::detail::parse_query_text(target.substr(q + 1), req.params);
      for (const auto& f : head) req.headers.emplace(std::string(f.name_string()), std::string(f.value()));
      req.version = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
      req.remote_addr = conn.address;
      req.remote_port = port;
      const Router::Route& route = *found.route;
      if (route.head_check) {
        httplib::Response res;
        co_await asio::co_spawn(
            head_checkers,
            [&]() -> awaitable<void> {
              res = check_head(route, req);
              co_return;
            },
            asio::use_awaitable);
        if (res.status != 0) {
          const bool written = co_await write(stream, res, false);
          finish(res.status, method, target);
          const std::uint64_t pending = declared.value_or(REFUSED_BODY_DRAINED + 1);
          if (written && !parser.is_done() && pending <= REFUSED_BODY_DRAINED) co_await drain(stream, buffer, pending);
          co_return;
        }
      }
      struct Reservation {
        std::size_t& total;
        std::size_t bytes;
        ~Reservation() { total -= bytes; }
      } reservation{large_bodies, large ? reserved : 0};
      large_bodies += reservation.bytes;
      parser.body_limit(limit);
      if (!parser.is_done()) {
        if (beast::iequals(head[bhttp::field::expect], "100-continue")) {
          bhttp::response<bhttp::empty_body> go{bhttp::status::continue_, 11};
          co_await bhttp::async_write(stream, go, asio::redirect_error(asio::use_awaitable, ec));
          if (ec) co_return;
        }
        co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == bhttp::error::body_limit) {
          auto res = error_response(413, limit);
          co_await write(stream, res, false);
          finish(413, method, target);
          co_return;
        }
        if (ec) co_return;  // deadline passed or the peer went away mid-body
      }
      socket.expires_never();

      const bool keep_alive = head.keep_alive();
      req.body = std::move(parser.release().body());
      httplib::Response res;
      co_await asio::co_spawn(
          workers,
          [&]() -> awaitable<void> {
            handle(route, req, res);
            co_return;
          },
          asio::use_awaitable);
      const std::size_t exchanged = req.body.size() + res.body.size();
      const bool written = co_await write(stream, res, keep_alive && !stopping, method == "HEAD");
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      log_request(method, target, res.status, ms, service.client_address(req));
      if (exchanged > LARGE_EXCHANGE) {
        req = {};
        res = {};
        trim_memory_soon();
      }
      if (!written || !keep_alive || stopping) co_return;
    }
  }

  awaitable<void> connection(tcp::socket socket, std::string address) {
    const auto me = connections.insert(connections.end(), Connection{address, true, nullptr});
    ++per_address[address];
    try {
      boost::system::error_code ec;
      socket.set_option(tcp::no_delay(true), ec);
      const unsigned short port = socket.remote_endpoint(ec).port();
      if (tls) {
        beast::ssl_stream<beast::tcp_stream> secure(std::move(socket), *tls);
        auto& lowest = beast::get_lowest_layer(secure);
        me->close = [&lowest] { lowest.close(); };
        lowest.expires_after(std::chrono::seconds(limits.idle_seconds));
        co_await secure.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) co_await serve(secure, *me, port);
      } else {
        beast::tcp_stream plain(std::move(socket));
        me->close = [&plain] { plain.close(); };
        co_await serve(plain, *me, port);
      }
      me->close = nullptr;
    } catch (const std::exception& e) {
      log_line("connection from " + address + " ended by an error: " + e.what());
      me->close = nullptr;
    }
    if (--per_address[address] == 0) per_address.erase(address);
    connections.erase(me);
  }

  // Whether one more connection from `address` fits the caps; the refusals
  // are counted and logged at most once a minute.
  bool admit(const std::string& address) {
    const auto it = per_address.find(address);
    const bool ok = static_cast<int>(connections.size()) < limits.max_connections &&
                    (limits.max_per_address <= 0 || it == per_address.end() || it->second < limits.max_per_address);
    if (ok) return true;
    ++refused;
    if (Clock::now() - refusals_logged >= std::chrono::minutes(1)) {
      log_line("refused " + std::to_string(refused) + " connection(s) over the caps (" +
               std::to_string(limits.max_per_address) + " per address, " + std::to_string(limits.max_connections) +
               " in all); the latest from " + address);
      refused = 0;
      refusals_logged = Clock::now();
    }
    return false;
  }

  awaitable<void> accept() {
    for (;;) {
      tcp::socket socket(io);
      boost::system::error_code ec;
      co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
      if (stopping || !acceptor.is_open()) co_return;
      if (ec) {
        // Out of file descriptors or the like: wait a moment instead of spinning.
        asio::steady_timer pause(io, std::chrono::milliseconds(50));
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      std::string address = socket.remote_endpoint(ec).address().to_string();
      if (ec || !admit(address)) {
        socket.close(ec);
        continue;
      }
      asio::co_spawn(io, connection(std::move(socket), std::move(address)), asio::detached);
    }
  }

  void begin_stop() {
    stopping = true;
    boost::system::error_code ec;
    acceptor.close(ec);
    for (auto& c : connections)
      if (c.waiting && c.close) c.close();
  }
};

HttpServer::HttpServer(Service& service, const Listen& listen)
    : front_(std::make_unique<Front>(service)), host_(listen.host) {
  Front& f = *front_;
  f.limits = listen.limits;
  if (!listen.cert_file.empty()) {
    fingerprint_ = certificate_fingerprint(listen.cert_file);
    f.tls.emplace(asio::ssl::context::tls_server);
    SSL_CTX* ctx = f.tls->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_use_certificate_chain_file(ctx, listen.cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, listen.key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1)
      throw std::runtime_error("can't load the certificate " + listen.cert_file + " with the key " + listen.key_file);
    tls_ = true;
  }
  service.install(f.router);

  // Every connection is a descriptor: take what the system allows, and keep
  // the cap below it with room for the database and files.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    const rlim_t wanted = static_cast<rlim_t>(f.limits.max_connections) + 256;
    if (files.rlim_cur < wanted) {
      files.rlim_cur = std::min(files.rlim_max, wanted);
      setrlimit(RLIMIT_NOFILE, &files);
      getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < wanted) {
      f.limits.max_connections = std::max<int>(16, static_cast<int>(files.rlim_cur) - 256);
      log_line("only " + std::to_string(files.rlim_cur) + " open files allowed: at most " +
               std::to_string(f.limits.max_connections) + " connections");
    }
  }

  boost::system::error_code ec;
  const auto address = asio::ip::make_address(listen.host == "localhost" ? "127.0.0.1" : listen.host, ec);
  if (ec) throw std::runtime_error("can't listen on " + listen.host + ": not an IP address");
  const tcp::endpoint at(address, static_cast<unsigned short>(listen.port));
  f.acceptor.open(at.protocol(), ec);
  if (!ec) f.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) f.acceptor.bind(at, ec);
  if (!ec) f.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("can't listen on " + listen.host + ":" + std::to_string(listen.port) + ": " +
                             ec.message());
  port_ = f.acceptor.local_endpoint().port();
}

HttpServer::~HttpServer() = default;

std::string HttpServer::address() const {
  const bool v6 = host_.find(':') != std::string::npos;
  return std::string(tls_ ? "https" : "http") + "://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void HttpServer::run() {
  Front& f = *front_;
  log_line("serving " + address() + " (at most " + std::to_string(f.limits.max_connections) + " connections, " +
           (f.limits.max_per_address > 0 ? std::to_string(f.limits.max_per_address) : std::string("no cap")) +
           " per address; " + std::to_string(f.limits.request_seconds) + " s to send a request, " +
           std::to_string(f.limits.idle_seconds) + " s idle)");
  asio::co_spawn(f.io, f.accept(), asio::detached);
  f.io.run();
  f.workers.join();
  f.head_checkers.join();
  log_line("stopped");
}

void HttpServer::stop() {
  asio::post(front_->io, [f = front_.get()] { f->begin_stop(); });
}

}  // namespace vantorq::server
