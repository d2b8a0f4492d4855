// The pages a person opens in the browser: connecting a device, the account
// page, deleting the account, and choosing a new password. Plain HTML forms,
// no script; every form carries a CSRF token tied to a cookie. Each page is a
// function of its own; its markup is a template whose named values are
// escaped by html::fill, unless passed as html::Markup.
#include <httplib.h>

#include <ctime>
#include <memory>

#include "server/html.h"
#include "server/router.h"
#include "server/secrets.h"
#include "server/server_log.h"
#include "server/service.h"
#include "vantorq/common/store_error.h"

namespace vantorq::server {

namespace {

using html::fill;
using html::hidden;
using html::Markup;
using Form = std::map<std::string, std::string>;
using Request = httplib::Request;
using Response = httplib::Response;

// Holds the secret of a signed-in browser; the store knows only its SHA-256.
constexpr const char* SESSION_COOKIE = "vq_session";
// Separate from the session, so that forms shown before a log-in, such as the log-in form itself,
// have a token too.
constexpr const char* CSRF_COOKIE = "vq_csrf";

// Adds the zone to a real time only: an absent one stays "never", not "never UTC".
std::string when(std::optional<std::int64_t> t) {
  const std::string text = minute_text(t, "never");
  return text == "never" ? text : text + " UTC";
}

// A missing field reads as an empty string, so callers treat absent and empty alike.
std::string field(const Form& f, const char* name) {
  auto it = f.find(name);
  return it == f.end() ? std::string() : it->second;
}

// The only page after a log-in that `next` may name; anything else goes to the account page.
std::string safe_next(const std::string& next) { return next == "/account/delete" ? next : std::string("/account"); }

// One page request: the form, the cookies to set and the page's CSRF token.
struct Visit {
  // References to the request being answered: a Visit must not outlive its handler call.
  const Request& req;
  Response& res;
  Form form;
  std::string csrf;  // token for this browser's forms
};

Markup csrf_field(const Visit& v) { return Markup{hidden("csrf", v.csrf)}; }

// The form must carry the hash of "form:" plus the cookie's secret, the value visit() put into the
// page. The cookie is read from the request again: if visit() has just made a new secret because
// none came, the post still fails here.
bool csrf_ok(const Visit& v) {
  const std::string secret = html::cookie(v.req.get_header_value("Cookie"), CSRF_COOKIE);
  return secret.size() == 64 && same_secret(field(v.form, "csrf"), sha256_hex("form:" + secret));
}

// The body goes in as finished markup, so values from outside must have passed through fill before
// they get here.
void show(Response& res, int status, std::string_view title, const std::string& body) {
  res.status = status;
  res.set_content(html::page(title, body), "text/html; charset=utf-8");
}

// A message paragraph with id "message" of class `kind`, or nothing for an empty message.
std::string message_html(const char* kind, const std::string& message) {
  if (message.empty()) return "";
  return fill(R"(<p class="{kind}" id="message">{message}</p>)", {{"kind", kind}, {"message", message}});
}

// Turns an ApiError into a page with the error's own status. Retry-After is sent only when the
// error names a waiting time above zero.
void refused(Response& res, const ApiError& e) {
  if (e.retry_after() > 0) res.set_header("Retry-After", std::to_string(e.retry_after()));
  show(res, e.status(), "Not done", message_html("error", e.what()));
}

void bad_form(Response& res) {
  show(res, 403, "Please reload",
       "<p class=\"error\">This form has expired or your browser didn't send its cookie. Reload the page and try "
       "again.</p>");
}

// Shared by /login and /link. `extra` carries what the target needs back: the page to go to next,
// or the code of the device being connected. The hidden action "login" is what post_link chooses
// its branch by; post_login doesn't read it.
std::string login_form(const Visit& v, const std::string& action, Markup extra, const std::string& button) {
  return fill(
      R"(<form method="post" action="{action}">{csrf}{extra})"
      R"(<label for="email">E-mail</label><input id="email" name="email" type="email" autocomplete="username" required>)"
      R"(<label for="password">Password</label><input id="password" name="password" type="password" )"
      R"(autocomplete="current-password" required>{login}<button id="login" type="submit">{button}</button></form>)"
      R"(<p class="note"><a href="/forgot">Forgot your password?</a></p>)",
      {{"action", action},
       {"csrf", csrf_field(v)},
       {"extra", std::move(extra)},
       {"login", Markup{hidden("action", "login")}},
       {"button", button}});
}

// The page routes' state and one function per page.
class Pages {
 public:
  explicit Pages(Service& service) : service_(service), store_(service.store()) {}

