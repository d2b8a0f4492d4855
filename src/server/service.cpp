#include "server/service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <thread>

#include "server/router.h"
#include "server/secrets.h"
#include "server/server_log.h"
#include "vantorq/edition.h"

namespace vantorq::server {

std::string minute_text(std::optional<std::int64_t> seconds, const std::string& none) {
  if (!seconds || *seconds <= 0) return none;
  const std::time_t t = static_cast<std::time_t>(*seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

bool known_edition(const std::string& edition) {
  return std::any_of(NAMES.begin(), NAMES.end(), [&](const auto& n) { return n.first == edition; });
}

std::optional<std::string> clean_email(const std::string& email) {
  std::size_t b = 0, e = email.size();
  while (b < e && std::isspace(static_cast<unsigned char>(email[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(email[e - 1]))) --e;
  std::string out = email.substr(b, e - b);
  if (out.size() < 3 || out.size() > 254) return std::nullopt;
  std::size_t at = out.find('@');
  if (at == 0 || at == std::string::npos || at == out.size() - 1 || out.find('@', at + 1) != std::string::npos)
    return std::nullopt;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '<' || c == '>' || c == '"' || c == ',' || c == ';' || c == '\\')
      return std::nullopt;
    c = static_cast<char>(std::tolower(u));
  }
  return out;
}

std::optional<std::string> weak_password(const std::string& password) {
  if (password.size() < 8) return "Choose a password of at least 8 characters.";
  if (password.size() > 1024) return "Choose a password of at most 1024 characters.";
  return std::nullopt;
}

Service::Service(ServerStore& store, Config config, Mailer mailer)
    : store_(store), config_(std::move(config)), mailer_(std::move(mailer)) {
  while (!config_.public_url.empty() && config_.public_url.back() == '/') config_.public_url.pop_back();
  init_secrets();
}

void Service::set_public_url(const std::string& url) {
  config_.public_url = url;
  while (!config_.public_url.empty() && config_.public_url.back() == '/') config_.public_url.pop_back();
}

void Service::install(Router& router) {
  api_routes(router);
  page_routes(router);
  // Only a signed-in device's sync carries a large body; every other route takes the router's small default.
  router.set_body_limit("/api/sync", MAX_BODY);
}

std::int64_t Service::now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string Service::client_address(const httplib::Request& req) const {
  if (config_.trust_proxy) {
    std::string forwarded = req.get_header_value("X-Forwarded-For");
    const auto comma = forwarded.rfind(',');
    if (comma != std::string::npos) forwarded = forwarded.substr(comma + 1);
    const auto b = forwarded.find_first_not_of(' '), e = forwarded.find_last_not_of(' ');
    if (b != std::string::npos) return forwarded.substr(b, e - b + 1);
  }
  return req.remote_addr;
}

void Service::limit(const std::string& action, const std::string& address, const std::string& email) {
  const std::int64_t t = now();
  auto check = [&](const std::string& bucket, int allowed) {
    const auto hit = store_.hit(bucket, t, config_.rate_window);
    if (hit.count > allowed) {
      const std::int64_t wait = std::max<std::int64_t>(1, hit.retry_after);
      throw ApiError(429, "Too many attempts. Try again in " + std::to_string((wait + 59) / 60) + " minutes.", wait);
    }
  };
  check(action + ":address:" + address, config_.rate_limit * 3);
  if (!email.empty()) check(action + ":email:" + email, config_.rate_limit);
}

Account Service::check_password(const std::string& email, const std::string& password) {
  // An unknown e-mail is checked against a throwaway hash, so both failures take as long.
  static const std::string dummy = hash_password(random_token());
  const auto clean = clean_email(email);
  std::optional<Account> account = clean ? store_.account_by_email(*clean) : std::nullopt;
  const bool ok = verify_password(account ? account->password : dummy, password);
  if (!account || !ok) throw ApiError(401, "Wrong e-mail or password.");
  if (needs_rehash(account->password)) store_.set_password(account->id, hash_password(password));
  return *account;
}

Account Service::create_account(const std::string& email, const std::string& password) {
  if (!config_.signup) throw ApiError(403, "This server doesn't take new accounts. Ask its administrator for one.");
  const auto clean = clean_email(email);
  if (!clean) throw ApiError(400, "Enter a valid e-mail address.");
  if (auto why = weak_password(password)) throw ApiError(400, *why);
  auto account = store_.create_account(*clean, hash_password(password), now());
  if (!account) throw ApiError(409, "An account with this e-mail already exists. Log in instead.");
  return *account;
}

std::string Service::new_device_token(std::int64_t account, const std::string& label) {
  const std::string secret = random_token();
  Token t;
  t.account = account;
  t.kind = TokenKind::device;
  t.hash = sha256_hex(secret);
  t.label = label;
  t.created = t.last_used = now();
  store_.add_token(t);
  return secret;
}

std::string Service::start_reset(const std::string& email) {
  const auto clean = clean_email(email);
  if (!clean) throw ApiError(400, "Enter a valid e-mail address.");
  if (!mailer_) return "This server can't send e-mail. Ask the server's administrator to set a new password for you.";
  if (auto account = store_.account_by_email(*clean)) {
    const std::string secret = random_token();
    store_.add_reset(sha256_hex(secret), account->id, now() + RESET_SECONDS);
    const std::string link = config_.public_url + "/reset?token=" + secret;
    // Sent in the background: the answer must not take longer for an existing account.
    std::thread([mailer = mailer_, to = *clean, link] {
      try {
        mailer(to, "Choose a new Vantorq password",
               "Someone asked to choose a new password for your Vantorq backup account.\r\n\r\n"
               "Open this link within one hour to choose it:\r\n" +
                   link + "\r\n\r\nIf it wasn't you, ignore this mail; your password stays as it is.\r\n");
      } catch (const std::exception& e) {
        // The person sees the same message either way; the administrator sees it here.
        log_line(std::string("a password-reset mail could not be sent: ") + e.what());
      }
    }).detach();
  }
  return "If this e-mail has an account here, a link to choose a new password is on its way. It works for one hour.";
}

}  // namespace vantorq::server
