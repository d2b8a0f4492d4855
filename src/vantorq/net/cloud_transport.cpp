/*
 * Carries one cloud call over HTTP: a JSON body and a bearer token go out, a status and parsed
 * JSON come back. Both public transports end in transport_with() and differ only in where their
 * options come from. Failures to get an answer become CloudError with code 0, whereas an HTTP
 * error status is returned as an ordinary answer for the caller to judge.
 */
#include "vantorq/net/cloud_transport.h"

#include <utility>

#include "vantorq/net/server_text.h"
#include "vantorq/util.h"

namespace vantorq {

namespace {

using nlohmann::json;

// What the lifter reads when the server presents another certificate than
// the one trusted for it on this device.
std::string certificate_changed_text(const std::string& url, const std::string& fingerprint) {
  // Only the origin is shown, so the path of the failed request stays out of the message and the
  // suggested command.
  const std::string origin = http::origin_of(url);
  return "The server's certificate has changed: " + origin + " now presents SHA-256 " + fingerprint +
         ", not the certificate trusted for it on this device. Nothing was sent. This may be someone intercepting the "
         "connection. If the server's administrator renewed the certificate, compare this fingerprint with the one "
         "the server printed when it started, then trust it: vantorq-cli cloud server " +
         origin + " --trust " + fingerprint + " (in the desktop program: \"Server...\" in the Cloud backup panel).";
}

CloudAnswer transport_with(const http::Options& options, const std::string& method, const std::string& url,
                           const std::optional<CloudBody>& body, const std::optional<std::string>& token) {
  http::Request request;
  request.method = method;
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  if (token && !token->empty()) request.headers.emplace_back("Authorization", "Bearer " + *token);
  if (body) {
    // Compact output with UTF-8 left as it is; the replace handler puts U+FFFD for invalid bytes,
    // where the default would throw.
    request.body = body->dump(-1, ' ', false, json::error_handler_t::replace);
    // An empty body text can't stand for "no body", so the flag must be set along with it.
    request.has_body = true;
  }
  http::Response response;
  try {
    response = http::perform(request, options);
  } catch (const http::CertificateChanged& e) {
    // CertificateChanged derives from NoAnswer, so this handler has to come first, or the lifter
    // would read the general "Can't reach the server" text.
    throw CloudError(certificate_changed_text(url, e.fingerprint()), 0);
  } catch (const http::NoAnswer& e) {
    throw CloudError(
        "Can't reach the server (" + clean_server_text(e.what()) + "). Check the address and your connection.", 0);
  }
  CloudAnswer answer;
  answer.status = static_cast<int>(response.status);
  // Has to precede parsing: blank text isn't JSON, and a 204 without a body would otherwise be
  // raised as an error.
  if (trim(response.body).empty()) return answer;  // empty body: the empty object
  // The false argument turns off exceptions; a text that doesn't parse gives a discarded value,
  // tested below.
  json parsed = json::parse(response.body, nullptr, false);
  if (answer.status >= 200 && answer.status <= 299) {
    if (parsed.is_discarded())
      throw CloudError("The server's answer isn't JSON (status " + std::to_string(answer.status) + ").", 0);
    answer.body = std::move(parsed);
  } else if (!parsed.is_discarded()) {
    // An error page in HTML, say with status 502, skips this and leaves the empty object beside
    // its status.
    answer.body = std::move(parsed);
  }
  return answer;
}

}  // namespace

CloudAnswer http_transport(const std::string& method, const std::string& url, const std::optional<CloudBody>& body,
                           const std::optional<std::string>& token) {
  http::Options options;
  options.timeout = TIMEOUT;
  options.deadline = DEADLINE;
  return transport_with(options, method, url, body, token);
}

Transport make_http_transport(http::Options options) {
  // The options live inside the returned function, so it can be called repeatedly after the
  // caller's own copy is gone.
  return [options = std::move(options)](const std::string& method, const std::string& url,
                                        const std::optional<CloudBody>& body, const std::optional<std::string>& token) {
    return transport_with(options, method, url, body, token);
  };
}

}  // namespace vantorq
