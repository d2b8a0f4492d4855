#pragma once
// A small, synchronous HTTP(S) client on libcurl, shared by the cloud client
// and the update check. Certificates are always verified; only http:// and
// https:// addresses are ever requested.

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorq/common/web_address.h"

namespace vantorq::http {

// One request.
struct Request {
  std::string method = "GET";                                // GET, POST, DELETE, ...
  std::string url;                                           // full http:// or https:// address
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;                                          // sent only when has_body
  bool has_body = false;
};

// One answer: any status that arrived. Redirects are never followed: a 3xx
// answer is handed back as it came.
struct Response {
  long status = 0;
  std::string body;
};

// Settings of a transport.
struct Options {
  // Time-out for connecting and for each wait on the answer (no byte arriving
  // for this long ends the request).
  std::chrono::milliseconds timeout{20000};
  // Deadline of the whole request, sending and receiving included: a server
  // that answers a few bytes at a time is cut off when it passes. Zero: none.
  std::chrono::milliseconds deadline{60000};
  // PEM file of certificates to trust instead of the system's store; empty
  // means the system's store. Verification itself is never switched off.
  std::string ca_file;
  // SHA-256 fingerprint ("AB:CD:...", as normalize_fingerprint gives it) of
  // the one certificate an https:// request accepts. When set, the server must
  // present exactly that certificate; nothing else is trusted for the request,
  // and neither the host name nor the dates in it are checked (the lifter
  // trusted that very certificate). Empty: the usual verification.
  std::string pinned_certificate;
};

// What an https:// server presented in one TLS handshake.
struct Certificate {
  std::string fingerprint;  // SHA-256 of its certificate, "AB:CD:..." (32 bytes, upper case)
  bool trusted = false;     // verified against the trust store (ca_file or the system's), host name included
  std::string problem;      // why it isn't trusted (the TLS library's words); empty when trusted
};

// No answer arrived (name not resolved, connection refused or broken,
// time-out or deadline passed, TLS failure, ...). what() is the failure's own
// description.
class NoAnswer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server presented another certificate than the one pinned for it
// (Options::pinned_certificate); nothing was sent. fingerprint() is the one
// it presented.
class CertificateChanged : public NoAnswer {
 public:
  CertificateChanged(const std::string& what, std::string fingerprint)
      : NoAnswer(what), fingerprint_(std::move(fingerprint)) {}
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  std::string fingerprint_;
};

// Performs the request; throws NoAnswer when no answer arrives. Refuses
// (NoAnswer) any address that is not http:// or https://.
Response perform(const Request& request, const Options& options = {});

// Connects to an https:// address and looks at the certificate the server
// presents, verifying it as a request would (Options::ca_file or the system's
// store; Options::pinned_certificate is not used). Only the TLS handshake
// happens: no request is sent, so an untrusted server learns nothing. Throws
// NoAnswer when no certificate arrived (refused, time-out, not TLS, not an
// https:// address).
Certificate inspect_certificate(const std::string& url, const Options& options = {});

}  // namespace vantorq::http
