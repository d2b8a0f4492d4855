#include "server/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "server/server_store.h"

namespace vantorq::server {

namespace {

struct BackupCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using BackupHandle = std::unique_ptr<sqlite3, BackupCloser>;

BackupHandle open_backup_file(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  BackupHandle h(db);
  if (rc != SQLITE_OK) throw StorageError("can't open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  sqlite3_busy_timeout(db, 15000);
  return h;
}

void copy_pages(const std::string& db, const std::string& file) {
  // Read and write, without creating: a read-only connection can't always
  // join a write-ahead log when the server isn't running.
  BackupHandle source = open_backup_file(db, SQLITE_OPEN_READWRITE);
  {
    sqlite3_stmt* st = nullptr;
    long long version = 0;
    if (sqlite3_prepare_v2(source.get(), "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      version = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    if (version == 0) throw MissingDatabase("there is no server database at " + db);
  }
  BackupHandle target = open_backup_file(file, SQLITE_OPEN_READWRITE);
  sqlite3_backup* b = sqlite3_backup_init(target.get(), "main", source.get(), "main");
  if (!b) throw StorageError(std::string("can't start the backup: ") + sqlite3_errmsg(target.get()));
  int rc = SQLITE_OK;
  // Pages in steps, so that a busy moment of the server only delays the copy.
  while ((rc = sqlite3_backup_step(b, 256)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
    if (rc != SQLITE_OK) sqlite3_sleep(5);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw StorageError(std::string("the backup failed: ") + sqlite3_errmsg(target.get()));
  // One self-contained file: no write-ahead log beside the copy.
  char* message = nullptr;
  if (sqlite3_exec(target.get(), "PRAGMA journal_mode = DELETE", nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message ? message : "unknown error";
    sqlite3_free(message);
    throw StorageError("the backup failed: " + why);
  }
}

}  // namespace

void backup_sqlite(const std::string& db, const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(db, ec)) throw MissingDatabase("there is no server database at " + db);
  // Created empty and private before a byte of it is written.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) throw StorageError(file + " already exists; choose a new name for the backup");
    throw StorageError("can't create " + file + ": " + std::strerror(errno));
  }
  ::fchmod(fd, 0600);
  ::close(fd);
  try {
    copy_pages(db, file);
  } catch (...) {
    std::filesystem::remove(file, ec);
    throw;
  }
}

}  // namespace vantorq::server
