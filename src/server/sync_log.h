#pragma once
// The sync exchange of one account and edition: the whole request is checked
// before anything is stored; then, in one change transaction, every incoming
// record that wins against the stored one (newer stamp; equal stamps broken by
// the core's rule) is written under the account's next sequence number; the
// answer lists every record above `since` and the sequence number to ask from.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/server_store.h"

namespace vantorq::server {

struct SyncRequest {
  std::string edition;
  std::int64_t since = 0;
  std::vector<nlohmann::ordered_json> records;  // normalised change records
};

// Reads and checks a sync body; throws ApiError (400, or 413 for too many
// records) naming the first bad record. Nothing is stored.
SyncRequest parse_sync(const nlohmann::json& body);

// Merges the records (when any) and returns the answer's JSON text. `active`
// is the account's plan; an inactive account may only pull.
std::string run_sync(ServerStore& store, const Account& account, const SyncRequest& request, std::int64_t now);

}  // namespace vantorq::server
