#include "vantorq/net/http.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "vantorq/module_loader.h"
#include "vantorq/net/http_module.h"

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
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  auto at = authority.rfind('@');
  return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

// Host part of an authority (without user info, port or IPv6 brackets).
std::string host_of(std::string_view rest) {
  std::string_view authority = authority_of(rest);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return "";
    return lower(authority.substr(1, close - 1));
  }
  return lower(authority.substr(0, authority.find(':')));
}

// The module's calls, loaded with the first request. Without the module no
// request can be made: that is reported as an answer that never came.
const detail::CurlCalls& curl_calls() {
#if VANTORQ_LOAD_MODULES
  try {
    return module_calls<detail::CurlCalls>(detail::NET_MODULE, "vantorq_net_calls", detail::CURL_CALLS_VERSION);
  } catch (const ModuleError& e) {
    throw NoAnswer(e.what());
  }
#else
  return *vantorq_net_calls();
#endif
}

}  // namespace

std::string normalize_fingerprint(std::string_view text) {
  std::string digits;
  for (char ch : text) {
    if (ch == ':' || ch == ' ' || ch == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return "";
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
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
  if (!after.empty() && after.front() == '[') after = after.substr(after.find(']') + 1);
  else after = after.substr(std::min(after.size(), after.find(':')));
  std::string port = after.size() > 1 && after.front() == ':' ? std::string(after.substr(1)) : "";
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  const bool v6 = host.find(':') != std::string::npos;
  return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + port;
}

Certificate inspect_certificate(const std::string& url, const Options& options) {
  auto [scheme, rest] = split_scheme(url);
  if (scheme != "https" || host_of(rest).empty()) throw NoAnswer("not an https:// address");
  return curl_calls().inspect(url, options);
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
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return false;
}

Response perform(const Request& request, const Options& options) {
  auto [scheme, rest] = split_scheme(request.url);
  if (scheme.empty() || host_of(rest).empty()) throw NoAnswer("not an http:// or https:// address");
  return curl_calls().perform(request, options, scheme == "https");
}

}  // namespace vantorq::http
