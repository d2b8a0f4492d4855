/*
 * Runs the real server as a child process, learns its address from the first line it prints, and
 * talks to it over HTTP. Starting forks, reads that line through a pipe and parses it; stopping
 * signals and reaps the child, after which it can be started again on the same database. The HTTP
 * helper makes a new client for each request and carries cookies and extra headers from one to the
 * next. The backend table lets the same tests run on SQLite and PostgreSQL.
 */
#include "server/server_process.h"

#include "server/pg_cluster.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace vantorq::testing {

std::string server_path() {
  const char* p = std::getenv("VANTORQ_SERVER");
  return p ? p : "vantorq-server";
}

CommandResult run_server_command(const std::vector<std::string>& args, const std::string& input) {
  // printf '%s' passes the input through unchanged; used as the format itself, its percent signs
  // and backslashes would be interpreted.
  std::string line = "printf '%s' " + shell_quote(input) + " | " + shell_quote(server_path());
  for (const auto& a : args) line += " " + shell_quote(a);
  return run_command(line + " 2>&1");
}

ServerProcess::ServerProcess(std::string db, std::vector<std::string> extra)
    : db_(std::move(db)), extra_(std::move(extra)) {
  // The process id separates test programs running at the same time, the counter the servers
  // within one.
  static std::atomic<int> counter{0};
  err_file_ = std::filesystem::temp_directory_path() /
              ("vantorq-server-err-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  start(0);
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop(SIGTERM);
  std::error_code ec;
  std::filesystem::remove(err_file_, ec);
}

void ServerProcess::start(int port) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> args{server_path(), "serve", "--db", db_, "--listen", "127.0.0.1:" + std::to_string(port)};
  args.insert(args.end(), extra_.begin(), extra_.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    // Appending keeps the output of earlier runs, so errors() still shows it after a restart.
    int err = open(err_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (err >= 0) dup2(err, 2);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output that fork
    // copied from the test program.
    _exit(127);
  }
  // With this end left open, the read would never see the end of the pipe after the child's death,
  // and the loop would wait its full 30 seconds.
  close(out[1]);
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (text.find('\n') == std::string::npos) {
    // The destructor doesn't run when the constructor throws, so the child has to be ended and
    // reaped here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("vantorq-server did not start: " + errors());
  }
  line_ = text.substr(0, text.find('\n'));
  // "vantorq-server serving http://127.0.0.1:PORT[ (certificate SHA-256 XX:..)]"
  const auto at = line_.find("serving ");
  // In the line above, "serving " is found at 15, so the address starts at 23. With no space after
  // it, find returns npos and the oversized length makes substr run to the end.
  base_ = line_.substr(at + 8, line_.find(' ', at + 8) - at - 8);
  port_ = std::stoi(base_.substr(base_.rfind(':') + 1));
  const auto fp = line_.find("SHA-256 ");
  fingerprint_ = fp == std::string::npos ? "" : line_.substr(fp + 8, line_.find(')', fp) - fp - 8);
}

int ServerProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Once reaped, the id may go to another process, so it must not be signalled again.
  pid_ = -1;
  return status;
}

void ServerProcess::restart(bool same_port) {
  if (pid_ > 0) stop(SIGTERM);
  start(same_port ? port_ : 0);
}

std::string ServerProcess::errors() const { return read_text(err_file_); }

ProcessMemory process_memory(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  ProcessMemory m;
  while (std::getline(in, line)) {
    // The file counts in kB: 20480 becomes 20 MB. A process that is gone has no such file and
    // leaves zeros.
    if (line.rfind("VmRSS:", 0) == 0) m.rss_mb = std::stod(line.substr(6)) / 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) m.peak_mb = std::stod(line.substr(6)) / 1024.0;
  }
  return m;
}

