#include "server/pg_store.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "server/email.h"
#include "server/pg_conn.h"
#include "server/store_rows.h"

namespace vantorq::server {

namespace {

using pg::Conn;
using pg::Lease;
using pg::Param;
using pg::Result;

// Key of the advisory lock that lets one process at a time create or migrate the schema.
constexpr const char* MIGRATION_LOCK = "7541290613";

// Each step takes the schema from version i to i + 1.
const char* const MIGRATIONS[] = {R"SQL(
CREATE TABLE accounts (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password TEXT NOT NULL,
  created BIGINT NOT NULL,
  disabled BOOLEAN NOT NULL DEFAULT false,
  seq BIGINT NOT NULL DEFAULT 0,
  last_sync BIGINT
);
CREATE TABLE tokens (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  hash TEXT NOT NULL UNIQUE,
  account BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  label TEXT NOT NULL,
  created BIGINT NOT NULL,
  last_used BIGINT NOT NULL,
  expires BIGINT
);
CREATE INDEX tokens_account ON tokens(account);
CREATE TABLE links (
  device_hash TEXT PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  edition TEXT NOT NULL,
  created BIGINT NOT NULL,
  expires BIGINT NOT NULL,
  account BIGINT REFERENCES accounts(id) ON DELETE CASCADE
);
CREATE TABLE resets (
  hash TEXT PRIMARY KEY,
  account BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires BIGINT NOT NULL
);
CREATE INDEX resets_account ON resets(account);
CREATE TABLE rate_limits (
  bucket BYTEA PRIMARY KEY,
  window_start BIGINT NOT NULL,
  count INTEGER NOT NULL
);
CREATE TABLE records (
  account BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  edition TEXT NOT NULL,
  uid TEXT NOT NULL,
  seq BIGINT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (account, edition, uid)
);
CREATE INDEX records_seq ON records(account, edition, seq);
)SQL",
                                  // Attempts kept one by one: sliding windows, per address and per account and address.
                                  R"SQL(
DROP TABLE rate_limits;
CREATE TABLE attempts (
  bucket BYTEA NOT NULL,
  email TEXT NOT NULL,
  at BIGINT NOT NULL
);
CREATE INDEX attempts_bucket ON attempts(bucket, at);
CREATE INDEX attempts_at ON attempts(at);
CREATE INDEX attempts_email ON attempts(email) WHERE email <> '';
)SQL",
                                  // What each account stores, kept with every change for the quotas.
                                  R"SQL(
ALTER TABLE accounts ADD COLUMN stored_records BIGINT NOT NULL DEFAULT 0,
                     ADD COLUMN stored_bytes BIGINT NOT NULL DEFAULT 0;
UPDATE accounts SET
  stored_records = (SELECT count(*) FROM records WHERE records.account = accounts.id),
  stored_bytes = (SELECT coalesce(sum(octet_length(body)), 0) FROM records WHERE records.account = accounts.id);
)SQL",
                                  // A collected sign-in is kept, spent, until it is cleared with the expired
                                  // ones, so that the device that started it can see that it was used.
                                  R"SQL(
ALTER TABLE links ADD COLUMN used BIGINT;
)SQL"};
constexpr int SCHEMA_VERSION = static_cast<int>(std::size(MIGRATIONS));

// Brings every account's e-mail to its normal form, unless another account
// already holds that form (that one keeps its own and is found by it).
void normalize_pg_emails(Conn& c) {
  Result r = c.exec("SELECT id, email FROM accounts ORDER BY id");
  for (int i = 0; i < r.rows(); ++i) {
    const std::string email = r.text(i, 1);
    auto normal = clean_email(email);
    if (!normal || *normal == email) continue;
    c.exec("UPDATE accounts SET email = $1 WHERE id = $2 AND NOT EXISTS (SELECT 1 FROM accounts WHERE email = $1)",
           {*normal, r.int64(i, 0)});
  }
}

