#include "vantorq/net/sync.h"

#include <chrono>
#include <climits>
#include <utility>

#include "vantorq/clock.h"
#include "vantorq/edition.h"
#include "vantorq/net/cloud_server.h"
#include "vantorq/net/server_text.h"
#include "vantorq/storage.h"
#include "vantorq/util.h"

namespace vantorq {

const std::string DEFAULT_SERVER = VANTORQ_CLOUD_URL;

namespace {

using nlohmann::json;

constexpr int DEFAULT_LINK_SECONDS = 900;

// JSON truthiness: false, null, 0, "" and empty containers are false.
bool truthy(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return false;
    case json::value_t::boolean:
      return v.get<bool>();
    case json::value_t::number_integer:
      return v.get<long long>() != 0;
    case json::value_t::number_unsigned:
      return v.get<unsigned long long>() != 0;
    case json::value_t::number_float:
      return v.get<double>() != 0.0;
    case json::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
      return !v.empty();
    default:
      return true;
  }
}

[[noreturn]] void malformed(const std::string& what) { throw CloudError("The server's answer " + what + ".", 0); }

// A member that must be text.
std::string text_member(const json& answer, const char* name) {
  auto it = answer.find(name);
  if (it == answer.end() || it->is_null()) malformed(std::string("is missing \"") + name + "\"");
  if (!it->is_string()) malformed(std::string("has an invalid \"") + name + "\"");
  return it->get<std::string>();
}

// Token and e-mail of a completed sign-in, checked before anything is stored.
std::pair<std::string, std::string> sign_in_fields(const json& answer) {
  std::string token = text_member(answer, "token");
  if (token.empty()) malformed("is missing \"token\"");
  return {std::move(token), text_member(answer, "email")};
}

// `expires_in` read as a whole number (fraction dropped); 900 when missing.
long long expires_in(const json& answer) {
  auto it = answer.find("expires_in");
  if (it == answer.end() || it->is_null()) return DEFAULT_LINK_SECONDS;
  if (it->is_number_integer() || it->is_number_unsigned()) return it->get<long long>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (d > -1e15 && d < 1e15) return static_cast<long long>(d);
  }
  if (it->is_string()) {
    if (auto v = parse_int(it->get<std::string>())) return *v;
  }
  malformed("has an invalid \"expires_in\"");
}

}  // namespace

Cloud::Cloud(Store& store, Transport transport) : store_(store), transport_(std::move(transport)) {
  if (!transport_) transport_ = device_transport(store_);
}

std::string Cloud::_get(const std::string& key, const std::string& fallback) const { return store_.get(key, fallback); }

void Cloud::_set(const std::string& key, const std::string& value) { store_.set(key, value); }

std::string Cloud::url() const {
  std::string stored = _get("cloud_url");
  return clean_server_address(stored.empty() ? DEFAULT_SERVER : stored);
}

bool Cloud::logged_in() const { return !_get("cloud_token").empty(); }

std::string Cloud::email() const { return logged_in() ? _get("cloud_email") : std::string(); }

std::string Cloud::pending_code() {
  if (_get("cloud_link_device").empty()) return "";
  const double until = parse_real(_get("cloud_link_until")).value_or(0.0);
  if (epoch_now() > until) {
    cancel_sign_in();
    return "";
  }
  return _get("cloud_link_code");
}

std::string Cloud::status() {
  if (!logged_in()) {
    if (!pending_code().empty()) return "Finish on the website, then come back here - it connects by itself";
    return "Not signed in - your data is only on this device. Accounts are free.";
  }
  const std::string who = email();
  if (_get("cloud_backup_active", "1") == "0")
    return "Signed in as " + who + " - backups aren't active for this account (restore still works)";
  std::string line = "Signed in as " + who;
  std::string last = _get("cloud_last_sync");
  if (!last.empty()) {
    std::string when = last.substr(0, 16);
    if (when.size() > 10 && when[10] == 'T') when[10] = ' ';
    line += " - last backup " + when + " UTC";
  }
  return line;
}

