#pragma once
// A small cloud backup service and release endpoint for the tests, on
// 127.0.0.1 only (HTTP, or HTTPS with a given certificate). It keeps accounts,
// tokens, a per-account change log numbered by sequence, plans, the browser
// link flow, and lets a test script answers (status + raw body) or make a
// path hang.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace vantorq::testing {

class Peer {
 public:
  struct Seen {
    std::string method, path, authorization, accept, content_type, user_agent, body;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
  };

  // Plain HTTP when cert/key are empty, else HTTPS with them.
  explicit Peer(const std::string& cert_file = "", const std::string& key_file = "");
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int port() const { return port_; }
  std::string base() const;  // "http://127.0.0.1:PORT" or "https://..."

  // Accounts.
  void add_account(const std::string& email, const std::string& password, bool active = true);
  void set_active(const std::string& email, bool active);
  bool has_account(const std::string& email) const;
  int live_tokens(const std::string& email) const;
  // The account's records on the server (latest per uid), by sequence.
  std::vector<nlohmann::json> records(const std::string& email) const;

  // Browser link flow: the person finishes in the browser as `email`.
  void complete_link(const std::string& code, const std::string& email);
  void expire_link(const std::string& code);
  // expires_in sent by /api/link/start; nullopt leaves the member out.
  void set_link_expires_in(std::optional<nlohmann::json> value);

  // The next request to `path` gets this answer instead (queued per path),
  // with a Location header when `location` is not empty.
  void script(const std::string& path, int status, const std::string& body, const std::string& location = "");
  // Every request to `path` waits (without answering) until the peer stops or
  // hanging is switched off.
  void hang(const std::string& path, bool on = true);

  // Release endpoint: answer for GET /repos/{repo}/releases/latest.
  void set_release(const std::string& repo, int status, const std::string& body);

  std::vector<Seen> seen() const;
  std::vector<Seen> seen(const std::string& path) const;
  void clear_seen();

 private:
  struct Account {
    std::string password;
    bool active = true;
    long long seq = 0;
    std::map<std::string, std::pair<long long, nlohmann::json>> records;  // uid -> (seq, record)
  };
  struct Link {
    std::string device_code, code, email;
    bool expired = false;
  };

  void routes();
  std::string new_token(const std::string& email);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mu_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::string> tokens_;  // token -> email
  std::vector<Link> links_;
  std::optional<nlohmann::json> link_expires_in_ = nlohmann::json(900);
  struct Scripted {
    int status;
    std::string body, location;
  };
  std::map<std::string, std::vector<Scripted>> scripted_;
  std::map<std::string, bool> hanging_;
  std::map<std::string, std::pair<int, std::string>> releases_;
  std::vector<Seen> seen_;
  long long counter_ = 0;
};

}  // namespace vantorq::testing
