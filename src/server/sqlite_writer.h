#pragma once
// The one SQLite connection a server process writes through, with group
// commit: the change transactions of concurrent syncs each run inside one
// shared transaction (a savepoint apiece) while more are waiting, and one
// COMMIT, one fsync, makes them all durable before any of them is answered.
// A plain write commits any open group first and then runs on its own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "vantorq/common/sqlite_db.h"

namespace vantorq::server {

class SqliteWriter {
 public:
  explicit SqliteWriter(std::unique_ptr<sql::Db> db) : db_(std::move(db)) {}
  sql::Db& db() { return *db_; }

  // The connection for a plain write, outside any group; held until the lock is dropped.
  std::unique_lock<std::mutex> plain();

  // Joins the open group (or opens one) with a savepoint of its own; the
  // lock holds the connection until leave(). Returns the group.
  std::uint64_t join(std::unique_lock<std::mutex>& lock);
  // Keeps (`keep`) or undoes the member's writes, then commits the group
  // unless another member is waiting to join, in which case it waits for
  // that group's commit. Throws StorageError when the group didn't commit.
  void leave(std::unique_lock<std::mutex>& lock, std::uint64_t group, bool keep);

 private:
  void commit_group();

  std::unique_ptr<sql::Db> db_;
  std::mutex mu_;  // the connection and everything below
  std::condition_variable committed_;
  std::atomic<int> queued_{0};                   // threads waiting to join
  bool open_ = false;                            // a group's transaction is open
  int members_ = 0;                              // members of the open group so far
  std::uint64_t group_ = 0, done_ = 0;           // last group opened, last group finished
  std::map<std::uint64_t, std::string> failed_;  // recent groups whose commit failed
};

}  // namespace vantorq::server
