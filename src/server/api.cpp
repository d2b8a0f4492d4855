// The JSON API the desktop program and vantorq-cli call.
#include <httplib.h>

#include <optional>

#include "server/json_body.h"
#include "server/router.h"
#include "server/secrets.h"
#include "server/server_log.h"
#include "server/service.h"
#include "server/sync_log.h"
#include "vantorq/common/sqlite_db.h"

namespace vantorq::server {

namespace {

using nlohmann::json;

void send(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "application/json");
}

json plan(const Account& a) { return json{{"active", !a.disabled}}; }

std::string text_of(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Runs an API handler: every refusal answered with its status and `detail`,
// the cause of every 5xx in the log.
template <class F>
Router::Handler answered(F f) {
  return [f](const httplib::Request& req, httplib::Response& res) {
    auto unavailable = [&](const std::exception& e) {
      log_line(req.method + " " + loggable_path(req.target) + ": " + e.what());
      send(res, 503, json{{"detail", "The server's storage is busy or unavailable. Try again in a moment."}}.dump());
    };
    try {
      f(req, res);
    } catch (const ApiError& e) {
      if (e.status() >= 500) log_line(req.method + " " + loggable_path(req.target) + ": " + e.what());
      if (e.retry_after() > 0) res.set_header("Retry-After", std::to_string(e.retry_after()));
      send(res, e.status(), json{{"detail", e.what()}}.dump());
    } catch (const StorageError& e) {
      unavailable(e);
    }
  };
}

// As answered(), with the body read as a JSON object first.
template <class F>
Router::Handler api(F f) {
  return answered(
      [f](const httplib::Request& req, httplib::Response& res) { f(req, res, json_object_body(req.body)); });
}

}  // namespace

void Service::api_routes(Router& server) {
  // The account of a request's bearer token, or 401.
  auto signed_in = [this](const httplib::Request& req, std::string* hash_out = nullptr) {
    return bearer_account(req, hash_out);
  };
  auto signed_in_answer = [this](const Account& a, const std::string& token) {
    // An address stored by an older version may hold what isn't UTF-8: never a reason for a 500.
    return json{{"token", token}, {"email", a.email}, {"plan", plan(a)}}.dump(-1, ' ', false,
                                                                              json::error_handler_t::replace);
  };

  server.Post("/api/register",
              api([this, signed_in_answer](const httplib::Request& req, httplib::Response& res, const json& body) {
                const std::string email = text_of(body, "email");
                limit("register", client_address(req), clean_email(email).value_or(""));
                Account a = create_account(email, text_of(body, "password"));
                send(res, 200, signed_in_answer(a, new_device_token(a.id, "Signed in with e-mail and password")));
              }));

  server.Post("/api/login",
              api([this, signed_in_answer](const httplib::Request& req, httplib::Response& res, const json& body) {
                Account a = sign_in(text_of(body, "email"), text_of(body, "password"), client_address(req));
                send(res, 200, signed_in_answer(a, new_device_token(a.id, "Signed in with e-mail and password")));
              }));

  server.Post("/api/password-reset", api([this](const httplib::Request& req, httplib::Response& res, const json& body) {
                const std::string email = text_of(body, "email");
                limit("reset", client_address(req), clean_email(email).value_or(""));
                send(res, 200, json{{"message", start_reset(email)}}.dump());
              }));

  // POST /api/link/start {"edition", "phone"}: a browser sign-in. Without a
  // token, the answer's `url` is the sign-in page where the person approves
  // the device, which then polls with `device_code`.
  //
  // With "phone": true and the bearer token of a signed-in device, that
  // device links a phone to its account: the sign-in is approved at once by
  // the token's account (the answer says "approved": true), lives
  // PHONE_LINK_SECONDS, and `url` opens the phone app with the device code in
  // the fragment (never sent to the server, so
  // never in a log). The app polls once with it and gets a device token of
  // its own; the code then is spent. The desktop shows `url` as a QR code.
  server.Post(
      "/api/link/start", api([this, signed_in](const httplib::Request& req, httplib::Response& res, const json& body) {
        const std::string edition = text_of(body, "edition");
        if (!known_edition(edition)) throw ApiError(400, "Send \"edition\": \"standard\" or \"supertotal\".");
        auto flag = body.find("phone");
        const bool phone = flag != body.end() && flag->is_boolean() && flag->get<bool>();
        std::optional<Account> by;
        if (phone && req.has_header("Authorization")) by = signed_in(req);
        limit("link", client_address(req), "");
        const std::int64_t t = now();
        const std::int64_t seconds = by ? PHONE_LINK_SECONDS : LINK_SECONDS;
        for (int attempt = 0; attempt < 8; ++attempt) {
          const std::string device = random_token();
          Link link{sha256_hex(device), random_code(), edition, t + seconds, std::nullopt, std::nullopt};
          if (!store_.add_link(link, t)) continue;  // the short code is taken: draw again
          if (by && !store_.approve_link(link.code, by->id, t))
            throw ApiError(503, "The server couldn't start a sign-in. Try again.");
          json out{{"device_code", device},
                   {"code", link.code},
                   {"url",
                    by ? config_.public_url + "/app/#link=" + device : config_.public_url + "/link?code=" + link.code},
                   {"expires_in", seconds},
                   {"interval", 2}};
          if (by) out["approved"] = true;
          return send(res, 200, out.dump());
        }
        throw ApiError(503, "The server couldn't start a sign-in. Try again.");
      }));

  server.Post("/api/link/poll",
              api([this, signed_in_answer](const httplib::Request&, httplib::Response& res, const json& body) {
                const std::string device = text_of(body, "device_code");
                if (device.empty()) throw ApiError(400, "Send \"device_code\".");
                const std::string hash = sha256_hex(device);
                auto link = store_.link_by_device(hash);
                if (!link || !same_secret(link->device_hash, hash) || link->used)
                  throw ApiError(404, "Unknown sign-in code. Sign in again.");
                if (link->expires <= now()) throw ApiError(410, "This sign-in has expired. Sign in again.");
                if (!link->account) return send(res, 200, json{{"pending", true}}.dump());
                auto account = store_.account_by_id(*link->account);
                if (!account) throw ApiError(404, "Unknown sign-in code. Sign in again.");
                const std::string secret = random_token();
                Token t;
                t.account = account->id;
                t.kind = TokenKind::device;
                t.hash = sha256_hex(secret);
                t.label = std::string("Signed in through the browser (") + link->edition + ")";
                t.created = t.last_used = now();
                if (!store_.complete_link(hash, t)) throw ApiError(404, "Unknown sign-in code. Sign in again.");
                send(res, 200, signed_in_answer(*account, secret));
              }));

  // POST /api/link/status {"device_code"}: what became of a phone link that
  // the token's account started, for the desktop's dialog to tell: "waiting"
  // (not opened yet), "connected" (the phone has its token) or "expired". A
  // code of another account is as unknown as one never made: 404.
  server.Post("/api/link/status",
              api([this, signed_in](const httplib::Request& req, httplib::Response& res, const json& body) {
                const Account a = signed_in(req);
                const std::string device = text_of(body, "device_code");
                if (device.empty()) throw ApiError(400, "Send \"device_code\".");
                const std::string hash = sha256_hex(device);
                auto link = store_.link_by_device(hash);
                if (!link || !same_secret(link->device_hash, hash) || link->account != a.id)
                  throw ApiError(404, "Unknown sign-in code.");
                const char* state = link->used ? "connected" : link->expires <= now() ? "expired" : "waiting";
                send(res, 200, json{{"state", state}}.dump());
              }));

  server.Post("/api/logout", api([this, signed_in](const httplib::Request& req, httplib::Response& res, const json&) {
                std::string hash;
                Account a = signed_in(req, &hash);
                store_.delete_token(hash);
                send(res, 200, json{{"plan", plan(a)}}.dump());
              }));

  server.Delete("/api/account",
                api([this, signed_in](const httplib::Request& req, httplib::Response& res, const json& body) {
                  Account a = signed_in(req);
                  limit("delete", client_address(req), a.email);
                  try {
                    check_password(a.email, text_of(body, "password"));
                  } catch (const ApiError&) {
                    throw ApiError(403, "Wrong password. The account was not deleted.");
                  }
                  store_.delete_account(a.id);
                  send(res, 200, json::object().dump());
                }));

  // POST /api/sync (bearer token): a device's changes in, the account's out.
  //
  // Request: {"edition": "standard"|"supertotal", "since": N, "changes": [...],
  // "page": P}. `since` is the sequence number the device is complete up to
  // (0 at first). `changes` holds at most 2000 change records; a record whose
  // JSON text is over 16 KiB is refused with 413, one that breaks the rules of
  // a change record (the desktop's own, text limits included) with 400, both
  // with a `detail` naming it; nothing of such a request is stored. A push
  // that would take the account over its quota (--quota-records,
  // --quota-mb) is refused whole with 507 and a `detail`; a disabled account
  // may only pull (402).
  //
  // Without `page` (older clients) the answer is {"changes": every record of
  // the edition above `since`, those this request carried included, "seq":
  // the account's current number, "plan": {...}}.
  //
  // With `page` (0 to 5000) the answer is {"changes", "seq", "more", "plan"}:
  //  - `changes`: at most P records numbered above `since`, by number, never
  //    one that this same request stored (the device holds it already);
  //    P = 0 asks for none (a push chunk before the last).
  //  - `seq`: the device now holds every record up to this number: the last
  //    record sent or passed over, or the account's current number when
  //    nothing is left. It may equal `since` (nothing sent).
  //  - `more`: true when records above `seq` remain: ask again from `seq`.
  // Every answer is idempotent: asking again from the same `since` is safe,
  // so a device stores `seq` after merging each answer and a sync cut off
  // midway resumes from there, losing nothing.
  //
  // The client: chunks of 2000 records, each sent with the `seq` of the
  // previous answer as `since` and page 0, the last with page 5000; then,
  // while `more`, requests with empty `changes` and page 5000 from the last
  // `seq`, merging each answer and storing its `seq`. A first backup thus
  // receives nothing back. An answer without `more` comes from a server that
  // doesn't page: it holds everything above `since`, so the client keeps the
  // same `since` for every chunk and merges only the last answer.
  // The token is checked before the body is parsed.
  server.Post("/api/sync", answered([this, signed_in](const httplib::Request& req, httplib::Response& res) {
                Account a = signed_in(req);
                std::string answer;
                {
                  SyncRequest request = parse_sync(json_object_body(req.body));
                  answer = run_sync(store_, a, request, config_.quota, now());
                }
                send(res, 200, answer);
              }));
}

}  // namespace vantorq::server
