#pragma once
// The server's storage: accounts, device tokens and browser sessions, pending
// browser sign-ins, password-reset tokens, recent attempts and the change
// log of every account, one per edition.
//
// Every operation is atomic on its own. Secrets never reach the storage in
// the clear: tokens, device codes and reset tokens arrive as SHA-256 hashes
// (hex), passwords as Argon2id hash strings.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantorq::server {

// A storage failure (engine error, busy database, disk full); the request
// that met it is answered 503 and changes nothing. The only type a store
// throws for its engine's failures.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The administration commands found no server database at the address (no
// file, or a database without the server's tables): nothing was created.
class MissingDatabase : public StorageError {
 public:
  using StorageError::StorageError;
};

struct Account {
  std::int64_t id = 0;
  std::string email;         // as registered (trimmed, lower case)
  std::string password;      // Argon2id hash string
  std::int64_t created = 0;  // seconds since the epoch
  bool disabled = false;
  std::optional<std::int64_t> last_sync;  // seconds since the epoch
};

// What `user list` and the account page show about an account.
struct AccountSummary {
  Account account;
  std::vector<std::pair<std::string, std::int64_t>> records_per_edition;  // edition, live + deleted records
};

enum class TokenKind { device, session };

// A device's access token or a browser session.
struct Token {
  std::int64_t id = 0;
  std::int64_t account = 0;
  TokenKind kind = TokenKind::device;
  std::string hash;   // SHA-256 of the secret, hex
  std::string label;  // what the account page shows ("Desktop (standard)")
  std::int64_t created = 0;
  std::int64_t last_used = 0;
  std::optional<std::int64_t> expires;  // sessions only
};

// A pending browser sign-in.
struct Link {
  std::string device_hash;  // SHA-256 of the device code, hex
  std::string code;         // short code shown on both sides
  std::string edition;
  std::int64_t expires = 0;
  std::optional<std::int64_t> account;  // set once approved
  std::optional<std::int64_t> used;     // when its token was collected (then the code is spent)
};

// What an account stores, over all its editions: records and the bytes of
// their JSON texts. Also the shape of a quota (0: no limit).
struct Usage {
  std::int64_t records = 0;
  std::int64_t bytes = 0;
};

// The records a sync's answer reads: those of an edition numbered above
// `since`, by number, at most `limit` of them (all when absent), leaving out
// the numbers in (skip_after, skip_upto] (the ones the same request wrote).
struct RecordWindow {
  std::int64_t since = 0;
  std::optional<std::int64_t> limit;
  std::int64_t skip_after = 0, skip_upto = 0;
};

// One stored change record of an account's edition.
struct StoredRecord {
  std::string uid;
  std::string body;  // the record's JSON text
  std::int64_t seq = 0;
};

// The changes of one account, exclusively held until commit or destruction
// (which rolls back).
//
// Sequence numbers are per account: a change transaction (begin_changes) holds
// the account exclusively from its first read to its commit, and every record
// it writes takes the account's next number, so a reader that asks for the
// numbers above the one it last saw never misses a record committed later.
// The numbers one transaction hands out are consecutive.
class ChangeTransaction {
 public:
  virtual ~ChangeTransaction() = default;
  // The stored body of `uid` in `edition`, if any.
  virtual std::optional<std::string> find(const std::string& edition, const std::string& uid) = 0;
  // Writes (or replaces) the record under the account's next sequence number.
  virtual std::int64_t write(const std::string& edition, const std::string& uid, const std::string& body) = 0;
  // The stored bodies of `uids` in `edition`, by uid (absent ones left out).
  // One round trip where the engine allows; the default asks one by one.
  virtual std::unordered_map<std::string, std::string> find_all(const std::string& edition,
                                                                const std::vector<std::string>& uids);
  // Writes (uid, body) pairs with distinct uids in order, each under the next
  // sequence number; the default writes one by one.
  virtual void write_all(const std::string& edition, const std::vector<std::pair<std::string, std::string>>& records);
  // The account's current sequence number (the last one handed out).
  virtual std::int64_t seq() = 0;
  // What the account stored when this transaction took it.
  virtual Usage usage() = 0;
  // Changes the account's usage by `delta` at commit (the caller counts what
  // its writes add and replace).
  virtual void grow(Usage delta) = 0;
  // Calls `each` for the records of `edition` in `window`, by number
  // ascending, as this transaction sees them (its own writes included), then
  // makes the writes durable and records `now` as the moment of the sync.
  // Engines that can send it all at once do: when this throws, what `each`
  // was given must be dropped, and the writes may or may not have been
  // committed.
  virtual void commit(const std::string& edition, const RecordWindow& window, std::int64_t now,
                      const std::function<void(const StoredRecord&)>& each) = 0;
};

class ServerStore {
 public:
  virtual ~ServerStore() = default;

