#pragma once
// Thin RAII wrapper over libpq for the server's PostgreSQL storage: a
// connection with its prepared statements, query results, and a bounded pool
// that replaces connections the database has closed (after a restart).
// Every value travels as a bound parameter; every failure throws StorageError.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/server_store.h"

struct pg_conn;
struct pg_result;

namespace vantorq::server::pg {

// One bound parameter: text, bytes (sent in binary) or NULL.
struct Param {
  Param(std::nullopt_t) : null(true) {}
  Param(std::string v) : value(std::move(v)) {}
  Param(const char* v) : value(v) {}
  Param(int v) : value(std::to_string(v)) {}
  Param(long v) : value(std::to_string(v)) {}
  Param(long long v) : value(std::to_string(v)) {}
  template <class T>
  Param(const std::optional<T>& v) : Param(v ? Param(*v) : Param(std::nullopt)) {}
  static Param bytes(std::string v) {
    Param p(std::move(v));
    p.binary = true;
    return p;
  }
  std::string value;
  bool null = false;
  bool binary = false;
};

// A text[] literal of `items` ({"a","b\"c"}), for one parameter instead of many.
std::string text_array(const std::vector<std::string>& items);

class Result {
 public:
  explicit Result(pg_result* r) : r_(r) {}
  ~Result();
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&& o) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int rows() const;
  bool is_null(int row, int col) const;
  std::string text(int row, int col) const;
  std::int64_t int64(int row, int col) const;
  std::optional<std::int64_t> opt_int64(int row, int col) const;
  // Rows an INSERT, UPDATE or DELETE touched.
  std::int64_t affected() const;

 private:
  pg_result* r_;
};

// Statements sent to the database together and answered in order: one round
// trip for all of them. When one fails the database skips the rest, and the
// failure is thrown once every answer has been read.
class Batch {
 public:
  using Row = std::function<void(const Result&, int row)>;
  Batch& add(std::string sql, std::vector<Param> params = {}) {
    items_.push_back({std::move(sql), std::move(params), nullptr});
    return *this;
  }
  // A query whose rows go to `row` one at a time as they arrive.
  Batch& add_streamed(std::string sql, std::vector<Param> params, Row row) {
    items_.push_back({std::move(sql), std::move(params), std::move(row)});
    return *this;
  }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  void clear() { items_.clear(); }

 private:
  friend class Conn;
  struct Item {
    std::string sql;
    std::vector<Param> params;
    Row row;
  };
  std::vector<Item> items_;
};

class Conn {
 public:
  // Connects; throws StorageError with libpq's reason.
  explicit Conn(const std::string& uri);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs `sql` as a statement prepared once per connection.
  Result exec(const std::string& sql, const std::vector<Param>& params = {});
  // Runs the statements of `batch` in one round trip; one Result per
  // statement, in order (a streamed query's holds no rows).
  std::vector<Result> run(const Batch& batch);
  // A command without parameters (BEGIN, COMMIT, ...).
  void command(const char* sql);

  // False once the connection is lost, left inside a batch it couldn't finish,
  // or when the server has written to it while it sat idle (a restart's
  // goodbye): it must be replaced.
  bool usable();
  // Inside a transaction (or a failed one).
  bool in_transaction() const;

 private:
  const std::string& prepare(const std::string& sql);
  [[noreturn]] void fail(const std::string& what, pg_result* r);

  pg_conn* c_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_;  // statement -> its name
  int next_name_ = 0;
};

class Pool;

// A pooled connection, given back on destruction (closed instead when it is
// no longer usable or was left inside a transaction it can't roll back).
class Lease {
 public:
  Lease(Pool& pool, std::unique_ptr<Conn> conn) : pool_(&pool), conn_(std::move(conn)) {}
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  Conn& operator*() const { return *conn_; }
  Conn* operator->() const { return conn_.get(); }

 private:
  Pool* pool_;
  std::unique_ptr<Conn> conn_;
};

class Pool {
 public:
  // At most `size` connections, opened when first needed.
  Pool(std::string uri, int size);
  // A free connection; waits while all are in use; throws StorageError when
  // none frees up in time or the database can't be reached.
  Lease take();
  void give(std::unique_ptr<Conn> conn);

 private:
  std::string uri_;
  int size_;
  int open_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Conn>> idle_;
};

}  // namespace vantorq::server::pg
