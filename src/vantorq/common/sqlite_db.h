#pragma once
// Thin RAII wrapper over the SQLite C API: a connection, prepared statements
// with bound parameters, and a transaction guard that rolls back unless
// committed. Every engine failure throws StoreError with SQLite's message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vantorq/common/store_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vantorq::sql {

// Throws StoreError for a result code that is not OK/ROW/DONE.
void check(sqlite3* db, int rc, std::string_view what = {});

class Db {
 public:
  Db() = default;
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  sqlite3* handle() const { return db_; }
  bool is_open() const { return db_ != nullptr; }
  // How a file is opened: read/write; read-only; or read-only for a file that
  // nothing writes while it is open (no locks, no write-ahead log).
  enum class Access { read_write, read_only, immutable };
  // Who keeps two threads from using the connection at once: the engine
  // (a serialized connection, usable from any thread at any time), or the
  // caller, who holds a lock of its own around every use (the engine then
  // takes no lock of its own for each call, such as each column read).
  enum class Locking { engine, caller };
  // Opens an existing or new file.
  void open(const std::string& path, bool create, Access access = Access::read_write,
            Locking locking = Locking::engine);
  void close();

  // A prepared statement for this SQL text, kept for the connection's life.
  // A statement must not be in use twice at once (callers serialise).
  sqlite3_stmt* cached(std::string_view sql) const;

  // Runs one or more statements without parameters.
  void exec(const std::string& sql);
  long long last_insert_rowid() const;
  int changes() const;

  // Run once before the first write through this connection (a statement
  // that writes, exec, or a transaction), then dropped; when it throws, the
  // write fails with its error and the gate stays for the next one.
  void set_write_gate(std::function<void()> gate) { write_gate_ = std::move(gate); }
  void pass_write_gate() const;
  bool write_gate_set() const { return static_cast<bool>(write_gate_); }

 private:
  // Looked up by the SQL text as given, without copying it into a key.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  sqlite3* db_ = nullptr;
  mutable std::function<void()> write_gate_;
  mutable std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> cache_;
};

// A cached statement in use; reset (bindings cleared) when it goes out of scope.
class Stmt {
 public:
  Stmt(const Db& db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Parameters are 1-based, as in SQLite.
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  // A text bound without copying it: it must stay valid and unchanged until
  // the statement has run (or is reset).
  Stmt& bind_static(int i, std::string_view v);
  Stmt& bind(int i, long long v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<long long>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind_null(int i);
  template <class T>
  Stmt& bind(int i, const std::optional<T>& v) {
    return v ? bind(i, *v) : bind_null(i);
  }

  // Steps once: true while a row is available, false when done.
  bool step();
  // Runs to completion (for statements without result rows).
  void run();
  void reset();

  bool is_null(int col) const;
  std::string text(int col) const;  // NULL reads as ""
  // The text where SQLite holds it, valid until the next step or reset.
  std::string_view view(int col) const;
  long long int64(int col) const;
  double real(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<long long> opt_int64(int col) const;
  std::optional<double> opt_real(int col) const;
  int column_type(int col) const;

 private:
  const Db& owner_;
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit() ran.
class Transaction {
 public:
  explicit Transaction(Db& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace vantorq::sql
