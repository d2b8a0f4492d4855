/*
 * Runs SQL on PostgreSQL through libpq and shares a limited number of connections. A caller takes
 * a Lease from the Pool, runs statements on its Conn with exec, run or command, and reads the
 * answers from Result, which owns the libpq result. exec and run share one map from SQL text to
 * statement name, so a statement is prepared when a connection first meets it. A dying Lease rolls
 * back an open transaction and gives its connection back; usable() decides then, and again at the
 * next take, whether it is kept. The pool's mutex guards the idle list and the open count, but
 * isn't held while connecting.
 */
#include "server/pg_conn.h"

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>

namespace vantorq::server::pg {

namespace {

constexpr auto WAIT_FOR_CONNECTION = std::chrono::seconds(30);

// Null becomes an empty string, so callers need only test for empty; libpq ends its messages with
// a newline, which is cut off.
std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

// Every item is quoted, so commas, braces, empty items and the word NULL stay plain text: the
// items x,y and an empty one give {"x,y",""}, and no items give {}.
std::string text_array(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// ---- Result ----

Result::~Result() {
  if (r_) PQclear(r_);
}
Result& Result::operator=(Result&& o) noexcept {
  if (this != &o) {
    if (r_) PQclear(r_);
    r_ = o.r_;
    o.r_ = nullptr;
  }
  return *this;
}
int Result::rows() const { return PQntuples(r_); }
bool Result::is_null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
std::string Result::text(int row, int col) const {
  // SQL NULL reads as an empty string here; is_null tells the two apart.
  return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
}
// Values arrive as decimal text, since statements ask for text results. NULL reads as 0, which is
// why opt_int64 tests for it first.
std::int64_t Result::int64(int row, int col) const { return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10); }
std::optional<std::int64_t> Result::opt_int64(int row, int col) const {
  if (is_null(row, col)) return std::nullopt;
  return int64(row, col);
}
std::int64_t Result::affected() const { return std::strtoll(PQcmdTuples(r_), nullptr, 10); }

// ---- Conn ----

Conn::Conn(const std::string& uri) {
  // The address is expanded by libpq itself (host, port, sslmode, ... and the
  // PG* environment for what it leaves out).
  const char* keys[] = {"dbname", "fallback_application_name", "connect_timeout", nullptr};
  const char* values[] = {uri.c_str(), "vantorq-server", "10", nullptr};
  // The final 1 lets "dbname" hold a whole connection string. Keys listed after it override what
  // that string sets, so the timeout of 10 wins over one in the address.
  c_ = PQconnectdbParams(keys, values, 1);
  if (!c_ || PQstatus(c_) != CONNECTION_OK) {
    // The message belongs to the connection and must be copied before PQfinish. The destructor
    // doesn't run when a constructor throws, so the connection is closed here.
    const std::string why = c_ ? trimmed(PQerrorMessage(c_)) : "out of memory";
    if (c_) PQfinish(c_);
    c_ = nullptr;
    throw StorageError("can't connect to the database: " + why);
  }
  PQsetNoticeProcessor(
      c_, [](void*, const char*) {}, nullptr);
  // The server's statements are prepared once per connection and look rows
  // up by key, where one generic plan is as good as a plan made for each
  // call's values; planning on every call cost about a tenth of the
  // database's time per sync. Older servers without the setting keep theirs.
  PQclear(PQexec(c_, "SET plan_cache_mode = force_generic_plan"));
}

Conn::~Conn() {
  if (c_) PQfinish(c_);
}

// Takes ownership of `r`, which may be null, and copies its message before freeing it. Without a
// message there, the connection's own is used.
void Conn::fail(const std::string& what, PGresult* r) {
  std::string why = trimmed(r ? PQresultErrorMessage(r) : "");
  if (why.empty()) why = trimmed(PQerrorMessage(c_));
  if (r) PQclear(r);
  throw StorageError(what + ": " + why);
}

// The name is stored only once the server has accepted the statement, so a failed one is tried
// again under a new name. The reference stays valid until the entry is erased, even if the map
// grows.
const std::string& Conn::prepare(const std::string& sql) {
  auto it = prepared_.find(sql);
  if (it != prepared_.end()) return it->second;
  const std::string name = "s" + std::to_string(next_name_++);
  PGresult* r = PQprepare(c_, name.c_str(), sql.c_str(), 0, nullptr);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) fail("database statement", r);
  PQclear(r);
  return prepared_.emplace(sql, name).first->second;
}

namespace {

// Holds pointers into `params`, which must outlive it. A null pointer is what libpq sends as SQL
// NULL.
struct Bound {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  explicit Bound(const std::vector<Param>& params) {
    for (const auto& p : params) {
      values.push_back(p.null ? nullptr : p.value.c_str());
      lengths.push_back(static_cast<int>(p.value.size()));
      formats.push_back(p.binary ? 1 : 0);
    }
  }
};

}  // namespace

Result Conn::exec(const std::string& sql, const std::vector<Param>& params) {
  const std::string& name = prepare(sql);
  Bound b(params);
  PGresult* r = PQexecPrepared(c_, name.c_str(), static_cast<int>(params.size()), b.values.data(), b.lengths.data(),
                               b.formats.data(), 0);
  const auto status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail("database", r);
  return Result(r);
}

// Works in three passes: name the statements, send them all, then read the answers in the same
// order. Since everything is sent before the first answer is read, an exception from a row
// callback doesn't stop the statements after it.
std::vector<Result> Conn::run(const Batch& batch) {
  // A statement new to this connection is prepared in the same batch, its
  // answer read ahead of the statement's own. Names are never reused, so a
  // batch that fails simply forgets the ones it introduced.
  std::vector<std::string> names;
  std::vector<bool> preparing;
  std::vector<std::string> introduced;
  names.reserve(batch.items_.size());
  for (const auto& item : batch.items_) {
    auto it = prepared_.find(item.sql);
    const bool fresh = it == prepared_.end();
    if (fresh) {
      // Entered at once, so the same SQL twice in a batch is prepared once: the second item finds
      // the name and isn't fresh.
      it = prepared_.emplace(item.sql, "s" + std::to_string(next_name_++)).first;
      introduced.push_back(item.sql);
    }
    names.push_back(it->second);
    preparing.push_back(fresh);
  }
  struct Forget {
    Conn& conn;
    const std::vector<std::string>& sqls;
    bool keep = false;
    ~Forget() {
      if (!keep)
        for (const auto& sql : sqls) conn.prepared_.erase(sql);
    }
  } forget{*this, introduced};

  if (!PQenterPipelineMode(c_)) fail("database", nullptr);
  for (std::size_t i = 0; i < batch.items_.size(); ++i) {
    const auto& item = batch.items_[i];
    if (preparing[i] && !PQsendPrepare(c_, names[i].c_str(), item.sql.c_str(), 0, nullptr))
      fail("database", nullptr);  // the connection stays in the batch: usable() turns it away
    Bound b(item.params);
    if (!PQsendQueryPrepared(c_, names[i].c_str(), static_cast<int>(item.params.size()), b.values.data(),
                             b.lengths.data(), b.formats.data(), 0))
      fail("database", nullptr);
  }
  // Marks the end of the batch: after an error the server skips statements up to this point.
  if (!PQpipelineSync(c_)) fail("database", nullptr);

  std::vector<Result> out;
  out.reserve(batch.items_.size());
  std::string error;
  std::exception_ptr thrown;
  for (std::size_t i = 0; i < batch.items_.size(); ++i) {
    const auto& item = batch.items_[i];
    if (preparing[i]) {
      while (PGresult* r = PQgetResult(c_)) {
        const auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && error.empty()) error = trimmed(PQresultErrorMessage(r));
        PQclear(r);
      }
    }
    // Must come after the previous statement's answers are read to their end and before the first
    // of this one's, or libpq won't apply it to this query.
    if (item.row) PQsetSingleRowMode(c_);
    PGresult* last = nullptr;
    while (PGresult* r = PQgetResult(c_)) {
      const auto status = PQresultStatus(r);
      if (item.row && (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) && error.empty() && !thrown) {
        Result rows(r);
        try {
          for (int k = 0; k < rows.rows(); ++k) item.row(rows, k);
        } catch (...) {
          thrown = std::current_exception();  // the rest is read and dropped, so the connection stays usable
        }
        if (status == PGRES_SINGLE_TUPLE) continue;
        // Leaves `last` null, so the streamed query's Result is empty and reports 0 rows.
        r = nullptr;  // freed with `rows`
      } else if (status == PGRES_SINGLE_TUPLE) {
        PQclear(r);
        continue;
      } else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty()) {
        // Only the first error is kept, as it is the cause; the statements skipped after it carry
        // no message of their own.
        error = trimmed(PQresultErrorMessage(r));
        if (error.empty()) error = "the statement was not run";
      }
      if (last) PQclear(last);
      last = r;
    }
    out.emplace_back(last);
  }
  PGresult* end = PQgetResult(c_);
  const bool synced = end && PQresultStatus(end) == PGRES_PIPELINE_SYNC;
  if (end) PQclear(end);
  // Pipeline mode can be left only once the sync answer is read. Otherwise the connection stays in
  // it and usable() refuses it.
  if (synced) PQexitPipelineMode(c_);
  if (thrown) std::rethrow_exception(thrown);
  if (!error.empty()) throw StorageError("database: " + error);
  if (!synced || PQstatus(c_) != CONNECTION_OK) throw StorageError("database: " + trimmed(PQerrorMessage(c_)));
  forget.keep = true;
  return out;
}

