/*
 * Runs the server's command line. run_command parses the arguments into Args, answers --help and
 * --version itself and passes the rest to serve, user_command or backup. Their result is 0 on
 * success, 1 when the operation failed and 2 when the command line couldn't be used; exceptions
 * they throw become one error line and 1. serve checks its options before it opens the store, then
 * ties store, service and HTTP server together and blocks until a signal or the server itself ends
 * the run.
 */
#include "server/commands.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <thread>
#include <tuple>

#include "server/backup.h"
#include "server/http_server.h"
#include "server/secrets.h"
#include "server/server_log.h"
#include "server/service.h"

namespace vantorq::server {

namespace {

// Printed on the error stream when a command is misused, and after HELP when help is asked for. It
// is plain text, so an option added to parse has to be added here too.
const char* const USAGE =
    "usage: vantorq-server serve [--db PATH|URI] [--listen HOST:PORT] [--public-url URL]\n"
    "                            [--cert FILE --key FILE] [--no-signup] [--rate-limit N] [--trust-proxy]\n"
    "                            [--smtp-url URL --smtp-from ADDRESS [--smtp-password-file FILE]]\n"
    "                            [--db-connections N] [--quota-records N] [--quota-mb N] [--quiet]\n"
    "                            [--max-connections N] [--max-per-address N] [--request-timeout S] [--idle-timeout S]\n"
    "       vantorq-server user add EMAIL [--db PATH|URI] [--create]   (password on standard input)\n"
    "       vantorq-server user passwd EMAIL [--db PATH|URI]   (password on standard input)\n"
    "       vantorq-server user list|signout EMAIL|disable EMAIL|enable EMAIL|delete EMAIL [--db PATH|URI]\n"
    "       vantorq-server backup FILE [--db PATH]\n"
    "       vantorq-server --help | --version\n";

// The defaults and limits named here are written out by hand, not taken from the code that applies
// them, so a change to either must be made in both places.
const char* const HELP =
    "vantorq-server: backup and sync server for Vantorq devices.\n\n"
    "serve        serve the API and the account pages until SIGTERM or SIGINT\n"
    "  --db PATH          the SQLite database (default $XDG_DATA_HOME/vantorq-server/server.db)\n"
    "  --db postgresql://USER@HOST:PORT/DB  a PostgreSQL database instead (also postgres://; libpq's\n"
    "                     parameters such as ?sslmode=verify-full and the PG* environment apply);\n"
    "                     several server processes may share it\n"
    "  --db-connections N connections to a PostgreSQL database per process (default twice the cores,\n"
    "                     4 to 16)\n"
    "  --listen HOST:PORT address to listen on (default 127.0.0.1:8750)\n"
    "  --public-url URL   address people and devices use to reach this server (default: the listen address)\n"
    "  --cert FILE --key FILE  serve HTTPS (TLS 1.2 or later) with this PEM certificate chain and key\n"
    "  --no-signup        only the administrator creates accounts (user add)\n"
    "  --trust-proxy      behind a reverse proxy: rate limits count the address in X-Forwarded-For\n"
    "  --rate-limit N     failed sign-ins per account and client address in the last 15 minutes, and\n"
    "                     sign-up and reset attempts per e-mail and address (default 10; three times\n"
    "                     as many per client address)\n"
    "  --smtp-url URL --smtp-from ADDRESS  send password-reset mail (smtp://user@host:587)\n"
    "  --smtp-password-file FILE  the SMTP password, first line of FILE (else $VANTORQ_SMTP_PASSWORD;\n"
    "                     a password inside --smtp-url can be read by every user of this machine)\n"
    "  --quota-records N  change records an account may store, all editions together (default 100000;\n"
    "                     0: no limit); a backup over it is refused with 507\n"
    "  --quota-mb N       megabytes of records an account may store (default 50; 0: no limit)\n"
    "  --max-connections N  connections open at once (default 1000)\n"
    "  --max-per-address N  connections open at once from one address (default 64; with --trust-proxy\n"
    "                     none unless given: limit clients at the proxy)\n"
    "  --request-timeout S  seconds a client has to send a whole request, head and body (default 30)\n"
    "  --idle-timeout S   seconds a connection may wait for its next request or its TLS handshake (default 10)\n"
    "  --quiet            no line per request on standard error (start, stop and errors are still logged)\n"
    "user add EMAIL     create an account; its password is read from standard input\n"
    "user list          e-mail, created, last sync and records per edition of every account\n"
    "user passwd EMAIL  set a new password (read from standard input) and sign out every device and\n"
    "                   browser of the account\n"
    "user signout EMAIL sign out every device and browser of the account\n"
    "user disable EMAIL backups refused (402) until enabled again, browsers signed out; restore still\n"
    "                   works\n"
    "user enable EMAIL\n"
    "user delete EMAIL  delete the account and all its data\n"
    "  --create           (user commands) create the database when there is none at --db; otherwise\n"
    "                     only serve creates one\n"
    "backup FILE        copy the SQLite database, while it serves, into the new file FILE (mode 0600);\n"
    "                   for PostgreSQL use pg_dump\n";

// The command line taken apart. words holds the arguments that aren't options, in order, with the
// command first. opts maps an option's name, dashes included, to its value, and flags lists the
// options that take none.
struct Args {
  std::vector<std::string> words;
  std::map<std::string, std::string> opts;
  std::vector<std::string> flags;
  bool has(const std::string& f) const {
    for (const auto& x : flags)
      if (x == f) return true;
    return false;
  }
  // The fallback applies only when the option is absent. An option given with an empty value, as
  // in "--db=", returns the empty text.
  std::string opt(const std::string& name, const std::string& fallback = "") const {
    auto it = opts.find(name);
    return it == opts.end() ? fallback : it->second;
  }
};

// Sorts the arguments into words, options with a value and flags, which may be mixed in any order.
// On an unknown option or a missing value it writes the reason and returns nothing. It doesn't
// check whether an option belongs to the command.
std::optional<Args> parse(const std::vector<std::string>& in, std::ostream& err) {
  // The options that take a value. One missing both here and from the flag test below is refused
  // as unknown.
  static const std::vector<std::string> valued{
      "--db",           "--listen",         "--public-url",      "--cert",          "--key",
      "--rate-limit",   "--smtp-url",       "--smtp-from",       "--db-connections", "--smtp-password-file",
      "--quota-records", "--quota-mb",      "--max-connections", "--max-per-address", "--request-timeout",
      "--idle-timeout"};
  Args a;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::string& w = in[i];
    if (w.rfind("--", 0) != 0) {
      a.words.push_back(w);
      continue;
    }
    std::string name = w, value;
    const bool inline_value = w.find('=') != std::string::npos;
    if (inline_value) {
      name = w.substr(0, w.find('='));
      value = w.substr(w.find('=') + 1);
    }
    if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
      if (!inline_value) {
        if (i + 1 >= in.size()) {
          err << name << " needs a value\n" << USAGE;
          return std::nullopt;
        }
        // Moves the loop past the value as well, so it isn't read again as a word. The value is
        // taken as it stands, even when it begins with dashes.
        value = in[++i];
      }
      // An option given twice keeps its last value.
      a.opts[name] = value;
    } else if (name == "--no-signup" || name == "--trust-proxy" || name == "--help" || name == "--version" ||
               name == "--create" || name == "--quiet") {
      a.flags.push_back(name);
    } else {
      err << "unknown option " << name << "\n" << USAGE;
      return std::nullopt;
    }
  }
  return a;
}

