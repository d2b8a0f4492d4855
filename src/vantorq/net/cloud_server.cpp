/*
 * Checks a typed server address, looks at the certificate behind it, and builds the transport that
 * honours a stored pin. check_server() cleans the address first, then applies the text rules, and
 * contacts the server only for https. device_transport() works separately, from the settings in
 * the store.
 */
#include "vantorq/net/cloud_server.h"

#include <cctype>

#include "vantorq/net/server_text.h"
#include "vantorq/storage.h"
#include "vantorq/util.h"

namespace vantorq {

std::string clean_server_address(std::string_view address) {
  std::string a = trim(address);
  while (!a.empty() && a.back() == '/') a.pop_back();
  return a;
}

namespace {

bool starts_with_https(std::string_view a) {
  if (a.size() < 8) return false;
  std::string head(a.substr(0, 8));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "https://";
}

}  // namespace

std::optional<std::string> server_address_problem(std::string_view address) {
  if (address.empty()) return "Enter your server address first";
  if (!http::is_web_address(address)) return "Enter a server address that starts with https://";
  // Reading the bytes as unsigned keeps those of non-ASCII characters above the blank, so they
  // aren't taken for control characters.
  for (unsigned char c : address)
    if (c <= ' ' || c == 0x7f || c == '?' || c == '#')
      return "Enter the server address without spaces, \"?\" or \"#\", like https://vantorq.example.org";
  if (!starts_with_https(address) && !http::is_loopback_address(address))
    return "The server address must start with https:// (plain http:// only works on this computer)";
  return std::nullopt;
}

ServerCheck check_server(std::string_view address, const http::Options& options) {
  ServerCheck check;
  check.address = clean_server_address(address);
  if (auto problem = server_address_problem(check.address)) throw CloudError(*problem, 0);
  // What remains here is http on a loopback host: there is no certificate to look at, and trusted
  // keeps its default of true.
  if (!starts_with_https(check.address)) return check;
  try {
    const http::Certificate cert = http::inspect_certificate(check.address, options);
    check.fingerprint = cert.fingerprint;
    // An untrusted certificate isn't an error: it is returned with its fingerprint and problem,
    // for the caller to decide.
    check.trusted = cert.trusted;
    check.problem = clean_server_text(cert.problem);
  } catch (const http::NoAnswer& e) {
    throw CloudError(
        "Can't reach the server (" + clean_server_text(e.what()) + "). Check the address and your connection.", 0);
  }
  return check;
}

// The returned function holds a reference to the store, which must outlive it; the options are its
// own copy.
Transport device_transport(Store& store, http::Options options) {
  return [&store, options = std::move(options)](const std::string& method, const std::string& url,
                                                const std::optional<CloudBody>& body,
                                                const std::optional<std::string>& token) {
    http::Options o = options;
    const std::string pinned = store.get("cloud_cert", "");
    // The comparison is by origin, so the pin covers each path on that server, while another port
    // or scheme gets the options unchanged.
    if (!pinned.empty() && http::origin_of(url) == store.get("cloud_cert_for", "")) o.pinned_certificate = pinned;
    return make_http_transport(std::move(o))(method, url, body, token);
  };
}

}  // namespace vantorq