  // Sets up a visit: the CSRF cookie is made on the first page a browser opens.
  Visit visit(const Request& req, Response& res) const {
    Visit v{req, res, {}, {}};
    if (req.method == "POST") v.form = html::parse_form(req.body);
    std::string secret = html::cookie(req.get_header_value("Cookie"), CSRF_COOKIE);
    // A missing cookie, or one of the wrong length, is replaced. The page's token is then derived
    // from the new secret, so the form on this very page matches the cookie sent along with it. A
    // cookie of the right length is kept, so forms open in other tabs stay valid.
    if (secret.size() != 64) {
      secret = random_token();
      set_cookie(res, CSRF_COOKIE, secret, 365 * 86400);
    }
    v.csrf = sha256_hex("form:" + secret);
    return v;
  }

  // ---- connecting a device ----
  void link_page(Visit& v, const std::string& code, const std::string& message) const;
  void get_link(const Request& req, Response& res) const {
    Visit v = visit(req, res);
    link_page(v, req.get_param_value("code"), "");
  }
  void post_link(const Request& req, Response& res) const;

  // ---- logging in and out ----
  void get_login(const Request& req, Response& res) const {
    Visit v = visit(req, res);
    const std::string next = safe_next(req.get_param_value("next"));
    show(res, 200, "Log in", login_form(v, "/login", Markup{hidden("next", next)}, "Log in"));
  }
  void post_login(const Request& req, Response& res) const;
  void post_logout(const Request& req, Response& res) const;

  // ---- the account page ----
  void account_page(Visit& v, const Account& a, const std::string& message) const;
  void get_account(const Request& req, Response& res) const {
    Visit v = visit(req, res);
    // When require() finds no session it has already set the redirect, and nothing more may be
    // written to the answer.
    if (auto a = require(req, res, "/account")) account_page(v, *a, "");
  }
  void get_export(const Request& req, Response& res) const;
  void post_revoke(const Request& req, Response& res) const;
  void post_password(const Request& req, Response& res) const;

  // ---- deleting the account ----
  void get_delete(const Request& req, Response& res) const;
  void post_delete(const Request& req, Response& res) const;

  // ---- choosing a new password ----
  void get_forgot(const Request& req, Response& res) const;
  void post_forgot(const Request& req, Response& res) const;
  void get_reset(const Request& req, Response& res) const;
  void post_reset(const Request& req, Response& res) const;

