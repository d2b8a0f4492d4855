#pragma once
// The server's storage in a PostgreSQL database, through libpq: a bounded
// pool of connections per process that reconnects after the database
// restarts; several server processes may share one database.

#include <memory>
#include <string>

#include "server/server_store.h"

namespace vantorq::server {

// `uri` is handed to libpq as it stands (postgresql://USER@HOST:PORT/DB?
// sslmode=...; what it leaves out comes from the PG* environment). Creates or
// migrates the schema. Throws StorageError when the database can't be reached;
// without `create`, MissingDatabase when it has none of the server's tables
// (nothing is created then).
std::unique_ptr<ServerStore> open_pg_store(const std::string& uri, int connections, bool create = true);

// Twice this machine's cores, 4 to 16: more database processes than that
// compete for the same cores (measured: 8 per process on 2 cores was slower
// than 4, and 16 or 32 slower still).
int default_pg_connections();

}  // namespace vantorq::server
