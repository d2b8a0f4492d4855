/*
 * Builds a private PostgreSQL cluster under /tmp and runs it through the package's own
 * command-line programs. The constructor finds them, obtains a data folder by way of a template
 * kept for later runs, and starts the server. Shell commands go through one helper that returns
 * their text but not their exit status, so success is judged by files or output. Stopping keeps
 * the port, so addresses already handed out work again after a restart.
 */
#include "server/pg_cluster.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "support/temp_dir.h"

namespace vantorq::testing {

namespace fs = std::filesystem;

namespace {

// The newest installed server's programs (/usr/lib/postgresql/N/bin).
fs::path server_bin() {
  fs::path best;
  int best_version = -1;
  std::error_code ec;
  // Versions compare as numbers, so 16 beats 9, which a text comparison would get wrong. With the
  // error code passed, a missing folder gives an empty loop and ends in the exception below.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const int version = std::atoi(entry.path().filename().c_str());
    if (version > best_version && fs::exists(entry.path() / "bin" / "initdb")) {
      best_version = version;
      best = entry.path() / "bin";
    }
  }
  if (best.empty()) throw std::runtime_error("PostgreSQL's server programs are missing: run scripts/install-deps");
  return best;
}

int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in the zeroed address makes the kernel pick a free port; getsockname reads back which
  // one.
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(s);
    throw std::runtime_error("no free port");
  }
  ::close(s);
  return ntohs(addr.sin_port);
}

}  // namespace

PgCluster::PgCluster(bool durable) : bin_(server_bin()), port_(free_port()), durable_(durable) {
  char pattern[] = "/tmp/vantorq-pg-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  // mkdtemp makes a folder only its creator can enter. Under root the server programs run as
  // postgres, which must therefore own it.
  if (::geteuid() == 0) {
    const passwd* pw = ::getpwnam("postgres");
    if (!pw) throw std::runtime_error("the postgres system user is missing: run scripts/install-deps");
    if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown " + dir_.string());
  }
  // initdb takes seconds; its result is kept once per machine and copied.
  const fs::path templ = fs::path("/tmp") / ("vantorq-pg-template-" + bin_.parent_path().filename().string() + "-" +
                                             std::to_string(::geteuid()));
  if (!fs::exists(templ / "PG_VERSION")) {
    const std::string out = run_as_owner(shell_quote(bin_ / "initdb") + " -D " + shell_quote(dir_ / "fresh") +
                                         " -U postgres -A trust -E UTF8 --locale=C --no-sync");
    if (!fs::exists(dir_ / "fresh" / "PG_VERSION")) throw std::runtime_error("initdb failed: " + out);
    std::error_code ec;
    // Renaming a finished folder keeps other test programs from seeing a half-built template.
    fs::rename(dir_ / "fresh", templ, ec);
    if (ec) fs::rename(dir_ / "fresh", dir_ / "data", ec);  // something else is in the way: use this one
  }
  // -a keeps the owner and the narrow permissions that the server insists on for its data folder.
  if (!fs::exists(dir_ / "data")) run_as_owner("cp -a " + shell_quote(templ) + " " + shell_quote(dir_ / "data"));
  if (!fs::exists(dir_ / "data" / "PG_VERSION")) throw std::runtime_error("can't copy the cluster " + templ.string());
  // The free port may be taken by someone else before the cluster binds it: try another.
  for (int attempt = 1;; ++attempt) {
    try {
      start();
      return;
    } catch (const std::runtime_error&) {
      // Two failures of any kind lead to a new port; the third reaches the caller.
      if (attempt == 3) throw;
      port_ = free_port();
    }
  }
}

PgCluster::~PgCluster() {
  // Immediate mode skips the shutdown checkpoint, wasted on data about to be deleted. An exception
  // leaving the destructor would end the program.
  try {
    if (running_)
      run_as_owner(shell_quote(bin_ / "pg_ctl") + " -D " + shell_quote(dir_ / "data") + " -m immediate -w stop");
  } catch (...) {}
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

PgCluster& PgCluster::shared() {
  static PgCluster cluster;
  return cluster;
}

std::string PgCluster::run_as_owner(const std::string& command) const {
  // Under runuser a second shell parses the command, hence the extra quoting. The cd is needed
  // because postgres may have no access to the current folder.
  const std::string line = ::geteuid() == 0 ? "runuser -u postgres -- sh -c " + shell_quote(command) : command;
  return run_command("cd / && " + line + " 2>&1").out;
}

void PgCluster::start() {
  // -k puts the Unix socket in the cluster's own folder, away from any system-wide server's.
  const std::string options = "-p " + std::to_string(port_) + " -c listen_addresses=127.0.0.1 -k " + dir_.string() +
                              " -c max_connections=200" + (durable_ ? "" : " -c fsync=off -c full_page_writes=off");
  const std::string out = run_as_owner(shell_quote(bin_ / "pg_ctl") + " -D " + shell_quote(dir_ / "data") + " -l " +
                                       shell_quote(dir_ / "log") + " -w -t 60 -o " + shell_quote(options) + " start");
  if (out.find("server started") == std::string::npos)
    throw std::runtime_error("PostgreSQL did not start: " + out + read_text(dir_ / "log"));
  running_ = true;
}

void PgCluster::stop() {
  if (!running_) return;
  run_as_owner(shell_quote(bin_ / "pg_ctl") + " -D " + shell_quote(dir_ / "data") + " -m fast -w stop");
  running_ = false;
}

void PgCluster::restart() {
  stop();
  start();
}

std::string PgCluster::fresh_database() {
  const std::string base = "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/";
  const std::string name = "vantorq_" + std::to_string(++databases_);
  pg_exec(base + "postgres", "CREATE DATABASE " + name);
  return base + name;
}

void pg_exec(const std::string& uri, const std::string& sql) {
  std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(uri.c_str()), &PQfinish);
  if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c.get()));
  // Declared after the connection, so the result is cleared before the connection is closed.
  std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c.get(), sql.c_str()), &PQclear);
  const auto status = PQresultStatus(r.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(c.get()));
}

}  // namespace vantorq::testing
