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
// migrates the schema. Throws StorageError when the database can't be reached.
std::unique_ptr<ServerStore> open_pg_store(const std::string& uri, int connections = 8);

}  // namespace vantorq::server