  // ---- accounts ----
  // nullopt when the e-mail is taken.
  virtual std::optional<Account> create_account(const std::string& email, const std::string& password_hash,
                                                std::int64_t now) = 0;
  virtual std::optional<Account> account_by_email(const std::string& email) = 0;
  virtual std::optional<Account> account_by_id(std::int64_t id) = 0;
  virtual void set_password(std::int64_t account, const std::string& password_hash) = 0;
  virtual void set_disabled(std::int64_t account, bool disabled) = 0;
  // Removes the account with its tokens, sign-ins, reset tokens and records.
  virtual void delete_account(std::int64_t account) = 0;
  virtual std::vector<AccountSummary> list_accounts() = 0;
  virtual AccountSummary summary(std::int64_t account) = 0;

  // ---- tokens and sessions ----
  virtual void add_token(const Token& token) = 0;
  // The live token with this hash (an expired session is nullopt); its
  // last use becomes `now`.
  virtual std::optional<Token> use_token(const std::string& hash, std::int64_t now) = 0;
  virtual void delete_token(const std::string& hash) = 0;
  // Removes one token of the account; false when it has none with that id.
  virtual bool revoke_token(std::int64_t account, std::int64_t token_id) = 0;
  // use_token() and the token's account together, where the engine can ask
  // for both at once; the default asks one after the other.
  struct SignedIn {
    Token token;
    Account account;
  };
  virtual std::optional<SignedIn> use_token_account(const std::string& hash, std::int64_t now);
  // Removes every token of the account (sessions included) except
  // `keep_hash`, and its approved sign-ins no device has collected yet.
  virtual void revoke_all(std::int64_t account, const std::string& keep_hash = {}) = 0;
  // Removes the account's browser sessions (its devices stay signed in).
  virtual void revoke_sessions(std::int64_t account) = 0;
  virtual std::vector<Token> tokens(std::int64_t account, TokenKind kind) = 0;

  // ---- browser sign-in ----
  // false when the short code is already in use (pick another).
  virtual bool add_link(const Link& link, std::int64_t now) = 0;
  virtual std::optional<Link> link_by_code(const std::string& code) = 0;
  virtual std::optional<Link> link_by_device(const std::string& device_hash) = 0;
  // Marks a pending, unexpired sign-in approved by the account; false otherwise.
  virtual bool approve_link(const std::string& code, std::int64_t account, std::int64_t now) = 0;
  // Removes an approved sign-in and stores the device token in the same
  // transaction; false when another poll took it first.
  virtual bool complete_link(const std::string& device_hash, const Token& token) = 0;

  // ---- password reset ----
  virtual void add_reset(const std::string& hash, std::int64_t account, std::int64_t expires) = 0;
  // The account of a live reset token, which is used up.
  virtual std::optional<std::int64_t> take_reset(const std::string& hash, std::int64_t now) = 0;

  // ---- attempts (rate limits and sign-in failures) ----
  // The moments (seconds) of the attempts recorded in `bucket` after
  // `since`, oldest first.
  virtual std::vector<std::int64_t> attempts(const std::string& bucket, std::int64_t since) = 0;
  // Records an attempt in `bucket` at `now` on behalf of `email` (empty for
  // none), and forgets the attempts of every bucket made at or before `forget`.
  virtual void add_attempt(const std::string& bucket, const std::string& email, std::int64_t now,
                           std::int64_t forget) = 0;
  // Forgets the attempts of a bucket (after a successful sign-in from it).
  virtual void clear_hits(const std::string& bucket) = 0;
  // Forgets every attempt recorded on behalf of `email` (a completed reset).
  virtual void clear_attempts_of(const std::string& email) = 0;

  // ---- change log ----
  virtual std::unique_ptr<ChangeTransaction> begin_changes(std::int64_t account) = 0;
  // A consistent picture for a pull: the account's sequence number and the
  // records of `edition` in `window`, by number; the account's last sync
  // becomes `synced` when given (a sync), and stays as it is without (a
  // pure read, such as showing a week).
  virtual std::int64_t read_changes(std::int64_t account, const std::string& edition, const RecordWindow& window,
                                    std::optional<std::int64_t> synced,
                                    const std::function<void(const StoredRecord&)>& each) = 0;
  // Every record of `edition` above `since`.
  std::int64_t read_changes(std::int64_t account, const std::string& edition, std::int64_t since,
                            std::optional<std::int64_t> now, const std::function<void(const StoredRecord&)>& each) {
    RecordWindow window;
    window.since = since;
    return read_changes(account, edition, window, now, each);
  }

  // Gets ready for a stream of requests (a server starting); the default
  // does nothing.
  virtual void warm_up() {}

  // Integrity check of the underlying database ("ok" when sound).
  virtual std::string check() = 0;
};

// True for a PostgreSQL address (postgresql://... or postgres://...).
bool is_postgres_address(const std::string& address);

// Opens the storage named by `address`: a PostgreSQL URI, else a file path
// for SQLite. `db_connections` bounds a PostgreSQL pool (0: its default).
// Without `create`, a database that doesn't exist yet (or has none of the
// server's tables) is not created: MissingDatabase is thrown.
std::unique_ptr<ServerStore> open_store(const std::string& address, int db_connections = 0, bool create = true);

// $XDG_DATA_HOME/vantorq-server/server.db, else ~/.local/share/vantorq-server/server.db.
std::string default_store_path();

}  // namespace vantorq::server
