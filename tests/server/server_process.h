#pragma once
// A real vantorq-server process for the tests, on 127.0.0.1 and a free port,
// plus the storage backends the API suite runs against.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace vantorq::testing {

// Path of the vantorq-server built with the tests (from VANTORQ_SERVER).
std::string server_path();

// Runs `vantorq-server ARGS` to completion with `input` on standard input;
// standard output and error together.
CommandResult run_server_command(const std::vector<std::string>& args, const std::string& input = "");

class ServerProcess {
 public:
  // Starts `vantorq-server serve --db DB --listen 127.0.0.1:0 EXTRA...` and
  // waits for its address line.
  ServerProcess(std::string db, std::vector<std::string> extra = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& base() const { return base_; }  // "http://127.0.0.1:PORT"
  const std::string& line() const { return line_; }  // the line it printed
  const std::string& fingerprint() const { return fingerprint_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Sends a signal and waits for the process; returns its exit status as
  // from waitpid (use WIFEXITED etc.).
  int stop(int signal);
  // Starts it again on the same database (a new port unless `same_port`).
  void restart(bool same_port = false);
  // What it wrote to standard error so far.
  std::string errors() const;

 private:
  void start(int port);

  std::string db_;
  std::vector<std::string> extra_;
  std::string base_, line_, fingerprint_;
  std::filesystem::path err_file_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Resident and peak resident memory of a process (VmRSS and VmHWM), in MB.
struct ProcessMemory {
  double rss_mb = 0, peak_mb = 0;
};
ProcessMemory process_memory(pid_t pid);

// One answer of the raw API helper.
struct Reply {
  int status = 0;
  nlohmann::json body;  // null when the body isn't JSON
  std::string text;
  std::multimap<std::string, std::string> headers;
  std::string header(const std::string& name) const;
};

// A small HTTP client over cpp-httplib for requests the real client never
// makes (bad input, pages, cookies). `ca_file` for HTTPS.
class Http {
 public:
  explicit Http(std::string base, std::string ca_file = "");
  Reply post(const std::string& path, const std::string& body, const std::string& token = "",
             const std::string& type = "application/json");
  Reply post(const std::string& path, const nlohmann::json& body, const std::string& token = "") {
    return post(path, body.dump(), token);
  }
  Reply del(const std::string& path, const nlohmann::json& body, const std::string& token);
  Reply get(const std::string& path);
  // Form posts and page loads keep the cookies the server sets, like a browser.
  Reply form(const std::string& path, const std::map<std::string, std::string>& fields);
  std::string cookie_header() const;
  // Sent with every request from now on.
  void set_header(const std::string& name, const std::string& value) { extra_[name] = value; }

 private:
  Reply send(const std::string& method, const std::string& path, const std::string& body, const std::string& type,
             const std::string& token);
  std::string base_, ca_file_;
  std::map<std::string, std::string> cookies_;
  std::map<std::string, std::string> extra_;
};

// The value of <input name="NAME" value="..."> in a page (first match), unescaped.
std::string form_value(const std::string& html, const std::string& name);

// A storage backend for the API suite: how to name its database.
struct Backend {
  std::string name;
  // The --db address for a fresh database (a file inside `dir`, or a new
  // database in the test program's PostgreSQL cluster).
  std::string (*fresh_db)(const TempDir& dir);
  // Runs SQL on that database behind the server's back (to age a record, ...).
  void (*exec)(const std::string& db, const std::string& sql);
};
// SQLite and PostgreSQL.
std::vector<Backend> backends();
inline void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

}  // namespace vantorq::testing
