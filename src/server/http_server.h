#pragma once
// The HTTP(S) front of the server: Boost.Beast over one Asio event loop, so
// that a slow or idle peer costs a socket and a timer, never a thread. Route
// handlers run on a small pool of workers. TLS 1.2 or later with --cert/--key;
// security headers on every answer; one log line per request.

#include <memory>
#include <string>

#include "server/service.h"

namespace vantorq::server {

// What one peer, and all of them together, may take of the server.
struct Limits {
  int max_connections = 1000;  // open at once, all peers together
  int max_per_address = 64;    // open at once from one address; 0: no cap (behind a reverse proxy)
  int request_seconds = 30;    // to send a request's whole head and body, however it trickles
  int idle_seconds = 10;       // a connection waiting for its next request, or for its TLS handshake
};

struct Listen {
  std::string host = "127.0.0.1";
  int port = 8750;                  // 0: any free port
  std::string cert_file, key_file;  // both set: HTTPS
  Limits limits;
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
  // May be called from any thread.
  void stop();

  struct Front;

 private:
  std::unique_ptr<Front> front_;
  std::string host_;
  int port_ = 0;
  bool tls_ = false;
  std::string fingerprint_;
};

// "AB:CD:..." of the DER form of the first certificate in a PEM file.
std::string certificate_fingerprint(const std::string& pem_file);

// True for loopback host names and addresses (localhost, 127.0.0.0/8, ::1).
bool is_loopback_host(const std::string& host);

// Hands memory freed by a large exchange back to the system once none has
// come for a second (a run of them, a first backup, keeps its pages).
void trim_memory_soon();

}  // namespace vantorq::server