std::string date_text(std::optional<std::int64_t> t) { return minute_text(t, "-"); }

// Reads one line and drops a carriage return left by Windows line ends. Spaces are kept, since
// they may belong to the password. At the end of the input the result is empty, and callers pass
// it through weak_password before using it.
std::string read_password(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

const char* const SIGNED_OUT = "every device and browser of the account is signed out";

// Carries out one account command on the store directly, without a running server. list needs no
// address and add needs one that is still free, so both are dealt with before the account lookup
// that the other commands share.
int user_command(const Args& a, std::istream& in, std::ostream& out, std::ostream& err) {
  if (a.words.size() < 2) {
    err << USAGE;
    return 2;
  }
  const std::string& what = a.words[1];
  init_secrets();
  // Only serve, or an explicit --create, makes a database: a mistyped --db is an error.
  auto store = open_store(a.opt("--db", default_store_path()), 0, a.has("--create"));
  if (what == "list") {
    out << std::left << std::setw(32) << "E-MAIL" << std::setw(18) << "CREATED" << std::setw(18) << "LAST SYNC"
        << "RECORDS\n";
    for (const auto& s : store->list_accounts()) {
      std::string records;
      // Joins the counts as "edition number" pairs with commas between them; an account without
      // records shows a dash.
      for (const auto& [edition, n] : s.records_per_edition)
        records += (records.empty() ? "" : ", ") + edition + " " + std::to_string(n);
      if (records.empty()) records = "-";
      // An address stored by an older version may hold escape sequences: never sent to the terminal as they are.
      out << std::setw(32) << printable(s.account.email) << std::setw(18) << date_text(s.account.created)
          << std::setw(18) << date_text(s.account.last_sync) << records << (s.account.disabled ? "  (disabled)" : "")
          << "\n";
    }
    return 0;
  }
  // From here on each command takes exactly one address: "user", the command and the e-mail.
  if (a.words.size() != 3) {
    err << USAGE;
    return 2;
  }
  // Empty when the text isn't an acceptable address. add refuses that, while the other commands go
  // on to look for the text as typed.
  const auto email = clean_email(a.words[2]);
  if (what == "add") {
    if (!email) {
      err << "not an e-mail address: " << printable(a.words[2]) << "\n";
      return 1;
    }
    const std::string password = read_password(in);
    // weak_password returns the reason for a refusal, or nothing when the password will do.
    if (auto why = weak_password(password)) {
      err << *why << "\n";
      return 1;
    }
    // The store itself reports a taken address, so no separate lookup is made that another process
    // could overtake.
    if (!store->create_account(*email, hash_password(password), std::time(nullptr))) {
      err << "an account with the e-mail " << *email << " already exists\n";
      return 1;
    }
    out << "Account " << *email << " created.\n";
    return 0;
  }
  // An address that isn't one by today's rules was stored by an older version: found as it was stored.
  auto account = email ? find_account(*store, a.words[2]) : store->account_by_email(a.words[2]);
  if (!account) {
    err << "no account with the e-mail " << printable(email.value_or(a.words[2])) << "\n";
    return 1;
  }
  const std::string name = printable(account->email);
  if (what == "passwd") {
    const std::string password = read_password(in);
    if (auto why = weak_password(password)) {
      err << *why << "\n";
      return 1;
    }
    // The password changes before the sign-ins are revoked. In the opposite order, someone could
    // sign in with the old password between the two steps and stay signed in.
    store->set_password(account->id, hash_password(password));
    // A new password is the answer to a compromised one: nothing signed in with the old one stays.
    store->revoke_all(account->id);
    store->clear_attempts_of(name);
    out << "Password of " << name << " changed; " << SIGNED_OUT << ".\n";
  } else if (what == "signout") {
    store->revoke_all(account->id);
    out << "Every device and browser of " << name << " is signed out.\n";
  } else if (what == "disable" || what == "enable") {
    // One call serves both directions. Disabling then ends only the browser sessions, not
    // everything as signout does, so that the devices can still restore.
    store->set_disabled(account->id, what == "disable");
    if (what == "disable") store->revoke_sessions(account->id);
    out << "Account " << name
        << (what == "disable" ? " disabled; its browsers are signed out (its devices may still restore)." : " enabled.")
        << "\n";
  } else if (what == "delete") {
    store->delete_account(account->id);
    out << "Account " << name << " and all its data deleted.\n";
  } else {
    // An unknown command gets here only when the account exists; otherwise the missing account has
    // already been reported.
    err << USAGE;
    return 2;
  }
  return 0;
}

// Copies the SQLite database into the file named by the second word. Failures of the copy arrive
// as exceptions, which run_command reports.
int backup(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.words.size() != 2) {
    err << USAGE;
    return 2;
  }
  const std::string db = a.opt("--db", default_store_path());
  // backup_sqlite expects the path of a regular file. Without this check, a PostgreSQL address
  // would be reported as a missing database.
  if (is_postgres_address(db)) {
    err << "A PostgreSQL database is backed up with its own tools, while the servers run: "
           "pg_dump -Fc -f vantorq-$(date +%F).dump DATABASE\n";
    return 1;
  }
  backup_sqlite(db, a.words[1]);
  out << "Backed up " << db << " into " << a.words[1] << " (readable by you only).\n";
  return 0;
}

