/*
 * Sends one HTTP request through libcurl and returns its status and body, and judges addresses by
 * scheme and host. perform and the two address checks share split_scheme and host_of, so an
 * address that is_web_address refuses is refused by perform too, before libcurl is touched. Each
 * perform call blocks, uses a handle of its own and gathers the answer in a local string through
 * collect. An answer of any status is returned; failing to get one throws NoAnswer.
 */
#include "vantorq/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace vantorq::http {

namespace {

// Largest answer body accepted; anything bigger is treated as a broken answer.
constexpr std::size_t MAX_BODY = std::size_t{256} << 20;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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

// Host part of an authority (without user info, port or IPv6 brackets).
std::string host_of(std::string_view rest) {
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    // Brackets are handled before the port, as the colons of "[::1]:80" would otherwise cut the
    // host short. An unclosed bracket gives an empty host, which the callers treat as no usable
    // address.
    auto close = authority.find(']');
    if (close == std::string_view::npos) return "";
    return std::string(authority.substr(1, close - 1));
  }
  return lower(authority.substr(0, authority.find(':')));
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (out->size() + n > MAX_BODY) return 0;  // aborts the transfer
  out->append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

bool is_web_address(std::string_view address) {
  auto [scheme, rest] = split_scheme(address);
  return !scheme.empty() && !host_of(rest).empty();
}

// Judges the text alone, with no name lookup: "localhost", any IPv4 address in 127.x.x.x (the top
// byte is compared), or IPv6 ::1 in any spelling inet_pton reads.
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
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw NoAnswer("could not start a network request");
  CURL* c = curl.get();

  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string body;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) throw NoAnswer("out of memory");
    // Appending to a non-empty list returns the same head, so reset alone would free the list just
    // extended. If the append fails, `headers` still owns the old list and frees it.
    headers.release();
    headers.reset(next);
  }

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());

  // Time-out for connecting, and for each wait: the request ends when not one
  // byte arrives for that long. The deadline bounds the whole request.
  const long ms = std::max<long>(1, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // This option takes whole seconds, so the wait is rounded up: 2500 ms gives 3. The minimum of 1
  // matters, as 0 would switch the check off.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, (ms + 999) / 1000));
  if (options.deadline.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.deadline.count()));

  // A redirect is the caller's to judge, never followed here.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.has_body || request.method == "POST") {
      // libcurl does not copy the body, so `request` must stay unchanged until the transfer ends.
      // A POST without a body still sets an empty one, or libcurl would ask its read callback for
      // data. The explicit size keeps zero bytes in the body.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.has_body ? request.body.size() : 0));
    }
  }

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    // The chunk that collect refused is not in `body`, but it holds at most CURL_MAX_WRITE_SIZE
    // bytes, so a body this near the limit means the limit was hit.
    if (rc == CURLE_WRITE_ERROR && body.size() + CURL_MAX_WRITE_SIZE > MAX_BODY) reason = "the answer is too large";
    throw NoAnswer(reason);
  }
  Response response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(body);
  return response;
}

}  // namespace vantorq::http
