#pragma once
// What the server's two stores, SQLite and PostgreSQL, read alike: the
// columns of accounts, tokens and sign-ins (SQL both dialects take as it is)
// and the structs built from such a row. Each store reads a row through an
// adapter of its own with int64(col), text(col), opt_int64(col) and flag(col)
// (a boolean column: an integer in SQLite, a boolean in PostgreSQL).

#include <string_view>

#include "server/server_store.h"

namespace vantorq::server::rows {

inline const char* kind_text(TokenKind k) { return k == TokenKind::session ? "session" : "device"; }
inline TokenKind kind_of(std::string_view s) { return s == "session" ? TokenKind::session : TokenKind::device; }

inline constexpr const char* ACCOUNT_COLUMNS =
    "SELECT id, email, password, created, disabled, last_sync FROM accounts ";
inline constexpr const char* TOKEN_COLUMNS =
    "SELECT id, account, kind, hash, label, created, last_used, expires FROM tokens ";
inline constexpr const char* LINK_COLUMNS = "SELECT device_hash, code, edition, expires, account, used FROM links ";

// An account from ACCOUNT_COLUMNS's columns in that order.
template <class Row>
Account account(const Row& row) {
  Account a;
  a.id = row.int64(0);
  a.email = row.text(1);
  a.password = row.text(2);
  a.created = row.int64(3);
  a.disabled = row.flag(4);
  a.last_sync = row.opt_int64(5);
  return a;
}

// A token from TOKEN_COLUMNS's columns in that order.
template <class Row>
Token token(const Row& row) {
  Token t;
  t.id = row.int64(0);
  t.account = row.int64(1);
  t.kind = kind_of(row.text(2));
  t.hash = row.text(3);
  t.label = row.text(4);
  t.created = row.int64(5);
  t.last_used = row.int64(6);
  t.expires = row.opt_int64(7);
  return t;
}

// A pending sign-in from LINK_COLUMNS's columns in that order.
template <class Row>
Link link(const Row& row) {
  Link l;
  l.device_hash = row.text(0);
  l.code = row.text(1);
  l.edition = row.text(2);
  l.expires = row.int64(3);
  l.account = row.opt_int64(4);
  l.used = row.opt_int64(5);
  return l;
}

}  // namespace vantorq::server::rows
