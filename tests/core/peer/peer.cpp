#include "peer/peer.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "vantorq/common/change_record.h"

namespace vantorq::testing {

using nlohmann::json;

namespace {

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

json detail(const std::string& text) { return json{{"detail", text}}; }

// Whether an incoming record replaces the held one: the program's own rule
// (newer stamp; equal stamps settled the same way everywhere). Records the
// rule cannot read (tests send some on purpose) fall back to the stamps alone.
bool replaces(const json& incoming, const json& held) {
  try {
    return incoming_wins(normalize_change_record(incoming), normalize_change_record(held));
  } catch (const std::exception&) {
    // Stamps are compared as text. A missing one reads as "" and loses to any other, and on a tie
    // the held record stays.
    return incoming.value("updated", "") > held.value("updated", "");
  }
}

}  // namespace

Peer::Peer(const std::string& cert_file, const std::string& key_file) {
  if (!cert_file.empty()) {
    auto ssl = std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str());
    if (!ssl->is_valid()) throw std::runtime_error("peer: TLS server could not load its certificate");
    server_ = std::move(ssl);
    tls_ = true;
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Routes are in place before the thread starts listening, so the first request already finds its
  // handler.
  routes();
  // Binding here rather than on the thread makes the port known, and base() usable, once the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("peer: could not bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits for the listening thread to come up, for at most 500 turns of 2 ms, about one second.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

Peer::~Peer() {
  // Set first, because it releases handlers waiting in the hang loop; otherwise the join could
  // wait for a held request forever.
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string Peer::base() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void Peer::add_account(const std::string& email, const std::string& password, bool active) {
  std::lock_guard lock(mu_);
  // An account already under this e-mail is replaced: its records are gone and its sequence
  // restarts at 0.
  accounts_[email] = Account{password, active, 0, {}};
}

void Peer::set_active(const std::string& email, bool active) {
  std::lock_guard lock(mu_);
  accounts_.at(email).active = active;
}

bool Peer::has_account(const std::string& email) const {
  std::lock_guard lock(mu_);
  return accounts_.count(email) > 0;
}

int Peer::live_tokens(const std::string& email) const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const auto& [token, who] : tokens_) n += who == email;
  return n;
}

std::vector<json> Peer::records(const std::string& email) const {
  std::lock_guard lock(mu_);
  // Records are stored by uid; keying them by sequence number returns them in the order they were
  // accepted. A replaced record moves to its newer position.
  std::map<long long, json> by_seq;
  for (const auto& [uid, entry] : accounts_.at(email).records) by_seq[entry.first] = entry.second;
  std::vector<json> out;
  for (auto& [seq, rec] : by_seq) out.push_back(rec);
  return out;
}

// Giving the link an e-mail is what turns the next poll from pending into a sign-in. The account
// must exist by then, since signed_in looks it up with at().
void Peer::complete_link(const std::string& code, const std::string& email) {
  std::lock_guard lock(mu_);
  for (auto& l : links_)
    if (l.code == code) l.email = email;
}

void Peer::expire_link(const std::string& code) {
  std::lock_guard lock(mu_);
  for (auto& l : links_)
    if (l.code == code) l.expired = true;
}

// With no value, the link answer leaves out "expires_in". Any JSON value is passed on as it is,
// even one that isn't a number.
void Peer::set_link_expires_in(std::optional<json> value) {
  std::lock_guard lock(mu_);
  link_expires_in_ = std::move(value);
}

// Answers queue up per path and each serves one request: after two calls for "/api/sync", the
// first two requests get those answers and the third reaches the real handler.
void Peer::script(const std::string& path, int status, const std::string& body, const std::string& location) {
  std::lock_guard lock(mu_);
  scripted_[path].push_back(Scripted{status, body, location});
}

void Peer::hang(const std::string& path, bool on) {
  std::lock_guard lock(mu_);
  hanging_[path] = on;
}

void Peer::set_release(const std::string& repo, int status, const std::string& body) {
  std::lock_guard lock(mu_);
  // Stored under the full request path, which is the key the release route looks up.
  releases_["/repos/" + repo + "/releases/latest"] = {status, body};
}

std::vector<Peer::Seen> Peer::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

std::vector<Peer::Seen> Peer::seen(const std::string& path) const {
  std::lock_guard lock(mu_);
  std::vector<Seen> out;
  for (const auto& s : seen_)
    if (s.path == path) out.push_back(s);
  return out;
}

void Peer::clear_seen() {
  std::lock_guard lock(mu_);
  seen_.clear();
}

// Takes no lock itself, so the caller must hold mu_. The counter, shared with the link codes,
// keeps tokens distinct even for repeated sign-ins to one account.
std::string Peer::new_token(const std::string& email) {
  std::string token =
      "tk" + std::to_string(++counter_) + "x" + std::to_string(std::hash<std::string>{}(email) % 100000);
  tokens_[token] = email;
  return token;
}

void Peer::routes() {
  // Every request: record it, honour hangs and scripted answers, then run `real`.
  auto wrap = [this](auto real) {
    return [this, real](const httplib::Request& req, httplib::Response& res) {
      {
        // Logged before any waiting, so a test can see a request that is still being held.
        std::lock_guard lock(mu_);
        seen_.push_back(Seen{req.method, req.path, req.get_header_value("Authorization"),
                             req.get_header_value("Accept"), req.get_header_value("Content-Type"),
                             req.get_header_value("User-Agent"), req.body});
      }
      while (!stopping_) {
        {
          // The lock is taken anew on each turn and released before the sleep; hang(path, false)
          // and other requests could not get through if it were kept.
          std::lock_guard lock(mu_);
          auto it = hanging_.find(req.path);
          if (it == hanging_.end() || !it->second) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      {
        std::lock_guard lock(mu_);
        auto it = scripted_.find(req.path);
        if (it != scripted_.end() && !it->second.empty()) {
          // Copied, because the erase on the next line destroys the queued original.
          const Scripted next = it->second.front();
          it->second.erase(it->second.begin());
          res.status = next.status;
          if (!next.location.empty()) res.set_header("Location", next.location);
          res.set_content(next.body, "application/json");
          // A scripted answer ends here: the body isn't parsed and no account, token or record
          // changes.
          return;
        }
      }
      // An empty body counts as {}, which lets GET and bodiless requests through. Parsing with
      // exceptions off yields a discarded value for bad JSON, answered with 400 below.
      json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
      // Held until the handler returns, so handlers use the members directly and must not call the
      // methods that lock mu_.
      std::lock_guard lock(mu_);
      if (body.is_discarded() || !body.is_object()) return answer(res, 400, detail("Send a JSON object."));
      real(req, res, body);
    };
  };
  // The signed-in account of a request, or nullptr after answering 401.
  auto account_of = [this](const httplib::Request& req, httplib::Response& res, std::string* email) -> Account* {
    const std::string auth = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    auto it = auth.rfind(prefix, 0) == 0 ? tokens_.find(auth.substr(prefix.size())) : tokens_.end();
    // A token whose account no longer exists is refused as well, which keeps the at() below from
    // throwing.
    if (it == tokens_.end() || !accounts_.count(it->second)) {
      answer(res, 401, detail("Your session has ended. Sign in again."));
      return nullptr;
    }
    if (email) *email = it->second;
    // The pointer refers into accounts_ and is good only while mu_ is held and the account isn't
    // erased.
    return &accounts_.at(it->second);
  };
  auto signed_in = [this](const std::string& email) {
    return json{{"token", new_token(email)}, {"email", email}, {"plan", {{"active", accounts_.at(email).active}}}};
  };

  server_->Post("/api/register",
                wrap([this, signed_in](const httplib::Request&, httplib::Response& res, const json& b) {
                  const std::string email = b.value("email", ""), password = b.value("password", "");
                  if (email.empty() || password.size() < 8)
                    return answer(res, 400, detail("Enter an e-mail and a password of 8 characters or more."));
                  if (accounts_.count(email))
                    return answer(res, 409, detail("An account with this e-mail already exists."));
                  accounts_[email] = Account{password, true, 0, {}};
                  answer(res, 200, signed_in(email));
                }));
  server_->Post("/api/login", wrap([this, signed_in](const httplib::Request&, httplib::Response& res, const json& b) {
                  const std::string email = b.value("email", "");
                  auto it = accounts_.find(email);
                  // An unknown e-mail and a wrong password get the same answer, so a client can't
                  // tell them apart.
                  if (it == accounts_.end() || it->second.password != b.value("password", ""))
                    return answer(res, 401, detail("Wrong e-mail or password."));
                  answer(res, 200, signed_in(email));
                }));
  server_->Post("/api/password-reset", wrap([](const httplib::Request&, httplib::Response& res, const json& b) {
                  // The accounts aren't consulted: the reply is the same whether or not the e-mail
                  // is registered.
                  answer(
                      res, 200,
                      json{{"message", "If " + b.value("email", "") + " has an account, a reset link is on its way."}});
                }));
  server_->Post("/api/logout", wrap([this](const httplib::Request& req, httplib::Response& res, const json&) {
                  const std::string auth = req.get_header_value("Authorization");
                  // 7 is the length of "Bearer ". Only this token ends, and an unknown or missing
                  // one still gets 200.
                  if (auth.rfind("Bearer ", 0) == 0) tokens_.erase(auth.substr(7));
                  answer(res, 200, json::object());
                }));
  server_->Delete("/api/account",
                  wrap([this, account_of](const httplib::Request& req, httplib::Response& res, const json& b) {
                    std::string email;
                    Account* acc = account_of(req, res, &email);
                    if (!acc) return;
                    // The token alone isn't enough to delete an account. A wrong password gives
                    // 403 and leaves the session alive.
                    if (acc->password != b.value("password", "")) return answer(res, 403, detail("Wrong password."));
                    accounts_.erase(email);
                    // Ends the account's sessions on every device, not just the one asking. acc is
                    // dangling from the erase above on, so the loop uses the copied e-mail.
                    for (auto it = tokens_.begin(); it != tokens_.end();)
                      it = it->second == email ? tokens_.erase(it) : std::next(it);
                    answer(res, 200, json::object());
                  }));
  server_->Post("/api/link/start", wrap([this](const httplib::Request&, httplib::Response& res, const json& b) {
                  ++counter_;
                  Link link{"dev" + std::to_string(counter_), "CODE" + std::to_string(counter_), "", false};
                  links_.push_back(link);
                  json out{{"device_code", link.device_code},
                           {"code", link.code},
                           {"url", base() + "/link?code=" + link.code + "&edition=" + b.value("edition", "")},
                           {"interval", 2}};
                  if (link_expires_in_) out["expires_in"] = *link_expires_in_;
                  answer(res, 200, out);
                }));
  server_->Post("/api/link/poll",
                wrap([this, signed_in](const httplib::Request&, httplib::Response& res, const json& b) {
                  const std::string device = b.value("device_code", "");
                  for (auto it = links_.begin(); it != links_.end(); ++it) {
                    if (it->device_code != device) continue;
                    // Checked before the e-mail, so an expired link never signs in, even if it was
                    // completed.
                    if (it->expired) return answer(res, 410, detail("This sign-in has expired."));
                    if (it->email.empty()) return answer(res, 200, json{{"pending", true}});
                    // Copied before the erase destroys the link. A completed link works once;
                    // polling it again gives 404.
                    const std::string email = it->email;
                    links_.erase(it);
                    return answer(res, 200, signed_in(email));
                  }
                  answer(res, 404, detail("Unknown sign-in code."));
                }));
  server_->Post("/api/sync",
                wrap([this, account_of](const httplib::Request& req, httplib::Response& res, const json& b) {
                  Account* acc = account_of(req, res, nullptr);
                  if (!acc) return;
                  const json changes = b.value("changes", json::array());
                  if (!changes.is_array() || !b.contains("since"))
                    return answer(res, 400, detail("Send since and changes."));
                  // An inactive account can still fetch its records by sending an empty list; only
                  // uploading is refused.
                  if (!acc->active && !changes.empty())
                    return answer(res, 402, detail("Backups aren't active for this account."));
                  for (const auto& rec : changes) {
                    const std::string uid = rec.value("uid", "");
                    auto it = acc->records.find(uid);
                    if (it != acc->records.end() && !replaces(rec, it->second.second)) continue;
                    // Each accepted record takes a fresh sequence number, so devices that synced
                    // earlier will receive it. With seq at 4 and two changes of which one loses to
                    // the held record, the other is stored as 5 and seq ends at 5.
                    acc->records[uid] = {++acc->seq, rec};
                  }
                  const long long since = b["since"].get<long long>();
                  // Collected after the upload, so records accepted in this same request come back
                  // too. The map sorts them by sequence, and a client that sends the returned
                  // "seq" as its next "since" gets only later ones.
                  std::map<long long, json> after;
                  for (const auto& [uid, entry] : acc->records)
                    if (entry.first > since) after[entry.first] = entry.second;
                  json out{{"changes", json::array()}, {"seq", acc->seq}, {"plan", {{"active", acc->active}}}};
                  for (auto& [seq, rec] : after) out["changes"].push_back(rec);
                  answer(res, 200, out);
                }));
  // The pattern's .+ also matches a slash, so a repository given as owner/name fits.
  server_->Get(R"(/repos/.+/releases/latest)",
               wrap([this](const httplib::Request& req, httplib::Response& res, const json&) {
                 auto it = releases_.find(req.path);
                 if (it == releases_.end()) return answer(res, 404, json{{"message", "Not Found"}});
                 res.status = it->second.first;
                 res.set_content(it->second.second, "application/json");
               }));
}

}  // namespace vantorq::testing