// Text the database can hold: valid UTF-8 without NUL. Anything else can't
// match a stored value, so lookups with it find nothing.
bool storable(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

using rows::ACCOUNT_COLUMNS;
using rows::kind_text;
using rows::LINK_COLUMNS;
using rows::TOKEN_COLUMNS;

// One row of a result, its columns counted from `from`, as the shared row readers take it.
struct PgRow {
  const Result& r;
  int row;
  int from = 0;
  std::int64_t int64(int col) const { return r.int64(row, from + col); }
  std::string text(int col) const { return r.text(row, from + col); }
  std::optional<std::int64_t> opt_int64(int col) const { return r.opt_int64(row, from + col); }
  bool flag(int col) const { return r.text(row, from + col) == "t"; }
};

// The account's columns in ACCOUNT_COLUMNS's order, from column `from` on.
Account read_account(const Result& r, int row, int from = 0) { return rows::account(PgRow{r, row, from}); }
Token read_token(const Result& r, int row) { return rows::token(PgRow{r, row}); }
Link read_link(const Result& r, int row) { return rows::link(PgRow{r, row}); }

// Leaving out the numbers in ($4, $5]; at most $6 of them (NULL: all).
const char* const RECORDS_AFTER =
    "SELECT uid, body, seq FROM records WHERE account = $1 AND edition = $2 AND seq > $3 AND (seq <= $4 OR seq > $5) "
    "ORDER BY seq LIMIT $6";

std::vector<Param> window_params(std::int64_t account, const std::string& edition, const RecordWindow& w) {
  return {account, edition, w.since, w.skip_after, w.skip_upto, w.limit};
}

void insert_token(Conn& c, const Token& t) {
  c.exec(
      "INSERT INTO tokens (hash, account, kind, label, created, last_used, expires) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7)",
      {t.hash, t.account, kind_text(t.kind), t.label, t.created, t.last_used, t.expires});
}

// The statements of a sync, named so that a new connection can be readied
// with them (see PgStore::warm_up).
const char* const LOCK_ACCOUNT = "SELECT seq, stored_records, stored_bytes FROM accounts WHERE id = $1 FOR UPDATE";
// The uids go in as one array value, planned afresh with that value each
// time (see PgChanges::find_all): with the array known, the planner either
// descends the primary key's index once per uid or, on a young table it has
// no statistics of, reads the account's records once testing each against a
// hash of the uids. A plan made once for any array (a prepared statement's
// generic plan) tests each record against each uid in turn: seconds a chunk
// at 80,000 records, as did a join with the list planned as a hash join.
const char* const FIND_RECORDS =
    "SELECT uid, body FROM records WHERE account = $1 AND edition = $2 AND uid = ANY($3::text[])";
const char* const PLAN_EACH_TIME = "SET LOCAL plan_cache_mode = force_custom_plan";
const char* const SET_SEQ =
    "UPDATE accounts SET seq = $1, last_sync = $2, stored_records = stored_records + $4, "
    "stored_bytes = stored_bytes + $5 WHERE id = $3";
const char* const SEQ_OF = "SELECT seq FROM accounts WHERE id = $1";
// The moment of the last sync is shown to the minute.
const char* const TOUCH_LAST_SYNC =
    "UPDATE accounts SET last_sync = $1 WHERE id = $2 AND (last_sync IS NULL OR last_sync < $3)";
// The live token with its account; its last use is shown to the minute, so
// the write is skipped when it hasn't moved.
const char* const TOKEN_ACCOUNT =
    "WITH t AS (SELECT id, account, kind, hash, label, created, last_used, expires FROM tokens "
    "WHERE hash = $1 AND (expires IS NULL OR expires > $2)), "
    "touched AS (UPDATE tokens SET last_used = $2 WHERE id IN (SELECT id FROM t) AND last_used <= $2 - 60 "
    "RETURNING last_used) "
    "SELECT t.id, t.account, t.kind, t.hash, t.label, t.created, COALESCE((SELECT last_used FROM touched), "
    "t.last_used), t.expires, a.id, a.email, a.password, a.created, a.disabled, a.last_sync "
    "FROM t JOIN accounts a ON a.id = t.account";

const char* const INSERT_RECORDS =
    "INSERT INTO records (account, edition, uid, seq, body) "
    "SELECT $1, $2, u.uid, $3 + u.n, u.body FROM unnest($4::text[], $5::text[]) WITH ORDINALITY AS u(uid, body, n) "
    "ON CONFLICT (account, edition, uid) DO UPDATE SET seq = excluded.seq, body = excluded.body";

// The account's change transaction: its row stays locked (FOR UPDATE) from
// the first read to the commit, so the writers of one account, in any
// process, take their sequence numbers one after the other.
//
// Statements wait in `queued_` and go to the database in batches: BEGIN and
// the lock with the first lookup, the writes with the read-back and COMMIT.
// A push thus costs two round trips however many records it holds.
class PgChanges : public ChangeTransaction {
 public:
  PgChanges(Lease lease, std::int64_t account) : c_(std::move(lease)), account_(account) {
    queued_.add("BEGIN").add(LOCK_ACCOUNT, {account});
  }

  std::optional<std::string> find(const std::string& edition, const std::string& uid) override {
    queued_.add("SELECT body FROM records WHERE account = $1 AND edition = $2 AND uid = $3", {account_, edition, uid});
    Result r = std::move(send().back());
    if (r.rows() == 0) return std::nullopt;
    return r.text(0, 0);
  }

  std::unordered_map<std::string, std::string> find_all(const std::string& edition,
                                                        const std::vector<std::string>& uids) override {
    std::unordered_map<std::string, std::string> out;
    if (uids.empty()) return out;
    queued_.add(PLAN_EACH_TIME).add(FIND_RECORDS, {account_, edition, pg::text_array(uids)});
    Result r = std::move(send().back());
    for (int i = 0; i < r.rows(); ++i) out.emplace(r.text(i, 0), r.text(i, 1));
    return out;
  }

  std::int64_t write(const std::string& edition, const std::string& uid, const std::string& body) override {
    write_all(edition, {{uid, body}});
    return seq_;
  }

  void write_all(const std::string& edition, const std::vector<std::pair<std::string, std::string>>& records) override {
    if (records.empty()) return;
    if (!locked_) send();  // the numbers follow the account's current one
    std::vector<std::string> uids, bodies;
    uids.reserve(records.size());
    bodies.reserve(records.size());
    for (const auto& [uid, body] : records) {
      uids.push_back(uid);
      bodies.push_back(body);
    }
    queued_.add(INSERT_RECORDS, {account_, edition, seq_, pg::text_array(uids), pg::text_array(bodies)});
    seq_ += static_cast<std::int64_t>(records.size());
  }

  std::int64_t seq() override {
    if (!locked_) send();
    return seq_;
  }

  Usage usage() override {
    if (!locked_) send();
    return usage_;
  }

  void grow(Usage delta) override {
    grown_.records += delta.records;
    grown_.bytes += delta.bytes;
  }

  void commit(const std::string& edition, const RecordWindow& window, std::int64_t now,
              const std::function<void(const StoredRecord&)>& each) override {
    if (!locked_) send();
    StoredRecord rec;
    queued_.add_streamed(RECORDS_AFTER, window_params(account_, edition, window), [&](const Result& r, int row) {
      rec.uid = r.text(row, 0);
      rec.body = r.text(row, 1);
      rec.seq = r.int64(row, 2);
      each(rec);
    });
    queued_.add(SET_SEQ, {seq_, now, account_, grown_.records, grown_.bytes});
    queued_.add("COMMIT");
    send();
  }

 private:
  // Runs what is queued; the answers of the statements after BEGIN and the lock.
  std::vector<Result> send() {
    pg::Batch batch = std::move(queued_);
    queued_.clear();
    std::vector<Result> results = c_->run(batch);
    if (!locked_) {
      if (results[1].rows() == 0) throw StorageError("no such account");
      seq_ = results[1].int64(0, 0);
      usage_ = {results[1].int64(0, 1), results[1].int64(0, 2)};
      locked_ = true;
      results.erase(results.begin(), results.begin() + 2);
    }
    return results;
  }

  Lease c_;  // rolled back when given back inside the transaction
  std::int64_t account_;
  pg::Batch queued_;
  bool locked_ = false;
  std::int64_t seq_ = 0;
  Usage usage_, grown_;
};

class PgStore : public ServerStore {
 public:
  PgStore(const std::string& uri, int connections, bool create) : pool_(uri, connections), connections_(connections) {
    migrate(create);
  }

  std::optional<Account> create_account(const std::string& email, const std::string& hash, std::int64_t now) override {
    if (!storable(email)) return std::nullopt;
    Result r = pool_.take()->exec(
        "INSERT INTO accounts (email, password, created) VALUES ($1, $2, $3) ON CONFLICT (email) DO NOTHING RETURNING "
        "id",
        {email, hash, now});
    if (r.rows() == 0) return std::nullopt;
    Account a;
    a.id = r.int64(0, 0);
    a.email = email;
    a.password = hash;
    a.created = now;
    return a;
  }

  std::optional<Account> account_by_email(const std::string& email) override {
    if (!storable(email)) return std::nullopt;
    Result r = pool_.take()->exec(std::string(ACCOUNT_COLUMNS) + "WHERE email = $1", {email});
    if (r.rows() == 0) return std::nullopt;
    return read_account(r, 0);
  }

  std::optional<Account> account_by_id(std::int64_t id) override {
    Result r = pool_.take()->exec(std::string(ACCOUNT_COLUMNS) + "WHERE id = $1", {id});
    if (r.rows() == 0) return std::nullopt;
    return read_account(r, 0);
  }

  void set_password(std::int64_t account, const std::string& hash) override {
    pool_.take()->exec("UPDATE accounts SET password = $1 WHERE id = $2", {hash, account});
  }

  void set_disabled(std::int64_t account, bool disabled) override {
    pool_.take()->exec("UPDATE accounts SET disabled = $1 WHERE id = $2", {disabled ? "true" : "false", account});
  }

  void delete_account(std::int64_t account) override {
    // Tokens, sign-ins, reset tokens and records go with it (ON DELETE CASCADE).
    pool_.take()->exec("DELETE FROM accounts WHERE id = $1", {account});
  }

  std::vector<AccountSummary> list_accounts() override {
    auto c = pool_.take();
    Result r = c->exec(std::string(ACCOUNT_COLUMNS) + "ORDER BY email");
    std::vector<AccountSummary> out;
    for (int i = 0; i < r.rows(); ++i)
      out.push_back(AccountSummary{read_account(r, i), per_edition(*c, r.int64(i, 0))});
    return out;
  }

  AccountSummary summary(std::int64_t account) override {
    auto c = pool_.take();
    Result r = c->exec(std::string(ACCOUNT_COLUMNS) + "WHERE id = $1", {account});
    if (r.rows() == 0) throw StorageError("no such account");
    return AccountSummary{read_account(r, 0), per_edition(*c, account)};
  }

  void add_token(const Token& t) override { insert_token(*pool_.take(), t); }

  std::optional<Token> use_token(const std::string& hash, std::int64_t now) override {
    if (!storable(hash)) return std::nullopt;
    auto c = pool_.take();
    Result r = c->exec(std::string(TOKEN_COLUMNS) + "WHERE hash = $1", {hash});
    if (r.rows() == 0) return std::nullopt;
    Token t = read_token(r, 0);
    if (t.expires && *t.expires <= now) return std::nullopt;
    // Last use is shown to the minute; skip the write when it hasn't moved.
    if (now - t.last_used >= 60) {
      c->exec("UPDATE tokens SET last_used = $1 WHERE id = $2", {now, t.id});
      t.last_used = now;
    }
    return t;
  }

  std::optional<SignedIn> use_token_account(const std::string& hash, std::int64_t now) override {
    if (!storable(hash)) return std::nullopt;
    Result r = pool_.take()->exec(TOKEN_ACCOUNT, {hash, now});
    if (r.rows() == 0) return std::nullopt;
    return SignedIn{read_token(r, 0), read_account(r, 0, 8)};
  }

  void delete_token(const std::string& hash) override {
    if (storable(hash)) pool_.take()->exec("DELETE FROM tokens WHERE hash = $1", {hash});
  }

  bool revoke_token(std::int64_t account, std::int64_t id) override {
    return pool_.take()->exec("DELETE FROM tokens WHERE account = $1 AND id = $2", {account, id}).affected() > 0;
  }

  void revoke_all(std::int64_t account, const std::string& keep) override {
    auto c = pool_.take();
    c->command("BEGIN");
    c->exec("DELETE FROM tokens WHERE account = $1 AND hash <> $2", {account, storable(keep) ? keep : ""});
    c->exec("DELETE FROM links WHERE account = $1", {account});
    c->command("COMMIT");
  }

  void revoke_sessions(std::int64_t account) override {
    pool_.take()->exec("DELETE FROM tokens WHERE account = $1 AND kind = $2", {account, kind_text(TokenKind::session)});
  }

  std::vector<Token> tokens(std::int64_t account, TokenKind kind) override {
    Result r = pool_.take()->exec(std::string(TOKEN_COLUMNS) + "WHERE account = $1 AND kind = $2 ORDER BY id",
                                  {account, kind_text(kind)});
    std::vector<Token> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(read_token(r, i));
    return out;
  }

  bool add_link(const Link& l, std::int64_t now) override {
    auto c = pool_.take();
    // Expired sign-ins are kept for a day so that a late poll still reads "expired".
    c->exec("DELETE FROM links WHERE expires < $1", {now - 86400});
    return c->exec(
                "INSERT INTO links (device_hash, code, edition, created, expires) VALUES ($1, $2, $3, $4, $5) "
                "ON CONFLICT DO NOTHING",
                {l.device_hash, l.code, l.edition, now, l.expires})
               .affected() > 0;
  }

  std::optional<Link> link_by_code(const std::string& code) override { return link_where("code", code); }
  std::optional<Link> link_by_device(const std::string& hash) override { return link_where("device_hash", hash); }

  bool approve_link(const std::string& code, std::int64_t account, std::int64_t now) override {
    if (!storable(code)) return false;
    return pool_.take()
               ->exec("UPDATE links SET account = $1 WHERE code = $2 AND account IS NULL AND expires > $3",
                      {account, code, now})
               .affected() > 0;
  }

  bool complete_link(const std::string& device_hash, const Token& token) override {
    auto c = pool_.take();
    c->command("BEGIN");
    // An approved sign-in is collected before it expires, once, or not at all.
    if (c->exec("UPDATE links SET used = $3 WHERE device_hash = $1 AND account = $2 AND expires > $3 AND used IS NULL",
                {device_hash, token.account, token.created})
            .affected() == 0)
      return false;  // rolled back when the lease is given back
    insert_token(*c, token);
    c->command("COMMIT");
    return true;
  }

  void add_reset(const std::string& hash, std::int64_t account, std::int64_t expires) override {
    pool_.take()->exec("INSERT INTO resets (hash, account, expires) VALUES ($1, $2, $3)", {hash, account, expires});
  }

  std::optional<std::int64_t> take_reset(const std::string& hash, std::int64_t now) override {
    if (!storable(hash)) return std::nullopt;
    auto c = pool_.take();
    c->command("BEGIN");
    Result r = c->exec("DELETE FROM resets WHERE hash = $1 RETURNING account, expires", {hash});
    c->exec("DELETE FROM resets WHERE expires <= $1", {now});
    c->command("COMMIT");
    if (r.rows() == 0 || r.int64(0, 1) <= now) return std::nullopt;
    return r.int64(0, 0);
  }

  std::vector<std::int64_t> attempts(const std::string& bucket, std::int64_t since) override {
    Result r = pool_.take()->exec("SELECT at FROM attempts WHERE bucket = $1 AND at > $2 ORDER BY at",
                                  {Param::bytes(bucket), since});
    std::vector<std::int64_t> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.int64(i, 0));
    return out;
  }

  void add_attempt(const std::string& bucket, const std::string& email, std::int64_t now,
                   std::int64_t forget) override {
    pg::Batch batch;
    batch
        .add("BEGIN")
        // Old attempts other processes are forgetting at this moment are left to them: no waiting on their locks.
        .add("DELETE FROM attempts WHERE ctid IN (SELECT ctid FROM attempts WHERE at <= $1 FOR UPDATE SKIP LOCKED)",
             {forget})
        .add("INSERT INTO attempts (bucket, email, at) VALUES ($1, $2, $3)",
             {Param::bytes(bucket), storable(email) ? email : "", now})
        .add("COMMIT");
    pool_.take()->run(batch);
  }

  void clear_hits(const std::string& bucket) override {
    pool_.take()->exec("DELETE FROM attempts WHERE bucket = $1", {Param::bytes(bucket)});
  }

  void clear_attempts_of(const std::string& email) override {
    if (email.empty() || !storable(email)) return;
    pool_.take()->exec("DELETE FROM attempts WHERE email = $1", {email});
  }

  std::unique_ptr<ChangeTransaction> begin_changes(std::int64_t account) override {
    return std::make_unique<PgChanges>(pool_.take(), account);
  }

  using ServerStore::read_changes;
  std::int64_t read_changes(std::int64_t account, const std::string& edition, const RecordWindow& window,
                            std::optional<std::int64_t> synced,
                            const std::function<void(const StoredRecord&)>& each) override {
    // One snapshot for the number and the records: a writer commits both at once.
    pg::Batch batch;
    StoredRecord rec;
    batch.add("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
        .add(SEQ_OF, {account})
        .add_streamed(RECORDS_AFTER, window_params(account, edition, window),
                      [&](const Result& r, int row) {
                        rec.uid = r.text(row, 0);
                        rec.body = r.text(row, 1);
                        rec.seq = r.int64(row, 2);
                        each(rec);
                      })
        .add("COMMIT");
    if (synced) batch.add(TOUCH_LAST_SYNC, {*synced, account, *synced - 60});
    std::vector<Result> results = pool_.take()->run(batch);
    if (results[1].rows() == 0) throw StorageError("no such account");
    return results[1].int64(0, 0);
  }

  std::string check() override {
    Result r = pool_.take()->exec("SELECT version FROM vantorq_schema");
    if (r.rows() != 1 || r.int64(0, 0) != SCHEMA_VERSION) return "unexpected schema version";
    return "ok";
  }

 private:
  // Creates or brings the schema up to date, one process at a time.
  void migrate(bool create) {
    auto c = pool_.take();
    if (!create && c->exec("SELECT to_regclass('vantorq_schema') IS NULL").text(0, 0) == "t")
      throw MissingDatabase(
          "there is no server database at this PostgreSQL address (it has none of the server's tables)");
    c->command("BEGIN");
    c->exec(std::string("SELECT pg_advisory_xact_lock(") + MIGRATION_LOCK + ")");
    c->command("CREATE TABLE IF NOT EXISTS vantorq_schema (version INTEGER NOT NULL)");
    Result r = c->exec("SELECT version FROM vantorq_schema");
    std::int64_t version = r.rows() > 0 ? r.int64(0, 0) : 0;
    if (r.rows() == 0) c->exec("INSERT INTO vantorq_schema (version) VALUES (0)");
    if (version > SCHEMA_VERSION)
      throw StorageError("the database was written by a newer vantorq-server (schema " + std::to_string(version) + ")");
    const std::int64_t from = version;
    for (; version < SCHEMA_VERSION; ++version) c->command(MIGRATIONS[version]);
    if (from < 2) normalize_pg_emails(*c);
    c->exec("UPDATE vantorq_schema SET version = $1", {SCHEMA_VERSION});
    c->command("COMMIT");
  }

  // Opens the pool's connections and runs the statements of a sync once on
  // each (touching nothing, then rolled back), so that the first requests of
  // a busy moment find their statements prepared and the tables' metadata
  // loaded. A failure is left to the requests to meet again.
  void warm_up() override {
    try {
      std::vector<Lease> leases;
      for (int i = 0; i < connections_; ++i) leases.push_back(pool_.take());
      pg::Batch batch;
      batch.add("BEGIN")
          .add(TOKEN_ACCOUNT, {"", 0})
          .add(LOCK_ACCOUNT, {0})
          .add(FIND_RECORDS, {0, "", "{}"})
          .add(INSERT_RECORDS, {0, "", 0, "{}", "{}"})
          .add(RECORDS_AFTER, window_params(0, "", RecordWindow{}))
          .add(SET_SEQ, {0, 0, 0, 0, 0})
          .add(SEQ_OF, {0})
          .add(TOUCH_LAST_SYNC, {0, 0, 0})
          .add("ROLLBACK");
      for (auto& lease : leases) lease->run(batch);
    } catch (const StorageError&) {}
  }

  std::optional<Link> link_where(const std::string& column, const std::string& value) {
    if (!storable(value)) return std::nullopt;
    Result r = pool_.take()->exec(std::string(LINK_COLUMNS) + "WHERE " + column + " = $1", {value});
    if (r.rows() == 0) return std::nullopt;
    return read_link(r, 0);
  }

  static std::vector<std::pair<std::string, std::int64_t>> per_edition(Conn& c, std::int64_t account) {
    Result r =
        c.exec("SELECT edition, count(*) FROM records WHERE account = $1 GROUP BY edition ORDER BY edition", {account});
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (int i = 0; i < r.rows(); ++i) out.emplace_back(r.text(i, 0), r.int64(i, 1));
    return out;
  }

  pg::Pool pool_;
  int connections_;
};

}  // namespace

int default_pg_connections() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(2 * cores, 4, 16);
}

std::unique_ptr<ServerStore> open_pg_store(const std::string& uri, int connections, bool create) {
  return std::make_unique<PgStore>(uri, connections, create);
}

}  // namespace vantorq::server