nlohmann::json Cloud::_call(const std::string& method, const std::string& path, const std::optional<CloudBody>& body,
                            bool auth) {
  const std::string base = url();
  if (auto problem = server_address_problem(base)) throw CloudError(*problem, 0);

  std::optional<std::string> token;
  if (auth) token = _get("cloud_token");
  CloudAnswer answer = transport_(method, base + path, body, token);
  clean_server_json(answer.body);  // nothing from the server is shown or stored with control characters

  if (answer.status == 401 && auth) _set("cloud_token", "");
  if (answer.status >= 300 && answer.status <= 399)
    throw CloudError(
        "The server answered with a redirect (" + std::to_string(answer.status) + "). Check the server address.",
        answer.status);
  if (answer.status >= 400) {
    const json& b = answer.body;
    if (b.is_object()) {
      auto it = b.find("detail");
      if (it != b.end() && it->is_string()) throw CloudError(it->get<std::string>(), answer.status);
    }
    throw CloudError("Server error (" + std::to_string(answer.status) + ")", answer.status);
  }
  if (!answer.body.is_object()) malformed("isn't a JSON object");
  auto plan = answer.body.find("plan");
  if (plan != answer.body.end() && plan->is_object()) {
    auto active = plan->find("active");
    _set("cloud_backup_active", active != plan->end() && truthy(*active) ? "1" : "0");
  }
  return std::move(answer.body);
}

void Cloud::_signed_in(const std::string& address, const nlohmann::json& answer) {
  auto [token, mail] = sign_in_fields(answer);
  _set("cloud_url", clean_server_address(address));
  _set("cloud_token", token);
  _set("cloud_email", mail);
  _set("cloud_seq", "0");
  _set("cloud_pushed", "");
}

bool Cloud::use_server(const ServerCheck& check, bool trust) {
  if (!check.trusted && !trust) throw CloudError("The server's certificate isn't trusted. Nothing was changed.", 0);
  if (auto problem = server_address_problem(check.address)) throw CloudError(*problem, 0);
  bool signed_out = false;
  if (http::origin_of(check.address) != http::origin_of(url())) {
    if (logged_in()) {
      logout();  // on the old server, with what is trusted for it
      signed_out = true;
    }
    cancel_sign_in();
  }
  _set("cloud_cert", check.trusted ? "" : check.fingerprint);
  _set("cloud_cert_for", check.trusted ? "" : http::origin_of(check.address));
  _set("cloud_url", check.address);
  return signed_out;
}

std::string Cloud::trusted_certificate() const {
  const std::string pinned = _get("cloud_cert");
  return !pinned.empty() && _get("cloud_cert_for") == http::origin_of(url()) ? pinned : std::string();
}

void Cloud::register_account(const std::string& server, const std::string& mail, const std::string& password) {
  _set("cloud_url", clean_server_address(server));
  json answer = _call("POST", "/api/register", CloudBody{{"email", mail}, {"password", password}}, false);
  _signed_in(server, answer);
}

void Cloud::login(const std::string& server, const std::string& mail, const std::string& password) {
  _set("cloud_url", clean_server_address(server));
  json answer = _call("POST", "/api/login", CloudBody{{"email", mail}, {"password", password}}, false);
  _signed_in(server, answer);
}

std::string Cloud::reset_password(const std::string& server, const std::string& mail) {
  _set("cloud_url", clean_server_address(server));
  json answer = _call("POST", "/api/password-reset", CloudBody{{"email", mail}}, false);
  auto it = answer.find("message");
  return it != answer.end() && it->is_string() ? it->get<std::string>() : std::string();
}

nlohmann::json Cloud::start_browser_sign_in(bool phone) {
  json answer = _call("POST", "/api/link/start", CloudBody{{"edition", edition()}, {"phone", phone}}, false);
  const std::string device = text_member(answer, "device_code");
  const std::string code = text_member(answer, "code");
  const std::string page = text_member(answer, "url");
  if (!http::is_web_address(page)) malformed("has a sign-in \"url\" that isn't a web address");
  const long long seconds = expires_in(answer);
  _set("cloud_link_device", device);
  _set("cloud_link_code", code);
  _set("cloud_link_url", page);
  _set("cloud_link_until", seconds_text(epoch_now() + static_cast<double>(seconds)));
  return answer;
}