// The SMTP password: the first line of --smtp-password-file, else
// $VANTORQ_SMTP_PASSWORD; empty when neither is given.
std::optional<std::string> smtp_password(const Args& a, std::ostream& err) {
  // No value means that the file couldn't be read, which has been reported and stops serve. Empty
  // text only means that no password was given.
  if (a.opts.count("--smtp-password-file")) {
    std::ifstream file(a.opt("--smtp-password-file"));
    std::string line;
    // An empty file fails here too, since there is no line to read. A file that starts with a line
    // break gives an empty password.
    if (!file || !std::getline(file, line)) {
      err << "can't read the SMTP password from " << a.opt("--smtp-password-file") << "\n";
      return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  // getenv returns null for an unset variable, and a string must not be built from null.
  const char* env = std::getenv("VANTORQ_SMTP_PASSWORD");
  return std::string(env ? env : "");
}

// True when the URL carries "user:password@".
bool url_has_password(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  const std::string authority = url.substr(scheme + 3, url.find('/', scheme + 3) - (scheme + 3));
  const auto at = authority.rfind('@');
  return at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos;
}

// A warning when the folder of a SQLite database is open to other users.
void warn_about_folder(const std::string& db, std::ostream& err) {
  if (is_postgres_address(db)) return;
  std::filesystem::path dir = std::filesystem::path(db).parent_path();
  // A bare file name has no parent path; its folder is the current one.
  if (dir.empty()) dir = ".";
  struct stat st {};
  // 077 covers all rights of the group and of others: mode 0750 leaves 050 and warns, 0700 leaves
  // 0 and doesn't. A folder that can't be examined, for instance because it doesn't exist, gives
  // no warning.
  if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  err << "warning: the data folder " << dir.string() << " is open to other users (mode " << mode
      << "); it holds the accounts' data. Make it private: chmod 700 " << dir.string() << "\n";
}

// Splits HOST:PORT and changes l only when the whole text is valid, so a refused address leaves
// the defaults in place. An IPv6 host may stand in brackets: "[::1]:8750" gives the host "::1" and
// the port 8750.
bool parse_listen(const std::string& text, Listen& l) {
  std::string host, port;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    // The last colon separates the port, so colons within the host stay with the host.
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // At most five digits are let through, so stoi below can neither throw nor overflow; 99999 is
  // then refused by the upper limit.
  if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int p = std::stoi(port);
  if (p > 65535) return false;
  l.host = host;
  l.port = p;
  return true;
}

// Checks every option, prepares signals and memory, opens the store and serves until stopped. Bad
// options return before open_store, so a mistyped command line doesn't leave a new database
// behind.
int serve(const Args& a, std::ostream& out, std::ostream& err) {
  Listen listen;
  if (a.opts.count("--listen") && !parse_listen(a.opt("--listen"), listen)) {
    err << "--listen takes HOST:PORT, for example 127.0.0.1:8750\n";
    return 2;
  }
  listen.cert_file = a.opt("--cert");
  listen.key_file = a.opt("--key");
  // True when just one of the two is given; both or neither is fine.
  if (listen.cert_file.empty() != listen.key_file.empty()) {
    err << "--cert and --key go together\n";
    return 2;
  }
  // The front's limits: whole numbers within sane bounds.
  struct Bound {
    // One row per option: its name, the field that receives the number, and the lowest and highest
    // value accepted, both included.
    const char* name;
    int* value;
    int low, high;
  } bounds[] = {{"--max-connections", &listen.limits.max_connections, 1, 100000},
                {"--max-per-address", &listen.limits.max_per_address, 1, 100000},
                {"--request-timeout", &listen.limits.request_seconds, 1, 3600},
                {"--idle-timeout", &listen.limits.idle_seconds, 1, 3600}};
  // Has to come before the loop, so that an explicit --max-per-address still replaces the 0.
  if (a.has("--trust-proxy")) listen.limits.max_per_address = 0;  // every peer is the proxy
  for (const Bound& b : bounds) {
    if (!a.opts.count(b.name)) continue;
    const std::string n = a.opt(b.name);
    // The length is checked before the conversion: six digits always fit an int, so stoi can't
    // throw here.
    if (n.empty() || n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos || std::stoi(n) < b.low ||
        std::stoi(n) > b.high) {
      err << b.name << " takes a whole number from " << b.low << " to " << b.high << "\n";
      return 2;
    }
    *b.value = std::stoi(n);
  }
  set_request_lines(!a.has("--quiet"));
  Config config;
  config.signup = !a.has("--no-signup");
  config.trust_proxy = a.has("--trust-proxy");
  config.tls = !listen.cert_file.empty();
  if (a.opts.count("--rate-limit")) {
    try {
      // stoi throws when the text doesn't begin with a number or the number doesn't fit. The
      // handler turns both into 0, which the check below refuses.
      config.rate_limit = std::stoi(a.opt("--rate-limit"));
    } catch (const std::exception&) {
      config.rate_limit = 0;
    }
    if (config.rate_limit < 1) {
      err << "--rate-limit takes a whole number of 1 or more\n";
      return 2;
    }
  }
  // Stays 0 when the option is absent, the same value that user_command passes to open_store.
  int db_connections = 0;
  if (a.opts.count("--db-connections")) {
    const std::string n = a.opt("--db-connections");
    if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos || std::stoi(n) < 1 ||
        std::stoi(n) > 100) {
      err << "--db-connections takes a whole number from 1 to 100\n";
      return 2;
    }
    db_connections = std::stoi(n);
  }
  // Each entry pairs an option with the field it fills and a factor: "--quota-mb 50" is stored as
  // 50000000 bytes. Nine digits times a million still fits 64 bits, and 0 remains 0, which means
  // no limit.
  for (const auto& [name, limit, scale] : {std::tuple{"--quota-records", &config.quota.records, std::int64_t{1}},
                                           std::tuple{"--quota-mb", &config.quota.bytes, std::int64_t{1000000}}}) {
    if (!a.opts.count(name)) continue;
    const std::string n = a.opt(name);
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) {
      err << name << " takes a whole number of 0 (no limit) or more\n";
      return 2;
    }
    *limit = std::stoll(n) * scale;
  }
  config.smtp_url = a.opt("--smtp-url");
  config.smtp_from = a.opt("--smtp-from");
  if (config.smtp_url.empty() != config.smtp_from.empty()) {
    err << "--smtp-url and --smtp-from go together\n";
    return 2;
  }
  const auto password = smtp_password(a, err);
  if (!password) return 2;
  config.smtp_password = *password;
  // Only a warning: the server still starts with the password from the URL in its configuration.
  if (url_has_password(config.smtp_url))
    err << "warning: the password in --smtp-url can be read by every user of this machine (ps); give it with "
           "--smtp-password-file or VANTORQ_SMTP_PASSWORD instead.\n";

  // SIGINT and SIGTERM are taken by one waiting thread, never by a worker.
  sigset_t stop_signals;
  // New threads inherit the signal mask, so the block is set before this function starts any. A
  // thread with these signals unblocked could receive one, and its default action would end the
  // process without an orderly stop.
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the client has closed then fails with an error instead of ending the
  // whole process.
  signal(SIGPIPE, SIG_IGN);
  // Two malloc arenas for all the workers: a large exchange on one worker
  // leaves its freed memory where the next one, on any worker, reuses it.
  mallopt(M_ARENA_MAX, 2);

  // Declared before the service and the HTTP server, so it is destroyed after them; the service
  // works on this store by reference.
  auto store = open_store(a.opt("--db", default_store_path()), db_connections);
  warn_about_folder(a.opt("--db", default_store_path()), err);
  store->warm_up();
  config.public_url = a.opt("--public-url");
  Service service(*store, config, smtp_mailer(config.smtp_url, config.smtp_from, config.smtp_password));
  HttpServer http(service, listen);
  // Pages and sign-in links need an address people can open.
  if (config.public_url.empty()) service.set_public_url(http.address());
  HttpServer* running = &http;
  // Loopback traffic doesn't leave the machine, so plain HTTP is worth a warning only on other
  // addresses.
  if (!running->tls() && !is_loopback_host(listen.host))
    err << "warning: serving plain HTTP on " << listen.host
        << ": passwords and data cross the network unencrypted. Use --cert/--key, or a reverse proxy with TLS in "
           "front.\n";
  out << "vantorq-server serving " << running->address();
  if (running->tls()) out << " (certificate SHA-256 " << running->fingerprint() << ")";
  // endl also flushes, so the line can be seen at once even when the output goes to a pipe; run
  // blocks soon after.
  out << std::endl;

  // Waits for one of the blocked signals and then stops the server. It uses local variables by
  // reference, so it must be joined before this function returns.
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    running->stop();
  });
  // Blocks this thread while the server is serving.
  running->run();
  // The thread hasn't been joined yet, so its handle is still valid even if it has already
  // finished. A waiter woken by this call runs stop on a server whose run has returned, so stop
  // has to allow that.
  pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter when the server stopped by itself
  waiter.join();
  return 0;
}

}  // namespace