std::string Reply::header(const std::string& name) const {
  // Names are matched with their exact case here, unlike in HTTP itself.
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

Http::Http(std::string base, std::string ca_file) : base_(std::move(base)), ca_file_(std::move(ca_file)) {}

Reply Http::send(const std::string& method, const std::string& path, const std::string& body, const std::string& type,
                 const std::string& token) {
  httplib::Client client(base_);
  if (!ca_file_.empty()) client.set_ca_cert_path(ca_file_.c_str());
  client.enable_server_certificate_verification(true);
  client.set_read_timeout(60, 0);
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  if (!cookies_.empty()) headers.emplace("Cookie", cookie_header());
  for (const auto& [k, v] : extra_) headers.emplace(k, v);
  httplib::Result r = method == "GET"      ? client.Get(path.c_str(), headers)
                      : method == "DELETE" ? client.Delete(path.c_str(), headers, body, type.c_str())
                                           : client.Post(path.c_str(), headers, body, type.c_str());
  Reply reply;
  if (!r) return reply;  // status 0: no answer
  reply.status = r->status;
  reply.text = r->body;
  reply.body = nlohmann::json::parse(r->body, nullptr, false);
  if (reply.body.is_discarded()) reply.body = nullptr;
  for (const auto& [k, v] : r->headers) {
    reply.headers.emplace(k, v);
    if (k == "Set-Cookie") {
      // "sid=abc; Path=/" gives eq 3 and semi 7, so the value is the 3 characters abc. Attributes
      // such as an expiry are ignored; an empty value is what drops a cookie.
      const auto eq = v.find('='), semi = v.find(';');
      const std::string name = v.substr(0, eq), value = v.substr(eq + 1, semi - eq - 1);
      if (value.empty()) cookies_.erase(name);
      else cookies_[name] = value;
    }
  }
  return reply;
}

Reply Http::post(const std::string& path, const std::string& body, const std::string& token, const std::string& type) {
  return send("POST", path, body, type, token);
}

Reply Http::del(const std::string& path, const nlohmann::json& body, const std::string& token) {
  return send("DELETE", path, body.dump(), "application/json", token);
}

Reply Http::get(const std::string& path) { return send("GET", path, "", "", ""); }

Reply Http::form(const std::string& path, const std::map<std::string, std::string>& fields) {
  httplib::Params params(fields.begin(), fields.end());
  return send("POST", path, httplib::detail::params_to_query_str(params), "application/x-www-form-urlencoded", "");
}

std::string Http::cookie_header() const {
  std::string out;
  for (const auto& [k, v] : cookies_) out += (out.empty() ? "" : "; ") + k + "=" + v;
  return out;
}

std::string form_value(const std::string& html, const std::string& name) {
  const std::string key = "name=\"" + name + "\" value=\"";
  const auto at = html.find(key);
  if (at == std::string::npos) return "";
  const auto start = at + key.size();
  std::string raw = html.substr(start, html.find('"', start) - start);
  std::string out;
  // A single pass, so unescaped text isn't unescaped again: &amp;lt; becomes &lt; and stays so.
  // Each branch skips one less than the entity's length, because the loop's ++i adds the last
  // step.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw.compare(i, 5, "&amp;") == 0) out += '&', i += 4;
    else if (raw.compare(i, 6, "&quot;") == 0) out += '"', i += 5;
    else if (raw.compare(i, 5, "&#39;") == 0) out += '\'', i += 4;
    else if (raw.compare(i, 4, "&lt;") == 0) out += '<', i += 3;
    else if (raw.compare(i, 4, "&gt;") == 0) out += '>', i += 3;
    else out += raw[i];
  }
  return out;
}

std::vector<Backend> backends() {
  auto sqlite_exec = [](const std::string& db, const std::string& sql) {
    sqlite3* raw = nullptr;
    sqlite3_open(db.c_str(), &raw);
    // The server may hold a lock on the file just then; this waits up to 5 seconds instead of
    // failing at once.
    sqlite3_busy_timeout(raw, 5000);
    char* error = nullptr;
    const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before SQLite's buffer is freed, and the database is closed before the
    // throw.
    const std::string why = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(raw);
    if (rc != SQLITE_OK) throw std::runtime_error(why);
  };
  return {
      Backend{"sqlite",
              [](const TempDir& dir) {
                // Shared by all calls, so names don't repeat even in one folder: server.db, then
                // server-2.db, since count is already raised when the number is written.
                static int count = 0;
                return (dir / "state" / (count++ ? "server-" + std::to_string(count) + ".db" : "server.db")).string();
              },
              sqlite_exec},
      Backend{"postgresql", [](const TempDir&) { return PgCluster::shared().fresh_database(); }, pg_exec}};
}

}  // namespace vantorq::testing
