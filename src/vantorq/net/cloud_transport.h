#pragma once
// How the cloud client and the server check talk to a server: the one error
// they raise, the shape of a request and its answer, and the default
// transport over http::perform. Kept apart from the client (sync.h) so that
// choosing a server (cloud_server.h) and the client each build on it without
// needing the other.

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "vantorq/net/http.h"

namespace vantorq {

// The one error the cloud client raises. what() is the text for the user;
// code() is the HTTP status of the failed answer, or 0 when no answer came
// or the client refused the call itself. Never contains the access token.
class CloudError : public std::runtime_error {
 public:
  explicit CloudError(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}
  int code() const noexcept { return code_; }
  std::string message() const { return what(); }

 private:
  int code_;
};

// Time-out for connecting and for each wait on an answer.
inline constexpr std::chrono::seconds TIMEOUT{20};
// Deadline of one whole request, however the server trickles its answer.
inline constexpr std::chrono::seconds DEADLINE{60};

// What a transport hands back: the HTTP status and the answer's JSON body
// (the empty object for an empty error body or one that isn't JSON).
struct CloudAnswer {
  int status = 0;
  nlohmann::json body = nlohmann::json::object();
};

// A request body: a JSON object whose members keep their order on the wire.
using CloudBody = nlohmann::ordered_json;

// A replaceable transport: method, full address, body (absent: none sent),
// token (absent or empty: no Authorization header). Throws CloudError (code 0)
// only when no answer arrives (and, for the default transport, when a success
// answer isn't JSON).
using Transport =
    std::function<CloudAnswer(const std::string& method, const std::string& url, const std::optional<CloudBody>& body,
                              const std::optional<std::string>& token)>;

// The default transport over libcurl, with the 20-second time-out, the
// 60-second deadline and the system's certificate store.
CloudAnswer http_transport(const std::string& method, const std::string& url, const std::optional<CloudBody>& body,
                           const std::optional<std::string>& token);

// The same transport with other settings, e.g. a CA file to trust (tests, or a
// self-hosted server with its own certificate authority) or a shorter time-out
// and deadline.
Transport make_http_transport(http::Options options);

}  // namespace vantorq