nlohmann::json Cloud::link_phone() {
  if (!logged_in()) throw CloudError("Sign in first", 0);
  json answer = _call("POST", "/api/link/start", CloudBody{{"edition", edition()}, {"phone", true}});
  // A server that doesn't link phones answers with an ordinary sign-in that nobody would finish.
  auto approved = answer.find("approved");
  if (approved == answer.end() || !approved->is_boolean() || !approved->get<bool>())
    throw CloudError(
        "This server can't link a phone yet: update vantorq-server, or sign in on the phone with "
        "e-mail and password.",
        0);
  if (!http::is_web_address(text_member(answer, "url"))) malformed("has a sign-in \"url\" that isn't a web address");
  answer["expires_in"] = expires_in(answer);
  return answer;
}

std::string Cloud::phone_link_state(const std::string& device_code) {
  return text_member(_call("POST", "/api/link/status", CloudBody{{"device_code", device_code}}), "state");
}

bool Cloud::poll_sign_in() {
  const std::string device = _get("cloud_link_device");
  if (device.empty() || pending_code().empty()) throw CloudError("Sign-in expired. Tap Sign in again.", 0);
  json answer;
  try {
    answer = _call("POST", "/api/link/poll", CloudBody{{"device_code", device}}, false);
  } catch (const CloudError& e) {
    if (e.code() == 404 || e.code() == 410) cancel_sign_in();
    throw;
  }
  auto token = answer.find("token");
  if (token == answer.end() || token->is_null() || (token->is_string() && token->get_ref<const std::string&>().empty()))
    return false;
  sign_in_fields(answer);  // checked before the pending sign-in is dropped
  cancel_sign_in();
  _signed_in(url(), answer);
  return true;
}

void Cloud::cancel_sign_in() {
  _set("cloud_link_device", "");
  _set("cloud_link_code", "");
  _set("cloud_link_url", "");
  _set("cloud_link_until", "");
}

std::string Cloud::account_page(std::string_view path) const { return url() + std::string(path); }

void Cloud::logout() {
  try {
    _call("POST", "/api/logout");
  } catch (const CloudError&) {
    // Signed out locally whatever the server said.
  }
  _set("cloud_token", "");
}

void Cloud::delete_account(const std::string& password) {
  _call("DELETE", "/api/account", CloudBody{{"password", password}});
  _set("cloud_token", "");
  _set("cloud_email", "");
}

namespace {

// The members of a sync answer the client reads, checked before anything is
// merged or stored.
struct SyncAnswer {
  const json* changes = nullptr;
  std::string seq;  // as sent (a whole number)
  long long seq_value = 0;
  std::optional<bool> more;  // absent: a server that doesn't page
};

SyncAnswer read_sync_answer(const json& answer) {
  SyncAnswer out;
  auto changes = answer.find("changes");
  if (changes == answer.end() || changes->is_null()) malformed("is missing \"changes\"");
  if (!changes->is_array()) malformed("has an invalid \"changes\"");
  out.changes = &*changes;
  auto seq = answer.find("seq");
  if (seq == answer.end() || seq->is_null()) malformed("is missing \"seq\"");
  if (!seq->is_number_integer() && !seq->is_number_unsigned()) malformed("has an invalid \"seq\"");
  out.seq = seq->dump();
  out.seq_value =
      seq->is_number_unsigned() && seq->get<unsigned long long>() > LLONG_MAX ? LLONG_MAX : seq->get<long long>();
  auto more = answer.find("more");
  if (more != answer.end() && !more->is_null()) {
    if (!more->is_boolean()) malformed("has an invalid \"more\"");
    out.more = more->get<bool>();
  }
  return out;
}

}  // namespace

