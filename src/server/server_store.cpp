/*
 * Supplies the engine-independent parts of the storage: fallback versions of the batch and
 * combined calls, built on the single-step virtual ones, and the choice of engine by address. An
 * engine that can do such work in one round trip overrides the fallback. An address that isn't a
 * PostgreSQL URI is opened as a SQLite path with four reader connections.
 */
#include "server/server_store.h"

#include "server/pg_store.h"
#include "server/sqlite_store.h"

namespace vantorq::server {

std::unordered_map<std::string, std::string> ChangeTransaction::find_all(const std::string& edition,
                                                                         const std::vector<std::string>& uids) {
  std::unordered_map<std::string, std::string> out;
  for (const auto& uid : uids)
    if (auto body = find(edition, uid)) out.emplace(uid, std::move(*body));
  return out;
}

void ChangeTransaction::write_all(const std::string& edition,
                                  const std::vector<std::pair<std::string, std::string>>& records) {
  for (const auto& [uid, body] : records) write(edition, uid, body);
}

std::optional<ServerStore::SignedIn> ServerStore::use_token_account(const std::string& hash, std::int64_t now) {
  auto token = use_token(hash, now);
  if (!token) return std::nullopt;
  // A token whose account isn't found counts as no sign-in, although use_token has already run by
  // then.
  auto account = account_by_id(token->account);
  if (!account) return std::nullopt;
  return SignedIn{std::move(*token), std::move(*account)};
}

bool is_postgres_address(const std::string& address) {
  // Searching backwards from position 0 can only match at the start, so each test is a prefix
  // test.
  return address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0;
}

std::unique_ptr<ServerStore> open_store(const std::string& address, int db_connections, bool create) {
  if (is_postgres_address(address))
    return open_pg_store(address, db_connections > 0 ? db_connections : default_pg_connections(), create);
  return open_sqlite_store(address, 4, create);
}

}  // namespace vantorq::server
