#pragma once
// The HTTP(S) front of the server: cpp-httplib with bounded bodies, time-outs
// and worker threads; TLS 1.2 or later with --cert/--key; security headers on
// every answer.

#include <memory>
#include <string>

#include "server/service.h"

namespace httplib {
class Server;
}

namespace vantorq::server {

struct Listen {
  std::string host = "127.0.0.1";
  int port = 8750;                  // 0: any free port
  std::string cert_file, key_file;  // both set: HTTPS
};

class HttpServer {
 public:
  // Throws std::runtime_error when the certificate can't be loaded or the
  // address can't be bound.
  HttpServer(Service& service, const Listen& listen);
  ~HttpServer();

  int port() const { return port_; }
  bool tls() const { return tls_; }
  // SHA-256 fingerprint of the certificate, "AB:CD:..." (empty without TLS).
  const std::string& fingerprint() const { return fingerprint_; }
  // The address it serves, e.g. "https://127.0.0.1:8750".
  std::string address() const;

  // Serves until stop(); requests in flight are finished before it returns.
  void run();
  void stop();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string host_;
  int port_ = 0;
  bool tls_ = false;
  std::string fingerprint_;
};

// "AB:CD:..." of the DER form of the first certificate in a PEM file.
std::string certificate_fingerprint(const std::string& pem_file);

// True for loopback host names and addresses (localhost, 127.0.0.0/8, ::1).
bool is_loopback_host(const std::string& host);

}  // namespace vantorq::server
