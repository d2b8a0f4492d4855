#pragma once
// The server's behaviour behind its HTTP routes: the JSON API the clients
// call and the pages a person opens in the browser. Backend-independent: all
// state lives in a ServerStore.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "server/email.h"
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

// Default quota of an account, all editions together: about five years of
// heavy logging (a year is some 20,000 records of 250 bytes).
inline constexpr std::int64_t DEFAULT_QUOTA_RECORDS = 100000;
inline constexpr std::int64_t DEFAULT_QUOTA_MB = 50;

struct Config {
  std::string public_url;          // where people reach the pages, without trailing "/"
  bool signup = true;              // false: only the administrator creates accounts
  bool tls = false;                // served over HTTPS (cookies get Secure)
  int rate_limit = 10;             // attempts per account and client address per window; three times this per address
  std::int64_t rate_window = 900;  // seconds, a sliding window
  std::string smtp_url;            // smtp(s)://user@host:port, empty: no mail
  std::string smtp_from;
  std::string smtp_password;  // from a file or the environment; empty: the URL's own, if any
  bool trust_proxy = false;   // take the client address from X-Forwarded-For (behind a reverse proxy)
  // Per account: records, and bytes of their JSON texts (MB of 1,000,000 bytes); 0: no limit.
  Usage quota{DEFAULT_QUOTA_RECORDS, DEFAULT_QUOTA_MB * 1000000};
};

// Sends one mail; throws on failure. Replaceable for tests.
using Mailer = std::function<void(const std::string& to, const std::string& subject, const std::string& text)>;

// Largest sync request.
inline constexpr std::size_t MAX_RECORDS = 2000;
inline constexpr std::size_t MAX_BODY = std::size_t{16} << 20;
// Browser sign-in: lifetime of a code, and the poll interval asked of clients.
inline constexpr std::int64_t LINK_SECONDS = 900;
// A phone linked from a signed-in desktop: the QR code on its screen is good this long.
inline constexpr std::int64_t PHONE_LINK_SECONDS = 120;
inline constexpr std::int64_t RESET_SECONDS = 3600;
inline constexpr std::int64_t SESSION_SECONDS = 7 * 86400;

// A moment as "YYYY-MM-DD HH:MM" (UTC), or `none` when absent or 0.
std::string minute_text(std::optional<std::int64_t> seconds, const std::string& none);

// The editions a store can belong to.
bool known_edition(const std::string& edition);
// nullopt when fine, else the reason for the person.
std::optional<std::string> weak_password(const std::string& password);
// The account of an e-mail address as typed (by its normal form, or by the
// form an older account kept), if any.
std::optional<Account> find_account(ServerStore& store, const std::string& email);

class Outbox;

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
  // Counts an attempt of `action` from the address for the e-mail (in its
  // normal form, or empty); 429 when the address, or the e-mail from that
  // address, has used up its attempts of the last window.
  void limit(const std::string& action, const std::string& address, const std::string& email);
  // The account for these credentials, or 401 (the same answer for an unknown
  // e-mail and a wrong password; it takes as long either way).
  Account check_password(const std::string& email, const std::string& password);
  // check_password for a sign-in from `address`: only failures count, per
  // address and per e-mail and address, so that someone guessing elsewhere
  // never locks the owner out; 429 when either has failed too often in the
  // last window. A success forgets the failures of the e-mail at that address.
  Account sign_in(const std::string& email, const std::string& password, const std::string& address);
  Account create_account(const std::string& email, const std::string& password);
  // A new device token of the account; returns the secret.
  std::string new_device_token(std::int64_t account, const std::string& label);
  // Starts a password reset; the same outcome whether or not the e-mail has an account.
  std::string start_reset(const std::string& email);
  bool mail_configured() const { return static_cast<bool>(mailer_); }
  // The account of the request's device token ("Authorization: Bearer ..."), or 401;
  // `hash_out` receives the token's hash.
  Account bearer_account(const httplib::Request& req, std::string* hash_out = nullptr);

 private:
  void api_routes(Router& server);
  void page_routes(Router& server);
  void app_routes(Router& server);  // the phone app's files and what it shows
  // 429 when `bucket` holds `allowed` attempts in the last window.
  void check_attempts(const std::string& bucket, int allowed, std::int64_t t);

  ServerStore& store_;
  Config config_;
  Mailer mailer_;
  std::shared_ptr<Outbox> outbox_;  // last: its work ends before the rest goes
};

// Mail through libcurl's SMTP, or an empty Mailer when no URL is set. A
// non-empty `password` is used with the URL's user name.
Mailer smtp_mailer(const std::string& url, const std::string& from, const std::string& password = "");

}  // namespace vantorq::server
