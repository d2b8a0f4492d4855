#include "server/sqlite_writer.h"

#include <sqlite3.h>

#include "server/server_store.h"

namespace vantorq::server {

namespace {
// A group is committed once it has this many members, however many wait.
constexpr int MAX_GROUP = 32;
}  // namespace

std::unique_lock<std::mutex> SqliteWriter::plain() {
  std::unique_lock lock(mu_);
  if (open_) commit_group();
  return lock;
}

std::uint64_t SqliteWriter::join(std::unique_lock<std::mutex>& lock) {
  ++queued_;
  lock = std::unique_lock(mu_);
  --queued_;
  try {
    // An error inside the group may have made SQLite roll all of it back.
    if (open_ && sqlite3_get_autocommit(db_->handle())) commit_group();
    if (!open_) {
      db_->exec("BEGIN IMMEDIATE");
      open_ = true;
      ++group_;
      members_ = 0;
    }
    ++members_;
    db_->exec("SAVEPOINT member");
  } catch (const StoreError& e) {
    if (open_) commit_group();  // the members before this one still get their answer
    throw StorageError(e.what());
  }
  return group_;
}

void SqliteWriter::leave(std::unique_lock<std::mutex>& lock, std::uint64_t group, bool keep) {
  std::string error;
  try {
    if (keep) db_->exec("RELEASE member");
    else db_->exec("ROLLBACK TO member; RELEASE member");
  } catch (const StoreError& e) {
    error = e.what();
  }
  if (open_ && group_ == group) {
    if (queued_ > 0 && members_ < MAX_GROUP && error.empty())
      committed_.wait(lock, [&] { return done_ >= group; });  // the connection is free meanwhile
    else commit_group();
  }
  if (error.empty()) {
    auto failed = failed_.find(group);
    if (failed != failed_.end()) error = failed->second;
  }
  lock.unlock();
  if (keep && !error.empty()) throw StorageError(error);
}

void SqliteWriter::commit_group() {
  std::string error;
  if (sqlite3_get_autocommit(db_->handle())) {
    error = "the transaction was rolled back";
  } else {
    try {
      db_->exec("COMMIT");
    } catch (const StoreError& e) {
      error = e.what();
      sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  if (!error.empty()) failed_[group_] = error;
  while (!failed_.empty() && failed_.begin()->first + 1000 < group_) failed_.erase(failed_.begin());
  open_ = false;
  done_ = group_;
  committed_.notify_all();
}

}  // namespace vantorq::server