 private:
  // set_header adds a header beside those already there, so one answer can set both the CSRF and
  // the session cookie. A max_age of 0 makes the browser drop the cookie.
  void set_cookie(Response& res, const std::string& name, const std::string& value, std::int64_t max_age) const {
    const Config& config = service_.config();
    const bool secure = config.tls || config.public_url.rfind("https://", 0) == 0;
    res.set_header("Set-Cookie", name + "=" + value + "; Path=/; Max-Age=" + std::to_string(max_age) +
                                     "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : ""));
  }

  // Finds the account behind the session cookie, or nothing. The length test spares the store a
  // lookup for values that can't be a secret made here.
  std::optional<Account> session(const Request& req) const {
    const std::string secret = html::cookie(req.get_header_value("Cookie"), SESSION_COOKIE);
    if (secret.size() != 64) return std::nullopt;
    const std::string hash = sha256_hex(secret);
    auto token = store_.use_token(hash, service_.now());
    // The kind matters: a device's token is kept in the same store and must not open the account
    // pages when sent as a cookie.
    if (!token || token->kind != TokenKind::session || !same_secret(token->hash, hash)) return std::nullopt;
    return store_.account_by_id(token->account);
  }

  // Makes the secret, stores its hash and hands the secret itself to the browser. Call it only
  // after the password has been checked or the account has just been created.
  void start_session(Response& res, const Account& a) const {
    const std::string secret = random_token();
    Token t;
    t.account = a.id;
    t.kind = TokenKind::session;
    t.hash = sha256_hex(secret);
    t.label = "Browser";
    t.created = t.last_used = service_.now();
    // The same span as the cookie's Max-Age below, so the stored token and the cookie run out
    // together.
    t.expires = t.created + SESSION_SECONDS;
    store_.add_token(t);
    set_cookie(res, SESSION_COOKIE, secret, SESSION_SECONDS);
  }

  // The signed-in account, or a redirect to the log-in page.
  std::optional<Account> require(const Request& req, Response& res, const char* next) const {
    // On a missing session the caller must return at once, since the answer is already the
    // redirect. `next` is put into the address unescaped, so pass a fixed path; safe_next decides
    // later whether it is followed.
    auto a = session(req);
    if (!a) res.set_redirect(std::string("/login?next=") + next, 303);
    return a;
  }

  // The Service must outlive this object. What belongs to one request travels in a Visit, and the
  // page methods are const, so one Pages can serve several workers.
  Service& service_;
  ServerStore& store_;
};

// Shows whatever state the link is in now, read afresh from the store. post_link relies on this:
// it calls here after approving, and the page then reports the result. An empty code is treated as
// unknown without asking the store.
void Pages::link_page(Visit& v, const std::string& code, const std::string& message) const {
  auto link = code.empty() ? std::nullopt : store_.link_by_code(code);
  if (!link) {
    return show(v.res, 404, "Unknown code",
                "<p class=\"error\">This sign-in link is unknown or was already used. Start the sign-in again in "
                "the program.</p>");
  }
  // Comes before the expiry test, so a link that was approved in time still shows as connected
  // when the page is reloaded after its expiry.
  if (link->account) {
    return show(v.res, 200, "Device connected",
                "<p class=\"ok\" id=\"done\">This device is connected. Go back to the program: it continues by "
                "itself. You can close this page.</p>");
  }
  // The end itself is excluded: a link that expires at second 100 is refused from second 100 on.
  if (link->expires <= service_.now()) {
    return show(v.res, 410, "Code expired",
                "<p class=\"error\">This sign-in has expired. Start the sign-in again in the program.</p>");
  }
  std::string body = message_html("error", message);
  body += fill(R"(<p>A program asks to back up to your account. Check that it shows this code:</p>)"
               R"(<p class="code" id="code">{code}</p>)",
               {{"code", link->code}});
  // Each form on this page sends the code back, because post_link learns which link is meant from
  // the form alone.
  const Markup keep{hidden("code", link->code)};
  // Looks at the cookie the request came with. A session started while answering this same request
  // isn't seen here.
  if (auto a = session(v.req)) {
    body += fill(R"(<form method="post" action="/link">{csrf}{keep}{approve}<p>Signed in as <b>{email}</b>.</p>)"
                 R"(<button id="approve" type="submit">Connect this device</button></form>)",
                 {{"csrf", csrf_field(v)},
                  {"keep", keep},
                  {"approve", Markup{hidden("action", "approve")}},
                  {"email", a->email}});
    return show(v.res, 200, "Connect a device", body);
  }
  body += "<h2>Log in</h2>" + login_form(v, "/link", keep, "Log in and connect this device");
  if (service_.config().signup) {
    body +=
        fill(R"(<h2>New here? Create an account</h2><form method="post" action="/link">{csrf}{keep}{register})"
             R"(<label for="new-email">E-mail</label><input id="new-email" name="email" type="email" )"
             R"(autocomplete="username" required><label for="new-password">Password (8 characters or more)</label>)"
             R"(<input id="new-password" name="password" type="password" autocomplete="new-password" minlength="8" )"
             R"(required><button id="register" type="submit">Create account and connect this device</button></form>)",
             {{"csrf", csrf_field(v)}, {"keep", keep}, {"register", Markup{hidden("action", "register")}}});
  }
  show(v.res, 200, "Connect a device", body);
}

// One target for three forms, told apart by the hidden action field. Each branch must end with an
// account or throw; the link is approved in one place after them.
void Pages::post_link(const Request& req, Response& res) const {
  Visit v = visit(req, res);
  if (!csrf_ok(v)) return bad_form(res);
  const std::string code = field(v.form, "code");
  const std::string action = field(v.form, "action");
  std::optional<Account> account;
  try {
    if (action == "approve") {
      account = session(req);
      // Without a session the attempt is counted with an empty e-mail; the missing account is
      // answered further down.
      service_.limit("approve", service_.client_address(req), account ? account->email : "");
    } else if (action == "login") {
      account = service_.sign_in(field(v.form, "email"), field(v.form, "password"), service_.client_address(req));
      start_session(res, *account);
    } else if (action == "register") {
      // Counted before the account is made, so failed tries count too. An address that clean_email
      // rejects is counted under the empty string, and create_account gets the text as it was
      // typed.
      service_.limit("register", service_.client_address(req), clean_email(field(v.form, "email")).value_or(""));
      account = service_.create_account(field(v.form, "email"), field(v.form, "password"));
      start_session(res, *account);
    }
  } catch (const ApiError& e) {
    // A rate limit gets a page of its own with its Retry-After. Other errors bring the link page
    // back with the message above the forms, so the person can try again with the same code.
    if (e.status() == 429) return refused(res, e);
    return link_page(v, code, e.what());
  }
  // Reached when "approve" came without a valid session, for example after it ran out while the
  // page was open, or when the action is none of the three.
  if (!account) return link_page(v, code, "Log in first.");
  if (!store_.approve_link(code, account->id, service_.now())) return link_page(v, code, "");
  link_page(v, code, "");
}

void Pages::post_login(const Request& req, Response& res) const {
  Visit v = visit(req, res);
  if (!csrf_ok(v)) return bad_form(res);
  // The hidden field comes back from the browser and can hold anything, so it is checked again
  // here and not only when the form was made.
  const std::string next = safe_next(field(v.form, "next"));
  try {
    Account a = service_.sign_in(field(v.form, "email"), field(v.form, "password"), service_.client_address(req));
    start_session(res, a);
    // 303 makes the browser fetch the next page with GET, so reloading that page doesn't send the
    // password again.
    res.set_redirect(next, 303);
  } catch (const ApiError& e) {
    if (e.status() == 429) return refused(res, e);
    // Errors other than a rate limit are shown as 401 above a fresh form, with the next page kept.
    show(res, 401, "Log in",
         message_html("error", e.what()) + login_form(v, "/login", Markup{hidden("next", next)}, "Log in"));
  }
}

void Pages::post_logout(const Request& req, Response& res) const {
  Visit v = visit(req, res);
  if (!csrf_ok(v)) return bad_form(res);
  const std::string secret = html::cookie(req.get_header_value("Cookie"), SESSION_COOKIE);
  // Dropping the cookie alone would leave the token usable by anyone holding a copy of the secret,
  // so the stored one goes too. No session is required first: logging out with an expired one ends
  // on the same page.
  if (!secret.empty()) store_.delete_token(sha256_hex(secret));
  set_cookie(res, SESSION_COOKIE, "", 0);
  show(res, 200, "Logged out", "<p class=\"ok\">You are logged out.</p><p><a href=\"/login\">Log in again</a></p>");
}

// Also the answer to a revoked device and a changed password, with `message` telling what was
// done. The summary, the device list and the counts are read here, so call it after the change to
// show its effect.
void Pages::account_page(Visit& v, const Account& a, const std::string& message) const {
  const AccountSummary s = store_.summary(a.id);
  std::string body = message_html("ok", message);
  body += fill(R"(<p>Signed in as <b id="email">{email}</b>. Last sync: {last_sync}.</p>)",
               {{"email", a.email}, {"last_sync", when(s.account.last_sync)}});
  if (a.disabled)
    body += "<p class=\"error\">Backups aren't active for this account: ask the server's administrator.</p>";
  body += "<h2>Your data</h2><table><tr><th>Edition</th><th>Records</th><th></th></tr>";
  if (s.records_per_edition.empty()) body += "<tr><td colspan=\"3\">Nothing backed up yet.</td></tr>";
  // The edition is filled in twice, as text and in the download address; get_export checks it
  // again when the link is followed.
  for (const auto& [edition, n] : s.records_per_edition)
    body += fill(R"(<tr><td>{edition}</td><td>{records}</td><td>)"
                 R"(<a href="/account/export?edition={edition}">Download</a></td></tr>)",
                 {{"edition", edition}, {"records", std::to_string(n)}});
  body += "</table><h2>Devices</h2><table><tr><th>Device</th><th>Signed in</th><th>Last used</th><th></th></tr>";
  // Browser sessions are tokens of another kind and aren't listed.
  const auto devices = store_.tokens(a.id, TokenKind::device);
  if (devices.empty()) body += "<tr><td colspan=\"4\">No device is signed in.</td></tr>";
  // Every row has a form of its own, so the button pressed decides which device id is sent.
  for (const auto& t : devices)
    body += fill(R"(<tr><td>{label}</td><td>{created}</td><td>{last_used}</td><td>)"
                 R"(<form class="inline" method="post" action="/account/revoke">{csrf}{device})"
                 R"(<button class="small danger" type="submit">Sign out</button></form></td></tr>)",
                 {{"label", t.label},
                  {"created", when(t.created)},
                  {"last_used", when(t.last_used)},
                  {"csrf", csrf_field(v)},
                  {"device", Markup{hidden("device", std::to_string(t.id))}}});
  body +=
      fill(R"(</table><h2>Change password</h2><form method="post" action="/account/password">{csrf})"
           R"(<label for="current">Current password</label><input id="current" name="current" type="password" )"
           R"(autocomplete="current-password" required><label for="new">New password (8 characters or more)</label>)"
           R"(<input id="new" name="password" type="password" autocomplete="new-password" minlength="8" )"
           R"(required><button type="submit">Change password</button></form>)"
           R"(<form method="post" action="/logout">{csrf}<button type="submit">Log out</button></form>)"
           R"(<p><a href="/account/delete">Delete this account and all its data</a></p>)",
           {{"csrf", csrf_field(v)}});
  show(v.res, 200, "Your account", body);
}

// Writes one JSON array by joining the stored bodies, which are JSON text already and aren't
// parsed again. Two records A and B give "[", A with a comma, B and "]" on lines of their own;
// none gives an empty array. The whole text is built in memory before it is sent.
void Pages::get_export(const Request& req, Response& res) const {
  auto a = require(req, res, "/account");
  if (!a) return;
  const std::string edition = req.get_param_value("edition");
  // Must come before the edition is used in the file name of the header below: only a known name
  // gets that far.
  if (!known_edition(edition)) return show(res, 404, "Not found", "<p class=\"error\">No such edition.</p>");
  std::string out = "[";
  bool first = true;
  store_.read_changes(a->id, edition, 0, std::nullopt, [&](const StoredRecord& r) {
    out += first ? "\n" : ",\n";
    first = false;
    out += r.body;
  });
  out += "\n]\n";
  res.set_header("Content-Disposition", "attachment; filename=\"vantorq-" + edition + "-backup.json\"");
  res.set_content(out, "application/json");
}

void Pages::post_revoke(const Request& req, Response& res) const {
  Visit v = visit(req, res);
  if (!csrf_ok(v)) return bad_form(res);
  auto a = require(req, res, "/account");
  if (!a) return;
  long long id = 0;
  // stoll throws on an empty field, on text that isn't a number and on one out of range. The id
  // then stays 0 and the page comes back, without a message if nothing was revoked.
  try {
    id = std::stoll(field(v.form, "device"));
  } catch (const std::exception&) {}
  // The account comes from the session; only the device id is taken from the form.
  const bool done = store_.revoke_token(a->id, id);
  account_page(v, *a, done ? "The device is signed out." : "");
}

void Pages::post_password(const Request& req, Response& res) const {
  Visit v = visit(req, res);
  if (!csrf_ok(v)) return bad_form(res);
  auto a = require(req, res, "/account");
  if (!a) return;
  try {
    // Counted before the password is checked, so that wrong guesses made from an open session are
    // limited too.
    service_.limit("login", service_.client_address(req), a->email);
    service_.check_password(a->email, field(v.form, "current"));
    const std::string password = field(v.form, "password");
    // Thrown, not returned, so that it takes the same way out as the other refusals. Nothing has
    // been stored at this point.
    if (auto why = weak_password(password)) throw ApiError(400, *why);
    store_.set_password(a->id, hash_password(password));
    // Other browsers are logged out; devices stay signed in (listed above, each can be signed out).
    const std::string keep = sha256_hex(html::cookie(req.get_header_value("Cookie"), SESSION_COOKIE));
    // Stored hashes are compared with the hash of this browser's cookie, as start_session made it.
    // Leaving that one out keeps the person signed in on the page they are using.
    for (const auto& t : store_.tokens(a->id, TokenKind::session))
      if (t.hash != keep) store_.delete_token(t.hash);
    account_page(v, *a, "Your password is changed.");
  } catch (const ApiError& e) {
    // A 401 becomes a 403, as the person is signed in and only the typed password was wrong. Other
    // errors, such as a rate limit or a weak new password, keep their status and text.
    refused(res, e.status() == 401 ? ApiError(403, "The current password is wrong.") : e);
  }
}

void Pages::get_delete(const Request& req, Response& res) const {
  Visit v = visit(req, res);
  auto a = require(req, res, "/account/delete");
  if (!a) return;
  show(res, 200, "Delete account",
       fill(R"(<p>This deletes the account <b>{email}</b> and every record backed up in it, for good. )"
            R"(The data on your devices stays.</p><form method="post" action="/account/delete">{csrf})"
            R"(<label for="password">Your password, to confirm</label><input id="password" name="password" )"
            R"(type="password" autocomplete="current-password" required><button id="delete" class="danger" )"
            R"(type="submit">Delete my account</button></form><p><a href="/account">Keep my account</a></p>)",
            {{"email", a->email}, {"csrf", csrf_field(v)}}));
}

void Pages::post_delete(const Request& req, Response& res) const {
  Visit v = visit(req, res);
  if (!csrf_ok(v)) return bad_form(res);
  auto a = require(req, res, "/account/delete");
  if (!a) return;
  try {
    // The session alone isn't enough to delete: the password is asked for again, and the tries are
    // counted before it is checked.
    service_.limit("delete", service_.client_address(req), a->email);
    service_.check_password(a->email, field(v.form, "password"));
  } catch (const ApiError& e) {
    return refused(res, e.status() == 401 ? ApiError(403, "Wrong password. The account was not deleted.") : e);
  }
  // Reached only after both checks passed, as each of them throws otherwise.
  store_.delete_account(a->id);
  // Clears the browser's copy of a session whose account is gone.
  set_cookie(res, SESSION_COOKIE, "", 0);
  show(res, 200, "Account deleted",
       "<p class=\"ok\" id=\"message\">Your account and all its data are deleted. The data on your devices "
       "stays.</p>");
}

void Pages::get_forgot(const Request& req, Response& res) const {
  Visit v = visit(req, res);
  show(res, 200, "Forgot your password?",
       fill(R"(<form method="post" action="/forgot">{csrf}<label for="email">E-mail of your account</label>)"
            R"(<input id="email" name="email" type="email" required><button type="submit">Send me a link</button>)"
            R"(</form>)",
            {{"csrf", csrf_field(v)}}));
}

// Needs no session. The answer shown is the text start_reset returns, whatever it is; to change
// what a person learns about an address, change it there.
void Pages::post_forgot(const Request& req, Response& res) const {
  Visit v = visit(req, res);
  if (!csrf_ok(v)) return bad_form(res);
  try {
    const std::string email = field(v.form, "email");
    // Counted under the cleaned address where there is one, so that two spellings it reduces to
    // the same address share one count.
    service_.limit("reset", service_.client_address(req), clean_email(email).value_or(""));
    show(res, 200, "Forgot your password?", message_html("ok", service_.start_reset(email)));
  } catch (const ApiError& e) {
    refused(res, e);
  }
}

// Only passes the token from the mailed link on into the form. It isn't looked up here, so opening
// the page doesn't use the link up, and an expired one is noticed when the form is sent.
void Pages::get_reset(const Request& req, Response& res) const {
  Visit v = visit(req, res);
  show(res, 200, "Choose a new password",
       fill(R"(<form method="post" action="/reset">{csrf}{token})"
            R"(<label for="password">New password (8 characters or more)</label><input id="password" )"
            R"(name="password" type="password" autocomplete="new-password" minlength="8" required>)"
            R"(<button type="submit">Save the new password</button></form>)",
            {{"csrf", csrf_field(v)}, {"token", Markup{hidden("token", req.get_param_value("token"))}}}));
}

void Pages::post_reset(const Request& req, Response& res) const {
  Visit v = visit(req, res);
  if (!csrf_ok(v)) return bad_form(res);
  const std::string password = field(v.form, "password");
  // Before take_reset, so that a password refused as weak doesn't cost the person their link.
  if (auto why = weak_password(password)) return refused(res, ApiError(400, *why));
  // The token stands in for a session: the account to change comes from it, not from a form field.
  // The store is asked by the token's hash.
  auto account = store_.take_reset(sha256_hex(field(v.form, "token")), service_.now());
  if (!account) return refused(res, ApiError(410, "This link has expired or was already used. Ask for a new one."));
  store_.set_password(*account, hash_password(password));
  store_.revoke_all(*account);  // whoever knew the old password is signed out everywhere
  // The owner's failed attempts, at every address, are forgotten.
  if (auto a = store_.account_by_id(*account)) store_.clear_attempts_of(a->email);
  show(res, 200, "Password changed",
       "<p class=\"ok\">Your new password is saved and every device was signed out. <a href=\"/login\">Log "
       "in</a></p>");
}

// A route calling one page of `pages`; storage failures get a page too.
Router::Handler page_route(std::shared_ptr<const Pages> pages, void (Pages::*page)(const Request&, Response&) const) {
  // The handler shares ownership of the pages, so they live as long as a route that uses them.
  // Only storage failures are caught here; a page must deal with its own ApiErrors.
  return [pages = std::move(pages), page](const Request& req, Response& res) {
    try {
      ((*pages).*page)(req, res);
    } catch (const StorageError& e) {
      log_line(req.method + " " + loggable_path(req.target) + ": " + e.what());
      // Headers set before the failure, such as a new CSRF cookie, stay on this answer.
      show(res, 503, "Try again", "<p class=\"error\">The server's storage is busy. Try again in a moment.</p>");
    }
  };
}

}  // namespace

// The pages keep a reference to this Service, so it must outlive the router's handlers.
void Service::page_routes(Router& server) {
  server.Get("/static/site.css", [](const Request&, Response& res) {
    res.headers.erase("Cache-Control");  // in place of the default "no-store", not beside it
    // The stylesheet is the same for everyone, so browsers may keep it for a day (86400 seconds);
    // a changed style can take that long to show.
    res.set_header("Cache-Control", "public, max-age=86400");
    res.set_content(html::STYLE, "text/css; charset=utf-8");
  });
  // Someone not signed in is sent on from /account to the log-in page.
  server.Get("/", [](const Request&, Response& res) { res.set_redirect("/account", 303); });

  // One object shared by the routes below. A path with both a form and its handling is registered
  // twice, once per method.
  const auto pages = std::make_shared<const Pages>(*this);
  server.Get("/link", page_route(pages, &Pages::get_link));
  server.Post("/link", page_route(pages, &Pages::post_link));
  server.Get("/login", page_route(pages, &Pages::get_login));
  server.Post("/login", page_route(pages, &Pages::post_login));
  server.Post("/logout", page_route(pages, &Pages::post_logout));
  server.Get("/account", page_route(pages, &Pages::get_account));
  server.Get("/account/export", page_route(pages, &Pages::get_export));
  server.Post("/account/revoke", page_route(pages, &Pages::post_revoke));
  server.Post("/account/password", page_route(pages, &Pages::post_password));
  server.Get("/account/delete", page_route(pages, &Pages::get_delete));
  server.Post("/account/delete", page_route(pages, &Pages::post_delete));
  server.Get("/forgot", page_route(pages, &Pages::get_forgot));
  server.Post("/forgot", page_route(pages, &Pages::post_forgot));
  server.Get("/reset", page_route(pages, &Pages::get_reset));
  server.Post("/reset", page_route(pages, &Pages::post_reset));
}

}  // namespace vantorq::server
