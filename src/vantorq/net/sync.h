#pragma once
// Cloud backup client: account sign-in (browser link or e-mail/password),
// push/pull of the store's change feed, sign-out. All of its state lives in
// the store's settings (cloud_* keys); the client itself holds none.
//
// Every operation is synchronous and may block for up to the transport's
// time-out per request: run them off the UI thread.

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vantorq/net/cloud_transport.h"
#include "vantorq/net/http.h"

namespace vantorq {

class Store;

// Default server address (build setting VANTORQ_CLOUD_URL).
extern const std::string DEFAULT_SERVER;
// Largest number of change records sent in one sync request.
inline constexpr std::size_t SYNC_CHUNK = 2000;
// Records asked for in one answer of a paging server.
inline constexpr long long SYNC_PAGE = 5000;

// Result of a sync: records sent and records received (merged as newer).
struct SyncResult {
  int sent = 0;
  int received = 0;
};

struct ServerCheck;

class Cloud {
 public:
  // Without a transport: device_transport on the store (the libcurl
  // transport that honours the certificate trusted on this device).
  explicit Cloud(Store& store, Transport transport = {});

  // Derived values, read from the store at every use.
  std::string url() const;    // cloud_url or DEFAULT_SERVER, without trailing "/"
  bool logged_in() const;     // cloud_token not empty
  std::string email() const;  // cloud_email when signed in, else ""
  // Code of a pending browser sign-in, or "". Clears an expired one.
  std::string pending_code();

  // The status line shown in the cloud panel (may clear an expired sign-in).
  std::string status();

  // Makes a checked address (check_server) the server address. A server
  // whose certificate the system doesn't trust is used only when `trust` is
  // true: its certificate is then the one accepted for it, on this device
  // only. Moving to another server signs this device out first (the token
  // belongs to the old one and is never sent to the new one) and forgets a
  // pending sign-in. Returns true when it signed the device out.
  bool use_server(const ServerCheck& check, bool trust);
  // Fingerprint of the certificate trusted on this device for url(), or "".
  std::string trusted_certificate() const;

  // Create an account / log in with e-mail and password; the server address is
  // stored first (kept even when the request fails). Signs the device in.
  void register_account(const std::string& server, const std::string& email, const std::string& password);
  void login(const std::string& server, const std::string& email, const std::string& password);
  // Asks the server to send a reset mail; returns its message (may be empty).
  std::string reset_password(const std::string& server, const std::string& email);

  // Starts a browser sign-in; returns the server's answer (at least `url`,
  // `code`, `interval`). Its `url` is checked to be http(s) before anything
  // is stored; open it in the browser and poll.
  nlohmann::json start_browser_sign_in(bool phone = false);
  // Links a phone to the signed-in account: a browser sign-in with the phone
  // flag and this device's token, which the server approves at once (a
  // server that doesn't is a CloudError). Returns
  // the answer (`url`, checked to be http(s), and `expires_in`); the `url`
  // opens the phone app, which collects a token of its own with the one-time
  // code it carries. Nothing is stored here: this device stays as it is.
  nlohmann::json link_phone();
  // What became of a phone link this account started, by the `device_code`
  // of link_phone's answer: "waiting", "connected" or "expired".
  std::string phone_link_state(const std::string& device_code);
  // True once the browser sign-in is complete (the device is then signed in);
  // false while the person hasn't finished yet.
  bool poll_sign_in();
  void cancel_sign_in();

  // Address of an account page: url() followed by path. Check it with
  // http::is_web_address before opening it.
  std::string account_page(std::string_view path = "/account") const;

  // Signs out; always succeeds locally, even without network.
  void logout();
  // Deletes the account on the server, then signs out.
  void delete_account(const std::string& password);

  // Pushes local changes (chunks of SYNC_CHUNK) and merges the server's,
  // page by page, storing the position after each page. A 402 (backups not
  // active) or 507 (account full) stops the push; the pull still runs and
  // the error, with the number received, goes to the caller.
  SyncResult sync();

 private:
  nlohmann::json _call(const std::string& method, const std::string& path,
                       const std::optional<CloudBody>& body = std::nullopt, bool auth = true);
  void _signed_in(const std::string& address, const nlohmann::json& answer);
  std::string _get(const std::string& key, const std::string& fallback = "") const;
  void _set(const std::string& key, const std::string& value);

  Store& store_;
  Transport transport_;
};

}  // namespace vantorq