// Parses the arguments, picks the command and turns what it throws into a message and a return
// code. All input and output goes through the streams passed in, apart from what the called parts
// write themselves.
int run_command(const std::vector<std::string>& raw, std::istream& in, std::ostream& out, std::ostream& err) {
  auto parsed = parse(raw, err);
  if (!parsed) return 2;
  const Args& a = *parsed;
  // Looked at before the words, so --help works with any command or with none, and wins over
  // --version.
  if (a.has("--help")) {
    out << HELP << "\n" << USAGE;
    return 0;
  }
  if (a.has("--version")) {
    out << "vantorq-server " << VANTORQ_VERSION << "\n";
    return 0;
  }
  if (a.words.empty()) {
    err << USAGE;
    return 2;
  }
  try {
    // serve takes no further words. With one too many, it falls through to the usage text at the
    // end, as an unknown command does.
    if (a.words[0] == "serve" && a.words.size() == 1) return serve(a, out, err);
    if (a.words[0] == "user") return user_command(a, in, out, err);
    if (a.words[0] == "backup") return backup(a, out, err);
  } catch (const MissingDatabase& e) {
    err << "vantorq-server: " << e.what() << ". Check --db; vantorq-server serve (or --create) makes a new one.\n";
    return 1;
  } catch (const std::exception& e) {
    err << "vantorq-server: " << e.what() << "\n";
    return 1;
  }
  err << USAGE;
  return 2;
}

}  // namespace vantorq::server
