#pragma once
// A copy of the server's SQLite database taken while it serves.

#include <string>

namespace vantorq::server {

// Copies the database at `db` into the new file `file` through SQLite's
// online backup: a consistent picture even while a server writes, readable
// by its owner only (0600), as one file without a write-ahead log. Refuses
// an existing `file`; throws MissingDatabase when there is no server
// database at `db`, StorageError when the copy fails (nothing is left then).
void backup_sqlite(const std::string& db, const std::string& file);

}  // namespace vantorq::server
