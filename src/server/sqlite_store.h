#pragma once
// The server's storage in one SQLite file (WAL, synchronous=FULL): a small
// pool of connections, so readers don't wait for each other, and one writing
// connection per process whose concurrent syncs commit as a group.

#include <memory>
#include <string>

#include "server/server_store.h"

namespace vantorq::server {

// Creates the folder (0700) and the file (0600) when missing, sets up or
// migrates the schema. Throws StorageError when the file can't be opened;
// without `create`, MissingDatabase when there is no server database at
// `path` (nothing is created then).
std::unique_ptr<ServerStore> open_sqlite_store(const std::string& path, int connections = 4, bool create = true);

}  // namespace vantorq::server
