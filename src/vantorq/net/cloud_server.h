#pragma once
// Choosing the cloud server: the rules for its address, a look at the
// certificate it presents before anything is sent to it, and the transport
// that accepts the one certificate the lifter trusted for it on this device.
//
// The trusted certificate is kept in the device-only settings `cloud_cert`
// (its SHA-256 fingerprint) and `cloud_cert_for` (the "scheme://host:port"
// it was trusted for); like every cloud_* key they never travel.

#include <optional>
#include <string>
#include <string_view>

#include "vantorq/net/cloud_transport.h"
#include "vantorq/net/http.h"

namespace vantorq {

class Store;

// A server address as stored: blanks around and every trailing "/" removed.
std::string clean_server_address(std::string_view address);

// Why an address (already cleaned) can't be a server address, as a text for
// the lifter; nullopt when it can. http:// is accepted only for a loopback
// host (localhost, 127.0.0.0/8, ::1).
std::optional<std::string> server_address_problem(std::string_view address);

// What the check of a server address found.
struct ServerCheck {
  std::string address;      // cleaned
  std::string fingerprint;  // https: SHA-256 of the certificate it presents, "AB:CD:..."
  bool trusted = true;      // plain http on loopback, or a certificate the system trusts
  std::string problem;      // why the certificate isn't trusted
};

// Checks an address the lifter typed. For https:// it makes one TLS
// handshake to see the certificate (nothing is sent). Throws CloudError
// (code 0) for an address that breaks the rules and when no certificate
// could be seen ("Can't reach the server (...)...").
ServerCheck check_server(std::string_view address, const http::Options& options = {});

// The transport a Cloud on `store` uses by default: the libcurl transport
// with `options`, accepting for requests to the server address stored in
// `cloud_cert_for` exactly the certificate stored in `cloud_cert` (both read
// at every request). Requests to any other address are verified as usual.
Transport device_transport(Store& store, http::Options options = {});

}  // namespace vantorq
