/*
 * Takes web addresses apart by text alone, with no name lookup. An address is split into scheme
 * and rest, the rest is cut down to its authority, and the host comes from that; the public checks
 * all build on these steps. An empty scheme or host is the sign of an unusable address, which
 * callers see as an empty text or false. Fingerprints are likewise reduced to one spelling so that
 * they compare as plain text.
 */
#include "vantorq/common/web_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace vantorq::http {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Scheme ("http"/"https", lower case) and the rest after "://"; empty scheme otherwise.
std::pair<std::string, std::string_view> split_scheme(std::string_view address) {
  auto pos = address.find("://");
  if (pos == std::string_view::npos) return {"", address};
  std::string scheme = lower(address.substr(0, pos));
  if (scheme != "http" && scheme != "https") return {"", address};
  return {scheme, address.substr(pos + 3)};
}

// The authority of an address ("host:port", user info dropped).
std::string_view authority_of(std::string_view rest) {
  // The authority ends at the first '/', '?' or '#', or at the end of the text. Cutting there
  // first keeps an '@' in a path from being taken for user info: "user@host:8080/x" gives
  // "host:8080".
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  auto at = authority.rfind('@');
  return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

// Host part of an authority (without user info, port or IPv6 brackets).
std::string host_of(std::string_view rest) {
  std::string_view authority = authority_of(rest);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    // An unclosed bracket yields no host, so the address is rejected by every caller.
    if (close == std::string_view::npos) return "";
    return lower(authority.substr(1, close - 1));
  }
  return lower(authority.substr(0, authority.find(':')));
}

}  // namespace

std::string normalize_fingerprint(std::string_view text) {
  std::string digits;
  for (char ch : text) {
    if (ch == ':' || ch == ' ' || ch == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return "";
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  // 64 digits are the 32 bytes of SHA-256; the result has 95 characters with its 31 colons.
  if (digits.size() != 64) return "";
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    if (i) out += ':';
    out.append(digits, i, 2);
  }
  return out;
}

std::string origin_of(std::string_view address) {
  auto [scheme, rest] = split_scheme(address);
  const std::string host = host_of(rest);
  if (scheme.empty() || host.empty()) return "";
  std::string_view authority = authority_of(rest);
  std::string_view after = authority;
  // The closing bracket is certain to exist, since host_of returned a non-empty host. "[::1]:8080"
  // leaves ":8080".
  if (!after.empty() && after.front() == '[') after = after.substr(after.find(']') + 1);
  else after = after.substr(std::min(after.size(), after.find(':')));
  // A lone trailing colon counts as no port, so the scheme's default applies.
  std::string port = after.size() > 1 && after.front() == ':' ? std::string(after.substr(1)) : "";
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  // host_of removed the brackets; a colon in the host shows that they must go back.
  const bool v6 = host.find(':') != std::string::npos;
  return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + port;
}

bool is_web_address(std::string_view address) {
  auto [scheme, rest] = split_scheme(address);
  return !scheme.empty() && !host_of(rest).empty();
}

bool is_loopback_address(std::string_view address) {
  auto [scheme, rest] = split_scheme(address);
  if (scheme.empty()) return false;
  const std::string host = host_of(rest);
  if (host == "localhost" || host == "localhost.") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  // Comparing the parsed bytes accepts any spelling of ::1, such as 0:0:0:0:0:0:0:1.
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return false;
}

}  // namespace vantorq::http