// The exchange is described at the server's /api/sync route: chunks of
// SYNC_CHUNK records, each from the position the previous answer reached and
// without a pull (page 0) but the last; then pages of SYNC_PAGE while the
// server says there are more, each merged and its position stored at once,
// so that a sync cut off midway resumes where it stopped. A server that
// doesn't page answers every chunk with everything above the same `since`:
// then only the last answer is merged, as such a server expects.
SyncResult Cloud::sync() {
  if (!logged_in()) throw CloudError("Sign in first", 0);
  const std::string started = now();
  const std::string pushed = _get("cloud_pushed");
  // The change feed is read a chunk at a time (and the one after it, to know
  // which chunk is the last), so a large first backup never holds it whole.
  const std::optional<std::string> feed_since = pushed.empty() ? std::nullopt : std::optional(pushed);
  Store::ChangeCursor cursor;
  auto read_chunk = [&] {
    return cursor.done() ? std::vector<ChangeRecord>{} : store_.changes_page(feed_since, cursor, SYNC_CHUNK);
  };
  long long since = parse_int(_get("cloud_seq")).value_or(0);

  // Each record is sent once: the request takes them over instead of copying.
  auto request = [&](std::vector<ChangeRecord> records, long long page) {
    CloudBody body{{"edition", edition()}, {"since", since}, {"changes", CloudBody::array()}, {"page", page}};
    auto& list = body["changes"];
    for (auto& r : records) list.push_back(std::move(r));
    records = {};
    return _call("POST", "/api/sync", body);
  };
  SyncResult result;
  // Merges an answer and stores its position; false when it is the last one.
  auto merge = [&](const SyncAnswer& answer) {
    try {
      result.received += store_.apply(*answer.changes);
    } catch (const MergeError& e) {
      throw CloudError(std::string("A record from the server couldn't be merged: ") + e.what(), 0);
    }
    _set("cloud_seq", answer.seq);
    since = answer.seq_value;
    return answer.more.value_or(false);
  };

  json unpaged;  // a server that doesn't page: its last answer
  bool paged = true, more = false;
  std::optional<CloudError> refused;  // 402 (backups not active) or 507 (account full)
  std::vector<ChangeRecord> chunk = read_chunk();
  for (;;) {
    std::vector<ChangeRecord> following = chunk.size() < SYNC_CHUNK ? std::vector<ChangeRecord>{} : read_chunk();
    const bool last_chunk = following.empty();
    const int count = static_cast<int>(chunk.size());
    json answer;
    try {
      answer = request(std::move(chunk), last_chunk ? SYNC_PAGE : 0);
    } catch (const CloudError& e) {
      if (e.code() != 402 && e.code() != 507) throw;
      refused = e;
      break;
    }
    result.sent += count;
    chunk = std::move(following);
    const SyncAnswer read = read_sync_answer(answer);
    if (!read.more) {
      paged = false;
      unpaged = std::move(answer);
    } else if (paged) {
      more = merge(read);
      // A chunk without a pull stops short of records other devices sent:
      // pull them after the last chunk.
      if (!last_chunk) more = false;
    }
    if (last_chunk) break;
  }

  // Pull only: after a refused push, and while the server has more.
  for (bool pull = refused.has_value() || more; pull;) {
    json answer = request({}, SYNC_PAGE);
    const SyncAnswer read = read_sync_answer(answer);
    if (!read.more) {
      paged = false;
      unpaged = std::move(answer);
      break;
    }
    // A page that says there is more has sent something: its position moves on.
    if (*read.more && read.seq_value <= since) malformed("says there is more but gives no new \"seq\"");
    pull = merge(read);
  }
  if (!paged) merge(read_sync_answer(unpaged));

  if (refused)
    throw CloudError(refused->message() + " Received " + std::to_string(result.received) + " updates.",
                     refused->code());
  _set("cloud_pushed", started);
  _set("cloud_last_sync", started);
  return result;
}

}  // namespace vantorq
