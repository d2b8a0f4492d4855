#pragma once
// A throwaway PostgreSQL cluster from the system's postgresql package: initdb
// and pg_ctl in a temporary folder, listening on 127.0.0.1 and a free port
// with trust authentication, stopped and removed on destruction. Run as the
// postgres system user when the tests run as root.

#include <filesystem>
#include <string>

namespace vantorq::testing {

class PgCluster {
 public:
  // `durable`: keep fsync on (benchmarks); tests run without it, since they
  // kill server processes, never the database.
  explicit PgCluster(bool durable = false);
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // One cluster for the whole test program, started on first use.
  static PgCluster& shared();

  // A new, empty database; its postgresql:// address.
  std::string fresh_database();
  int port() const { return port_; }

  void stop();
  void start();
  // Stops with the fast mode (open connections are cut) and starts again.
  void restart();

 private:
  std::string run_as_owner(const std::string& command) const;

  std::filesystem::path dir_, bin_;
  int port_ = 0;
  bool durable_;
  bool running_ = false;
  int databases_ = 0;
};

// Runs SQL statements on the database at `uri`; throws with the server's message.
void pg_exec(const std::string& uri, const std::string& sql);

}  // namespace vantorq::testing
