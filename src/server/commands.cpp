#include "server/commands.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <ctime>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include "server/http_server.h"
#include "server/secrets.h"
#include "server/server_log.h"
#include "server/service.h"

namespace vantorq::server {

namespace {

const char* const USAGE =
    "usage: vantorq-server serve [--db PATH|URI] [--listen HOST:PORT] [--public-url URL]\n"
    "                            [--cert FILE --key FILE] [--no-signup] [--rate-limit N] [--trust-proxy]\n"
    "                            [--smtp-url URL --smtp-from ADDRESS] [--db-connections N] [--quiet]\n"
    "                            [--max-connections N] [--max-per-address N] [--request-timeout S] [--idle-timeout S]\n"
    "       vantorq-server user add EMAIL [--db PATH|URI]      (password on standard input)\n"
    "       vantorq-server user passwd EMAIL [--db PATH|URI]   (password on standard input)\n"
    "       vantorq-server user list|disable EMAIL|enable EMAIL|delete EMAIL [--db PATH|URI]\n"
    "       vantorq-server --help | --version\n";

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
    "  --rate-limit N     sign-in, sign-up and reset attempts per e-mail per 15 minutes (default 10;\n"
    "                     three times as many per client address)\n"
    "  --smtp-url URL --smtp-from ADDRESS  send password-reset mail (smtp://user:pass@host:587)\n"
    "  --max-connections N  connections open at once (default 1000)\n"
    "  --max-per-address N  connections open at once from one address (default 64; with --trust-proxy\n"
    "                     none unless given: limit clients at the proxy)\n"
    "  --request-timeout S  seconds a client has to send a whole request, head and body (default 30)\n"
    "  --idle-timeout S   seconds a connection may wait for its next request or its TLS handshake (default 10)\n"
    "  --quiet            no line per request on standard error (start, stop and errors are still logged)\n"
    "user add EMAIL     create an account; its password is read from standard input\n"
    "user list          e-mail, created, last sync and records per edition of every account\n"
    "user passwd EMAIL  set a new password (read from standard input)\n"
    "user disable EMAIL backups refused (402) until enabled again; restore still works\n"
    "user enable EMAIL\n"
    "user delete EMAIL  delete the account and all its data\n";

struct Args {
  std::vector<std::string> words;
  std::map<std::string, std::string> opts;
  std::vector<std::string> flags;
  bool has(const std::string& f) const {
    for (const auto& x : flags)
      if (x == f) return true;
    return false;
  }
  std::string opt(const std::string& name, const std::string& fallback = "") const {
    auto it = opts.find(name);
    return it == opts.end() ? fallback : it->second;
  }
};

std::optional<Args> parse(const std::vector<std::string>& in, std::ostream& err) {
  static const std::vector<std::string> valued{"--db",
                                               "--listen",
                                               "--public-url",
                                               "--cert",
                                               "--key",
                                               "--rate-limit",
                                               "--smtp-url",
                                               "--smtp-from",
                                               "--db-connections",
                                               "--max-connections",
                                               "--max-per-address",
                                               "--request-timeout",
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
        value = in[++i];
      }
      a.opts[name] = value;
    } else if (name == "--no-signup" || name == "--trust-proxy" || name == "--help" || name == "--version" ||
               name == "--quiet") {
      a.flags.push_back(name);
    } else {
      err << "unknown option " << name << "\n" << USAGE;
      return std::nullopt;
    }
  }
  return a;
}

std::string date_text(std::optional<std::int64_t> t) { return minute_text(t, "-"); }

