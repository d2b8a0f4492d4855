// The pages a person opens in the browser: connecting a device, the account
// page, deleting the account, and choosing a new password. Plain HTML forms,
// no script; every form carries a CSRF token tied to a cookie.
#include <httplib.h>

#include <ctime>

#include "server/html.h"
#include "server/router.h"
#include "server/secrets.h"
#include "server/server_log.h"
#include "server/service.h"
#include "vantorq/common/store_error.h"

namespace vantorq::server {

namespace {

using html::esc;
using html::hidden;
using Form = std::map<std::string, std::string>;

constexpr const char* SESSION_COOKIE = "vq_session";
constexpr const char* CSRF_COOKIE = "vq_csrf";

std::string when(std::optional<std::int64_t> t) {
  const std::string text = minute_text(t, "never");
  return text == "never" ? text : text + " UTC";
}

std::string field(const Form& f, const char* name) {
  auto it = f.find(name);
  return it == f.end() ? std::string() : it->second;
}

// One page request: the form, the cookies to set and the page's CSRF token.
struct Visit {
  const httplib::Request& req;
  httplib::Response& res;
  Form form;
  std::string csrf;  // token for this browser's forms
};

}  // namespace

void Service::page_routes(Router& server) {
  auto set_cookie = [this](httplib::Response& res, const std::string& name, const std::string& value,
                           std::int64_t max_age) {
    const bool secure = config_.tls || config_.public_url.rfind("https://", 0) == 0;
    res.set_header("Set-Cookie", name + "=" + value + "; Path=/; Max-Age=" + std::to_string(max_age) +
                                     "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : ""));
  };

  // Sets up a visit: the CSRF cookie is made on the first page a browser opens.
  auto visit = [set_cookie](const httplib::Request& req, httplib::Response& res) {
    Visit v{req, res, {}, {}};
    if (req.method == "POST") v.form = html::parse_form(req.body);
    std::string secret = html::cookie(req.get_header_value("Cookie"), CSRF_COOKIE);
    if (secret.size() != 64) {
      secret = random_token();
      set_cookie(res, CSRF_COOKIE, secret, 365 * 86400);
    }
    v.csrf = sha256_hex("form:" + secret);
    return v;
  };
  auto csrf_field = [](const Visit& v) { return hidden("csrf", v.csrf); };
  auto csrf_ok = [](const Visit& v) {
    const std::string secret = html::cookie(v.req.get_header_value("Cookie"), CSRF_COOKIE);
    return secret.size() == 64 && same_secret(field(v.form, "csrf"), sha256_hex("form:" + secret));
  };
  auto show = [](httplib::Response& res, int status, std::string_view title, const std::string& body) {
    res.status = status;
    res.set_content(html::page(title, body), "text/html; charset=utf-8");
  };
  auto refused = [show](httplib::Response& res, const ApiError& e) {
    if (e.retry_after() > 0) res.set_header("Retry-After", std::to_string(e.retry_after()));
    show(res, e.status(), "Not done", "<p class=\"error\" id=\"message\">" + esc(e.what()) + "</p>");
  };
  auto session = [this](const httplib::Request& req) -> std::optional<Account> {
    const std::string secret = html::cookie(req.get_header_value("Cookie"), SESSION_COOKIE);
    if (secret.size() != 64) return std::nullopt;
    const std::string hash = sha256_hex(secret);
    auto token = store_.use_token(hash, now());
    if (!token || token->kind != TokenKind::session || !same_secret(token->hash, hash)) return std::nullopt;
    return store_.account_by_id(token->account);
  };
  auto start_session = [this, set_cookie](httplib::Response& res, const Account& a) {
    const std::string secret = random_token();
    Token t;
    t.account = a.id;
    t.kind = TokenKind::session;
    t.hash = sha256_hex(secret);
    t.label = "Browser";
    t.created = t.last_used = now();
    t.expires = t.created + SESSION_SECONDS;
    store_.add_token(t);
    set_cookie(res, SESSION_COOKIE, secret, SESSION_SECONDS);
  };
  auto bad_form = [show](httplib::Response& res) {
    show(res, 403, "Please reload",
         "<p class=\"error\">This form has expired or your browser didn't send its cookie. Reload the page and try "
         "again.</p>");
  };
  // Wraps a page handler: storage failures get a page too.
  auto guarded = [show](auto f) {
    return [f, show](const httplib::Request& req, httplib::Response& res) {
      try {
        f(req, res);
      } catch (const StorageError& e) {
        log_line(req.method + " " + loggable_path(req.target) + ": " + e.what());
        show(res, 503, "Try again", "<p class=\"error\">The server's storage is busy. Try again in a moment.</p>");
      } catch (const StoreError& e) {
        log_line(req.method + " " + loggable_path(req.target) + ": " + e.what());
        show(res, 503, "Try again", "<p class=\"error\">The server's storage is busy. Try again in a moment.</p>");
      }
    };
  };
  auto login_form = [csrf_field, this](const Visit& v, const std::string& action, const std::string& extra,
                                       const std::string& button) {
    std::string out = "<form method=\"post\" action=\"" + esc(action) + "\">" + csrf_field(v) + extra +
                      "<label for=\"email\">E-mail</label><input id=\"email\" name=\"email\" type=\"email\" "
                      "autocomplete=\"username\" required>"
                      "<label for=\"password\">Password</label><input id=\"password\" name=\"password\" "
                      "type=\"password\" autocomplete=\"current-password\" required>" +
                      hidden("action", "login") + "<button id=\"login\" type=\"submit\">" + esc(button) +
                      "</button></form>";
    out += "<p class=\"note\"><a href=\"/forgot\">Forgot your password?</a></p>";
    (void)this;
    return out;
  };

  server.Get("/static/site.css", [](const httplib::Request&, httplib::Response& res) {
    res.headers.erase("Cache-Control");  // in place of the default "no-store", not beside it
    res.set_header("Cache-Control", "public, max-age=86400");
    res.set_content(html::STYLE, "text/css; charset=utf-8");
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/account", 303); });

  // ---- connecting a device ----
  auto link_page = [=, this](Visit& v, const std::string& code, const std::string& message) {
    auto link = code.empty() ? std::nullopt : store_.link_by_code(code);
    if (!link) {
      return show(v.res, 404, "Unknown code",
                  "<p class=\"error\">This sign-in link is unknown or was already used. Start the sign-in again in "
                  "the program.</p>");
    }
    if (link->account) {
      return show(v.res, 200, "Device connected",
                  "<p class=\"ok\" id=\"done\">This device is connected. Go back to the program: it continues by "
                  "itself. You can close this page.</p>");
    }
    if (link->expires <= now()) {
      return show(v.res, 410, "Code expired",
                  "<p class=\"error\">This sign-in has expired. Start the sign-in again in the program.</p>");
    }
    std::string body = message.empty() ? "" : "<p class=\"error\" id=\"message\">" + esc(message) + "</p>";
    body +=
        "<p>A program asks to back up to your account. Check that it shows this code:</p><p class=\"code\" "
        "id=\"code\">" +
        esc(link->code) + "</p>";
    const std::string keep = hidden("code", link->code);
    if (auto a = session(v.req)) {
      body += "<form method=\"post\" action=\"/link\">" + csrf_field(v) + keep + hidden("action", "approve") +
              "<p>Signed in as <b>" + esc(a->email) +
              "</b>.</p><button id=\"approve\" type=\"submit\">Connect this "
              "device</button></form>";
      return show(v.res, 200, "Connect a device", body);
    }
    body += "<h2>Log in</h2>" + login_form(v, "/link", keep, "Log in and connect this device");
    if (config_.signup) {
      body += "<h2>New here? Create an account</h2><form method=\"post\" action=\"/link\">" + csrf_field(v) + keep +
              hidden("action", "register") +
              "<label for=\"new-email\">E-mail</label><input id=\"new-email\" name=\"email\" type=\"email\" "
              "autocomplete=\"username\" required><label for=\"new-password\">Password (8 characters or more)</label>"
              "<input id=\"new-password\" name=\"password\" type=\"password\" autocomplete=\"new-password\" "
              "minlength=\"8\" required><button id=\"register\" type=\"submit\">Create account and connect this "
              "device</button></form>";
    }
    show(v.res, 200, "Connect a device", body);
  };

  server.Get("/link", guarded([=](const httplib::Request& req, httplib::Response& res) {
               Visit v = visit(req, res);
               link_page(v, req.get_param_value("code"), "");
             }));

  server.Post("/link", guarded([=, this](const httplib::Request& req, httplib::Response& res) {
                Visit v = visit(req, res);
                if (!csrf_ok(v)) return bad_form(res);
                const std::string code = field(v.form, "code");
                const std::string action = field(v.form, "action");
                std::optional<Account> account;
                try {
                  if (action == "approve") {
                    account = session(req);
                    limit("approve", client_address(req), account ? account->email : "");
                  } else if (action == "login") {
                    account = sign_in(field(v.form, "email"), field(v.form, "password"), client_address(req));
                    start_session(res, *account);
                  } else if (action == "register") {
                    limit("register", client_address(req), clean_email(field(v.form, "email")).value_or(""));
                    account = create_account(field(v.form, "email"), field(v.form, "password"));
                    start_session(res, *account);
                  }
                } catch (const ApiError& e) {
                  if (e.status() == 429) return refused(res, e);
                  return link_page(v, code, e.what());
                }
                if (!account) return link_page(v, code, "Log in first.");
                if (!store_.approve_link(code, account->id, now())) return link_page(v, code, "");
                link_page(v, code, "");
              }));

  // ---- logging in and out ----
  auto safe_next = [](const std::string& next) { return next == "/account/delete" ? next : std::string("/account"); };
  server.Get("/login", guarded([=](const httplib::Request& req, httplib::Response& res) {
               Visit v = visit(req, res);
               const std::string next = safe_next(req.get_param_value("next"));
               show(res, 200, "Log in", login_form(v, "/login", hidden("next", next), "Log in"));
             }));
  server.Post("/login", guarded([=, this](const httplib::Request& req, httplib::Response& res) {
                Visit v = visit(req, res);
                if (!csrf_ok(v)) return bad_form(res);
                const std::string next = safe_next(field(v.form, "next"));
                try {
                  Account a = sign_in(field(v.form, "email"), field(v.form, "password"), client_address(req));
                  start_session(res, a);
                  res.set_redirect(next, 303);
                } catch (const ApiError& e) {
                  if (e.status() == 429) return refused(res, e);
                  show(res, 401, "Log in",
                       "<p class=\"error\" id=\"message\">" + esc(e.what()) + "</p>" +
                           login_form(v, "/login", hidden("next", next), "Log in"));
                }
              }));
  server.Post("/logout", guarded([=, this](const httplib::Request& req, httplib::Response& res) {
                Visit v = visit(req, res);
                if (!csrf_ok(v)) return bad_form(res);
                const std::string secret = html::cookie(req.get_header_value("Cookie"), SESSION_COOKIE);
                if (!secret.empty()) store_.delete_token(sha256_hex(secret));
                set_cookie(res, SESSION_COOKIE, "", 0);
                show(res, 200, "Logged out",
                     "<p class=\"ok\">You are logged out.</p><p><a href=\"/login\">Log in again</a></p>");
              }));

  // ---- the account page ----
  auto account_page = [=, this](Visit& v, const Account& a, const std::string& message) {
    const AccountSummary s = store_.summary(a.id);
    std::string body = message.empty() ? "" : "<p class=\"ok\" id=\"message\">" + esc(message) + "</p>";
    body += "<p>Signed in as <b id=\"email\">" + esc(a.email) + "</b>. Last sync: " + esc(when(s.account.last_sync)) +
            ".</p>";
    if (a.disabled)
      body += "<p class=\"error\">Backups aren't active for this account: ask the server's administrator.</p>";
    body += "<h2>Your data</h2><table><tr><th>Edition</th><th>Records</th><th></th></tr>";
    if (s.records_per_edition.empty()) body += "<tr><td colspan=\"3\">Nothing backed up yet.</td></tr>";
    for (const auto& [edition, n] : s.records_per_edition)
      body += "<tr><td>" + esc(edition) + "</td><td>" + std::to_string(n) +
              "</td><td><a href=\"/account/export?edition=" + esc(edition) + "\">Download</a></td></tr>";
    body += "</table><h2>Devices</h2><table><tr><th>Device</th><th>Signed in</th><th>Last used</th><th></th></tr>";
    const auto devices = store_.tokens(a.id, TokenKind::device);
    if (devices.empty()) body += "<tr><td colspan=\"4\">No device is signed in.</td></tr>";
    for (const auto& t : devices)
      body += "<tr><td>" + esc(t.label) + "</td><td>" + esc(when(t.created)) + "</td><td>" + esc(when(t.last_used)) +
              "</td><td><form class=\"inline\" method=\"post\" action=\"/account/revoke\">" + csrf_field(v) +
              hidden("device", std::to_string(t.id)) +
              "<button class=\"small danger\" type=\"submit\">Sign out</button></form></td></tr>";
    body += "</table><h2>Change password</h2><form method=\"post\" action=\"/account/password\">" + csrf_field(v) +
            "<label for=\"current\">Current password</label><input id=\"current\" name=\"current\" type=\"password\" "
            "autocomplete=\"current-password\" required><label for=\"new\">New password (8 characters or more)</label>"
            "<input id=\"new\" name=\"password\" type=\"password\" autocomplete=\"new-password\" minlength=\"8\" "
            "required><button type=\"submit\">Change password</button></form>";
    body +=
        "<form method=\"post\" action=\"/logout\">" + csrf_field(v) + "<button type=\"submit\">Log out</button></form>";
    body += "<p><a href=\"/account/delete\">Delete this account and all its data</a></p>";
    show(v.res, 200, "Your account", body);
  };
  // The signed-in account, or a redirect to the log-in page.
  auto require = [=](const httplib::Request& req, httplib::Response& res, const char* next) -> std::optional<Account> {
    auto a = session(req);
    if (!a) res.set_redirect(std::string("/login?next=") + next, 303);
    return a;
  };

  server.Get("/account", guarded([=](const httplib::Request& req, httplib::Response& res) {
               Visit v = visit(req, res);
               if (auto a = require(req, res, "/account")) account_page(v, *a, "");
             }));
  server.Get("/account/export", guarded([=, this](const httplib::Request& req, httplib::Response& res) {
               auto a = require(req, res, "/account");
               if (!a) return;
               const std::string edition = req.get_param_value("edition");
               if (!known_edition(edition))
                 return show(res, 404, "Not found", "<p class=\"error\">No such edition.</p>");
               std::string out = "[";
               bool first = true;
               store_.read_changes(a->id, edition, 0, now(), [&](const StoredRecord& r) {
                 out += first ? "\n" : ",\n";
                 first = false;
                 out += r.body;
               });
               out += "\n]\n";
               res.set_header("Content-Disposition", "attachment; filename=\"vantorq-" + edition + "-backup.json\"");
               res.set_content(out, "application/json");
             }));
  server.Post("/account/revoke", guarded([=, this](const httplib::Request& req, httplib::Response& res) {
                Visit v = visit(req, res);
                if (!csrf_ok(v)) return bad_form(res);
                auto a = require(req, res, "/account");
                if (!a) return;
                long long id = 0;
                try {
                  id = std::stoll(field(v.form, "device"));
                } catch (const std::exception&) {}
                const bool done = store_.revoke_token(a->id, id);
                account_page(v, *a, done ? "The device is signed out." : "");
              }));
  server.Post("/account/password", guarded([=, this](const httplib::Request& req, httplib::Response& res) {
                Visit v = visit(req, res);
                if (!csrf_ok(v)) return bad_form(res);
                auto a = require(req, res, "/account");
                if (!a) return;
                try {
                  limit("login", client_address(req), a->email);
                  check_password(a->email, field(v.form, "current"));
                  const std::string password = field(v.form, "password");
                  if (auto why = weak_password(password)) throw ApiError(400, *why);
                  store_.set_password(a->id, hash_password(password));
                  // Other browsers are logged out; devices stay signed in (listed above, each can be signed out).
                  const std::string keep = sha256_hex(html::cookie(req.get_header_value("Cookie"), SESSION_COOKIE));
                  for (const auto& t : store_.tokens(a->id, TokenKind::session))
                    if (t.hash != keep) store_.delete_token(t.hash);
                  account_page(v, *a, "Your password is changed.");
                } catch (const ApiError& e) {
                  refused(res, e.status() == 401 ? ApiError(403, "The current password is wrong.") : e);
                }
              }));

  // ---- deleting the account ----
  server.Get(
      "/account/delete", guarded([=](const httplib::Request& req, httplib::Response& res) {
        Visit v = visit(req, res);
        auto a = require(req, res, "/account/delete");
        if (!a) return;
        show(res, 200, "Delete account",
             "<p>This deletes the account <b>" + esc(a->email) +
                 "</b> and every record backed up in it, for good. The data on your devices stays.</p>"
                 "<form method=\"post\" action=\"/account/delete\">" +
                 csrf_field(v) +
                 "<label for=\"password\">Your password, to confirm</label><input id=\"password\" name=\"password\" "
                 "type=\"password\" autocomplete=\"current-password\" required><button id=\"delete\" class=\"danger\" "
                 "type=\"submit\">Delete my account</button></form><p><a href=\"/account\">Keep my account</a></p>");
      }));
  server.Post(
      "/account/delete", guarded([=, this](const httplib::Request& req, httplib::Response& res) {
        Visit v = visit(req, res);
        if (!csrf_ok(v)) return bad_form(res);
        auto a = require(req, res, "/account/delete");
        if (!a) return;
        try {
          limit("delete", client_address(req), a->email);
          check_password(a->email, field(v.form, "password"));
        } catch (const ApiError& e) {
          return refused(res, e.status() == 401 ? ApiError(403, "Wrong password. The account was not deleted.") : e);
        }
        store_.delete_account(a->id);
        set_cookie(res, SESSION_COOKIE, "", 0);
        show(res, 200, "Account deleted",
             "<p class=\"ok\" id=\"message\">Your account and all its data are deleted. The data on your devices "
             "stays.</p>");
      }));

  // ---- choosing a new password ----
  server.Get(
      "/forgot", guarded([=](const httplib::Request& req, httplib::Response& res) {
        Visit v = visit(req, res);
        show(res, 200, "Forgot your password?",
             "<form method=\"post\" action=\"/forgot\">" + csrf_field(v) +
                 "<label for=\"email\">E-mail of your account</label><input id=\"email\" name=\"email\" type=\"email\" "
                 "required><button type=\"submit\">Send me a link</button></form>");
      }));
  server.Post("/forgot", guarded([=, this](const httplib::Request& req, httplib::Response& res) {
                Visit v = visit(req, res);
                if (!csrf_ok(v)) return bad_form(res);
                try {
                  const std::string email = field(v.form, "email");
                  limit("reset", client_address(req), clean_email(email).value_or(""));
                  show(res, 200, "Forgot your password?",
                       "<p class=\"ok\" id=\"message\">" + esc(start_reset(email)) + "</p>");
                } catch (const ApiError& e) {
                  refused(res, e);
                }
              }));
  server.Get("/reset", guarded([=](const httplib::Request& req, httplib::Response& res) {
               Visit v = visit(req, res);
               show(res, 200, "Choose a new password",
                    "<form method=\"post\" action=\"/reset\">" + csrf_field(v) +
                        hidden("token", req.get_param_value("token")) +
                        "<label for=\"password\">New password (8 characters or more)</label><input id=\"password\" "
                        "name=\"password\" type=\"password\" autocomplete=\"new-password\" minlength=\"8\" required>"
                        "<button type=\"submit\">Save the new password</button></form>");
             }));
  server.Post(
      "/reset", guarded([=, this](const httplib::Request& req, httplib::Response& res) {
        Visit v = visit(req, res);
        if (!csrf_ok(v)) return bad_form(res);
        const std::string password = field(v.form, "password");
        if (auto why = weak_password(password)) return refused(res, ApiError(400, *why));
        auto account = store_.take_reset(sha256_hex(field(v.form, "token")), now());
        if (!account)
          return refused(res, ApiError(410, "This link has expired or was already used. Ask for a new one."));
        store_.set_password(*account, hash_password(password));
        store_.revoke_all(*account);  // whoever knew the old password is signed out everywhere
        // The owner's failed attempts, at every address, are forgotten.
        if (auto a = store_.account_by_id(*account)) store_.clear_attempts_of(a->email);
        show(res, 200, "Password changed",
             "<p class=\"ok\">Your new password is saved and every device was signed out. <a href=\"/login\">Log "
             "in</a></p>");
      }));
}

}  // namespace vantorq::server
