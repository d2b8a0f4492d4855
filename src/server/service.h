#pragma once
// The server's behaviour behind its HTTP routes: the JSON API the clients
// call and the pages a person opens in the browser. Backend-independent: all
// state lives in a ServerStore.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "server/server_store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vantorq::server {

class Router;

// A request the server refuses: HTTP status, text for the person, and for 429
// the seconds to wait.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, const std::string& detail, std::int64_t retry_after = 0)
      : std::runtime_error(detail), status_(status), retry_after_(retry_after) {}
  int status() const { return status_; }
  std::int64_t retry_after() const { return retry_after_; }

 private:
  int status_;
  std::int64_t retry_after_;
};

struct Config {
  std::string public_url;          // where people reach the pages, without trailing "/"
  bool signup = true;              // false: only the administrator creates accounts
  bool tls = false;                // served over HTTPS (cookies get Secure)
  int rate_limit = 10;             // attempts per e-mail per window; three times this per client address
  std::int64_t rate_window = 900;  // seconds
  std::string smtp_url;            // smtp(s)://user:pass@host:port, empty: no mail
  std::string smtp_from;
  bool trust_proxy = false;  // take the client address from X-Forwarded-For (behind a reverse proxy)
};

// Sends one mail; throws on failure. Replaceable for tests.
using Mailer = std::function<void(const std::string& to, const std::string& subject, const std::string& text)>;

// Largest sync request.
inline constexpr std::size_t MAX_RECORDS = 2000;
inline constexpr std::size_t MAX_BODY = std::size_t{16} << 20;
// Browser sign-in: lifetime of a code, and the poll interval asked of clients.
inline constexpr std::int64_t LINK_SECONDS = 900;
inline constexpr std::int64_t RESET_SECONDS = 3600;
inline constexpr std::int64_t SESSION_SECONDS = 7 * 86400;

// A moment as "YYYY-MM-DD HH:MM" (UTC), or `none` when absent or 0.
std::string minute_text(std::optional<std::int64_t> seconds, const std::string& none);

// The editions a store can belong to.
bool known_edition(const std::string& edition);
// E-mail as stored (trimmed, ASCII lower case) when it looks like one; nullopt otherwise.
std::optional<std::string> clean_email(const std::string& email);
// nullopt when fine, else the reason for the person.
std::optional<std::string> weak_password(const std::string& password);

class Service {
 public:
  Service(ServerStore& store, Config config, Mailer mailer = {});

  // Installs every route.
  void install(Router& router);

  ServerStore& store() { return store_; }
  const Config& config() const { return config_; }
  // Set before serving (the listen address, when no public address was given).
  void set_public_url(const std::string& url);

  // ---- shared by the API and the pages ----
  std::int64_t now() const;
  // The address rate limits count against: the peer, or with trust_proxy the
  // last address the proxy appended to X-Forwarded-For.
  std::string client_address(const httplib::Request& req) const;
  // Counts an attempt of `action` for the address and the e-mail; 429 when over.
  void limit(const std::string& action, const std::string& address, const std::string& email);
  // The account for these credentials, or 401 (the same answer for an unknown
  // e-mail and a wrong password; it takes as long either way).
  Account check_password(const std::string& email, const std::string& password);
  Account create_account(const std::string& email, const std::string& password);
  // A new device token of the account; returns the secret.
  std::string new_device_token(std::int64_t account, const std::string& label);
  // Starts a password reset; the same outcome whether or not the e-mail has an account.
  std::string start_reset(const std::string& email);
  bool mail_configured() const { return static_cast<bool>(mailer_); }

 private:
  void api_routes(Router& server);
  void page_routes(Router& server);

  ServerStore& store_;
  Config config_;
  Mailer mailer_;
};

// Mail through libcurl's SMTP, or an empty Mailer when no URL is set.
Mailer smtp_mailer(const std::string& url, const std::string& from);

}  // namespace vantorq::server