std::string read_password(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int user_command(const Args& a, std::istream& in, std::ostream& out, std::ostream& err) {
  if (a.words.size() < 2) {
    err << USAGE;
    return 2;
  }
  const std::string& what = a.words[1];
  init_secrets();
  auto store = open_store(a.opt("--db", default_store_path()));
  if (what == "list") {
    out << std::left << std::setw(32) << "E-MAIL" << std::setw(18) << "CREATED" << std::setw(18) << "LAST SYNC"
        << "RECORDS\n";
    for (const auto& s : store->list_accounts()) {
      std::string records;
      for (const auto& [edition, n] : s.records_per_edition)
        records += (records.empty() ? "" : ", ") + edition + " " + std::to_string(n);
      if (records.empty()) records = "-";
      out << std::setw(32) << s.account.email << std::setw(18) << date_text(s.account.created) << std::setw(18)
          << date_text(s.account.last_sync) << records << (s.account.disabled ? "  (disabled)" : "") << "\n";
    }
    return 0;
  }
  if (a.words.size() != 3) {
    err << USAGE;
    return 2;
  }
  const auto email = clean_email(a.words[2]);
  if (!email) {
    err << "not an e-mail address: " << a.words[2] << "\n";
    return 1;
  }
  if (what == "add") {
    const std::string password = read_password(in);
    if (auto why = weak_password(password)) {
      err << *why << "\n";
      return 1;
    }
    if (!store->create_account(*email, hash_password(password), std::time(nullptr))) {
      err << "an account with the e-mail " << *email << " already exists\n";
      return 1;
    }
    out << "Account " << *email << " created.\n";
    return 0;
  }
  auto account = store->account_by_email(*email);
  if (!account) {
    err << "no account with the e-mail " << *email << "\n";
    return 1;
  }
  if (what == "passwd") {
    const std::string password = read_password(in);
    if (auto why = weak_password(password)) {
      err << *why << "\n";
      return 1;
    }
    store->set_password(account->id, hash_password(password));
    out << "Password of " << *email << " changed.\n";
  } else if (what == "disable" || what == "enable") {
    store->set_disabled(account->id, what == "disable");
    out << "Account " << *email << (what == "disable" ? " disabled" : " enabled") << ".\n";
  } else if (what == "delete") {
    store->delete_account(account->id);
    out << "Account " << *email << " and all its data deleted.\n";
  } else {
    err << USAGE;
    return 2;
  }
  return 0;
}

bool parse_listen(const std::string& text, Listen& l) {
  std::string host, port;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int p = std::stoi(port);
  if (p > 65535) return false;
  l.host = host;
  l.port = p;
  return true;
}

int serve(const Args& a, std::ostream& out, std::ostream& err) {
  Listen listen;
  if (a.opts.count("--listen") && !parse_listen(a.opt("--listen"), listen)) {
    err << "--listen takes HOST:PORT, for example 127.0.0.1:8750\n";
    return 2;
  }
  listen.cert_file = a.opt("--cert");
  listen.key_file = a.opt("--key");
  if (listen.cert_file.empty() != listen.key_file.empty()) {
    err << "--cert and --key go together\n";
    return 2;
  }
  // The front's limits: whole numbers within sane bounds.
  struct Bound {
    const char* name;
    int* value;
    int low, high;
  } bounds[] = {{"--max-connections", &listen.limits.max_connections, 1, 100000},
                {"--max-per-address", &listen.limits.max_per_address, 1, 100000},
                {"--request-timeout", &listen.limits.request_seconds, 1, 3600},
                {"--idle-timeout", &listen.limits.idle_seconds, 1, 3600}};
  if (a.has("--trust-proxy")) listen.limits.max_per_address = 0;  // every peer is the proxy
  for (const Bound& b : bounds) {
    if (!a.opts.count(b.name)) continue;
    const std::string n = a.opt(b.name);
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
      config.rate_limit = std::stoi(a.opt("--rate-limit"));
    } catch (const std::exception&) {
      config.rate_limit = 0;
    }
    if (config.rate_limit < 1) {
      err << "--rate-limit takes a whole number of 1 or more\n";
      return 2;
    }
  }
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
  config.smtp_url = a.opt("--smtp-url");
  config.smtp_from = a.opt("--smtp-from");
  if (config.smtp_url.empty() != config.smtp_from.empty()) {
    err << "--smtp-url and --smtp-from go together\n";
    return 2;
  }

  // SIGINT and SIGTERM are taken by one waiting thread, never by a worker.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Two malloc arenas for all the workers: a large exchange on one worker
  // leaves its freed memory where the next one, on any worker, reuses it.
  mallopt(M_ARENA_MAX, 2);

  auto store = open_store(a.opt("--db", default_store_path()), db_connections);
  store->warm_up();
  config.public_url = a.opt("--public-url");
  Service service(*store, config, smtp_mailer(config.smtp_url, config.smtp_from));
  HttpServer http(service, listen);
  // Pages and sign-in links need an address people can open.
  if (config.public_url.empty()) service.set_public_url(http.address());
  HttpServer* running = &http;
  if (!running->tls() && !is_loopback_host(listen.host))
    err << "warning: serving plain HTTP on " << listen.host
        << ": passwords and data cross the network unencrypted. Use --cert/--key, or a reverse proxy with TLS in "
           "front.\n";
  out << "vantorq-server serving " << running->address();
  if (running->tls()) out << " (certificate SHA-256 " << running->fingerprint() << ")";
  out << std::endl;

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    running->stop();
  });
  running->run();
  pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter when the server stopped by itself
  waiter.join();
  return 0;
}

}  // namespace

int run_command(const std::vector<std::string>& raw, std::istream& in, std::ostream& out, std::ostream& err) {
  auto parsed = parse(raw, err);
  if (!parsed) return 2;
  const Args& a = *parsed;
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
    if (a.words[0] == "serve" && a.words.size() == 1) return serve(a, out, err);
    if (a.words[0] == "user") return user_command(a, in, out, err);
  } catch (const std::exception& e) {
    err << "vantorq-server: " << e.what() << "\n";
    return 1;
  }
  err << USAGE;
  return 2;
}

}  // namespace vantorq::server
