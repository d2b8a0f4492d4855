#include "server/http_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "vantorq/http.h"

namespace vantorq::server {

namespace {

using nlohmann::json;

const char* const CSP =
    "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
    "base-uri 'none'";

std::string status_detail(int status) {
  switch (status) {
    case 404:
      return "Not found.";
    case 405:
      return "Method not allowed.";
    case 413:
      return "The request is too large: send at most 16 MiB.";
    case 414:
      return "The address is too long.";
    case 400:
      return "The request couldn't be read.";
    default:
      return "Server error (" + std::to_string(status) + ").";
  }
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

HttpServer::HttpServer(Service& service, const Listen& listen) : host_(listen.host) {
  if (!listen.cert_file.empty()) {
    fingerprint_ = certificate_fingerprint(listen.cert_file);
    const std::string cert = listen.cert_file, key = listen.key_file;
    bool loaded = false;
    auto ssl = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
      SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
      SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
      loaded = SSL_CTX_use_certificate_chain_file(&ctx, cert.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
               SSL_CTX_check_private_key(&ctx) == 1;
      return loaded;
    });
    if (!loaded || !ssl->is_valid())
      throw std::runtime_error("can't load the certificate " + cert + " with the key " + key);
    server_ = std::move(ssl);
    tls_ = true;
  } else {
    server_ = std::make_unique<httplib::Server>();
  }

  httplib::Server& s = *server_;
  s.new_task_queue = [] { return new httplib::ThreadPool(8); };
  s.set_payload_max_length(MAX_BODY);
  s.set_read_timeout(30, 0);
  s.set_write_timeout(30, 0);
  s.set_keep_alive_max_count(1000);
  s.set_keep_alive_timeout(10);
  s.set_default_headers({{"X-Frame-Options", "DENY"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Referrer-Policy", "no-referrer"},
                         {"Content-Security-Policy", CSP},
                         {"Cache-Control", "no-store"}});
  if (tls_)
    s.set_default_headers({{"X-Frame-Options", "DENY"},
                           {"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "no-referrer"},
                           {"Content-Security-Policy", CSP},
                           {"Cache-Control", "no-store"},
                           {"Strict-Transport-Security", "max-age=31536000"}});
  // Errors without a body of their own (unknown path, body too large) get a `detail` too.
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    res.set_content(json{{"detail", status_detail(res.status)}}.dump(), "application/json");
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content(json{{"detail", "Server error (500)."}}.dump(), "application/json");
  });
  service.install(s);

  // cpp-httplib listens with a backlog of 5; many devices connecting at once
  // need a longer queue, set again on the bound socket.
  auto listening = std::make_shared<int>(-1);
  s.set_socket_options([listening](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listening = sock;
  });
  if (listen.port == 0) {
    port_ = s.bind_to_any_port(listen.host);
    if (port_ <= 0) throw std::runtime_error("can't listen on " + listen.host);
  } else {
    if (!s.bind_to_port(listen.host, listen.port))
      throw std::runtime_error("can't listen on " + listen.host + ":" + std::to_string(listen.port));
    port_ = listen.port;
  }
  if (*listening >= 0) ::listen(*listening, SOMAXCONN);
}

HttpServer::~HttpServer() = default;

std::string HttpServer::address() const {
  const bool v6 = host_.find(':') != std::string::npos;
  return std::string(tls_ ? "https" : "http") + "://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void HttpServer::run() { server_->listen_after_bind(); }

void HttpServer::stop() { server_->stop(); }

}  // namespace vantorq::server
