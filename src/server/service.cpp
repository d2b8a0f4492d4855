#include "server/service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <iostream>
#include <mutex>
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

std::optional<Account> find_account(ServerStore& store, const std::string& email) {
  const auto normal = clean_email(email);
  if (!normal) return std::nullopt;
  if (auto legacy = legacy_email(email); legacy && *legacy != *normal)
    if (auto account = store.account_by_email(*legacy)) return account;
  return store.account_by_email(*normal);
}

// Runs jobs one after the other on a thread of its own, so that a request is
// answered before the work it asked for is done, and in the same time
// whatever that work turns out to be. At most 256 jobs wait; more are dropped
// (the rate limits keep far below that). Pending jobs are dropped and the
// running one finished when it is destroyed.
class Outbox {
 public:
  Outbox() : thread_([this] { work(); }) {}
  ~Outbox() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      jobs_.clear();
    }
    cv_.notify_one();
    thread_.join();
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      if (jobs_.size() >= 256) return;
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: started once the rest is ready
};

namespace {

// The key of a bucket of attempts, parts joined by a control character that
// no checked e-mail address holds.
std::string bucket_of(const std::string& action, const std::string& address, const std::string& email = "") {
  return action + '\x1f' + address + '\x1f' + email;
}

std::string minutes_text(std::int64_t seconds) {
  const std::int64_t minutes = (seconds + 59) / 60;
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace

std::optional<std::string> weak_password(const std::string& password) {
  if (password.size() < 8) return "Choose a password of at least 8 characters.";
  if (password.size() > 1024) return "Choose a password of at most 1024 characters.";
  return std::nullopt;
}

Service::Service(ServerStore& store, Config config, Mailer mailer)
    : store_(store), config_(std::move(config)), mailer_(std::move(mailer)) {
  while (!config_.public_url.empty() && config_.public_url.back() == '/') config_.public_url.pop_back();
  init_secrets();
  if (mailer_) outbox_ = std::make_shared<Outbox>();
}

void Service::set_public_url(const std::string& url) {
  config_.public_url = url;
  while (!config_.public_url.empty() && config_.public_url.back() == '/') config_.public_url.pop_back();
}

void Service::install(Router& router) {
  api_routes(router);
  page_routes(router);
  app_routes(router);
  // Only a signed-in device's sync carries a large body; every other route takes the router's small default.
  router.set_body_limit("/api/sync", MAX_BODY);
  // A device's token is checked as soon as its request's head arrives: a body
  // sent without a valid one is never read.
  auto token_check = [this](const httplib::Request& req) { bearer_account(req); };
  router.set_head_check("POST", "/api/sync", token_check);
  router.set_head_check("POST", "/api/logout", token_check);
  router.set_head_check("DELETE", "/api/account", token_check);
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

void Service::check_attempts(const std::string& bucket, int allowed, std::int64_t t) {
  const std::vector<std::int64_t> times = store_.attempts(bucket, t - config_.rate_window);
  if (static_cast<int>(times.size()) < allowed) return;
  // Free again once enough of them have left the window.
  const std::int64_t wait =
      std::max<std::int64_t>(1, times[times.size() - static_cast<std::size_t>(allowed)] + config_.rate_window - t);
  throw ApiError(429, "Too many attempts. Try again in " + minutes_text(wait) + ".", wait);
}

void Service::limit(const std::string& action, const std::string& address, const std::string& email) {
  const std::int64_t t = now();
  const std::string from_address = bucket_of(action, address);
  check_attempts(from_address, config_.rate_limit * 3, t);
  if (!email.empty()) check_attempts(bucket_of(action, address, email), config_.rate_limit, t);
  store_.add_attempt(from_address, "", t, t - config_.rate_window);
  if (!email.empty()) store_.add_attempt(bucket_of(action, address, email), email, t, t - config_.rate_window);
}

Account Service::check_password(const std::string& email, const std::string& password) {
  // An unknown e-mail is checked against a throwaway hash, so both failures take as long.
  static const std::string dummy = hash_password(random_token());
  std::optional<Account> account = find_account(store_, email);
  const bool ok = verify_password(account ? account->password : dummy, password);
  if (!account || !ok) throw ApiError(401, "Wrong e-mail or password.");
  if (needs_rehash(account->password)) store_.set_password(account->id, hash_password(password));
  return *account;
}

Account Service::sign_in(const std::string& email, const std::string& password, const std::string& address) {
  const std::int64_t t = now();
  const std::string normal = clean_email(email).value_or("");
  const std::string from_address = bucket_of("login", address), pair = bucket_of("login", address, normal);
  check_attempts(from_address, config_.rate_limit * 3, t);
  check_attempts(pair, config_.rate_limit, t);
  try {
    Account a = check_password(email, password);
    store_.clear_hits(pair);
    return a;
  } catch (const ApiError&) {
    store_.add_attempt(from_address, "", t, t - config_.rate_window);
    store_.add_attempt(pair, normal, t, t - config_.rate_window);
    throw;
  }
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
  // Whether the account exists is found out after the answer: the request
  // does the same work either way.
  outbox_->post([this, typed = email] {
    try {
      auto account = find_account(store_, typed);
      if (!account) return;
      // However many addresses ask, an account's mailbox gets a few links per window.
      const std::int64_t t = now();
      const std::string sent = bucket_of("mail", "", account->email);
      if (static_cast<int>(store_.attempts(sent, t - config_.rate_window).size()) >= config_.rate_limit) return;
      store_.add_attempt(sent, "", t, t - config_.rate_window);
      const std::string secret = random_token();
      store_.add_reset(sha256_hex(secret), account->id, t + RESET_SECONDS);
      const std::string link = config_.public_url + "/reset?token=" + secret;
      mailer_(account->email, "Choose a new Vantorq password",
              "Someone asked to choose a new password for your Vantorq backup account.\r\n\r\n"
              "Open this link within one hour to choose it:\r\n" +
                  link + "\r\n\r\nIf it wasn't you, ignore this mail; your password stays as it is.\r\n");
    } catch (const std::exception& e) {
      // The person saw the same answer either way; the administrator reads why here.
      log_line(std::string("a password-reset mail could not be sent: ") + e.what());
    }
  });
  return "If this e-mail has an account here, a link to choose a new password is on its way. It works for one hour.";
}

}  // namespace vantorq::server