// PQexec accepts several statements separated by semicolons, as the schema migrations need. A
// query that returns rows counts as a failure here.
void Conn::command(const char* sql) {
  PGresult* r = PQexec(c_, sql);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) fail("database", r);
  PQclear(r);
}

bool Conn::usable() {
  if (PQstatus(c_) != CONNECTION_OK) return false;
  if (PQpipelineStatus(c_) != PQ_PIPELINE_OFF) return false;
  if (in_transaction()) return false;
  // Nothing arrives on an idle connection unless the server is closing it.
  pollfd p{PQsocket(c_), POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

// Also true when the connection is lost, since its state is then unknown rather than idle.
bool Conn::in_transaction() const { return PQtransactionStatus(c_) != PQTRANS_IDLE; }

// ---- Pool ----

Lease::~Lease() {
  if (!conn_) return;
  // A failed ROLLBACK is swallowed because a destructor must not throw; give() then closes the
  // connection, as usable() refuses it.
  if (conn_->in_transaction()) {
    try {
      conn_->command("ROLLBACK");
    } catch (const StorageError&) {}
  }
  pool_->give(std::move(conn_));
}

Pool::Pool(std::string uri, int size) : uri_(std::move(uri)), size_(size) {}

Lease Pool::take() {
  std::unique_ptr<Conn> conn;
  {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, WAIT_FOR_CONNECTION, [&] { return !idle_.empty() || open_ < size_; }))
      throw StorageError("every database connection stayed busy");
    if (!idle_.empty()) {
      conn = std::move(idle_.back());
      idle_.pop_back();
    } else {
      // The place is reserved under the lock before connecting, so simultaneous callers can't
      // exceed `size_`: with size 4 and 3 open, one caller makes it 4 and the next waits.
      ++open_;
    }
  }
  // An idle connection that proves unusable keeps its place in `open_`, so its replacement isn't
  // counted again.
  if (conn && conn->usable()) return Lease(*this, std::move(conn));
  conn.reset();  // lost (the database restarted): open a new one in its place
  try {
    conn = std::make_unique<Conn>(uri_);
  } catch (...) {
    {
      std::lock_guard lock(mu_);
      // Connecting failed, so the reserved place is released and one waiter may try in turn.
      --open_;
    }
    cv_.notify_one();
    throw;
  }
  return Lease(*this, std::move(conn));
}

void Pool::give(std::unique_ptr<Conn> conn) {
  {
    std::lock_guard lock(mu_);
    // Either branch satisfies the condition take() waits on, with an idle connection or a free
    // place, so one waiter is woken in both cases.
    if (conn->usable()) idle_.push_back(std::move(conn));
    else --open_;
  }
  cv_.notify_one();
}

}  // namespace vantorq::server::pg
