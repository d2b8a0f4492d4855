#pragma once
// The sync exchange of one account and edition: the whole request is checked
// before anything is stored; then, in one change transaction, every incoming
// record that wins against the stored one (newer stamp; equal stamps broken by
// the core's rule) is written under the account's next sequence number; the
// answer lists the records above `since` (all of them, or one page) and the
// sequence number to ask from. The exchange as the clients see it is
// described at the /api/sync route (api.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/server_store.h"

namespace vantorq::server {

// Largest page a client may ask for.
inline constexpr std::int64_t MAX_PAGE = 5000;
// Largest change record, in bytes of its JSON text: a record within the
// store's text limits stays far below it.
inline constexpr std::size_t MAX_RECORD_BYTES = 16 * 1024;

struct SyncRequest {
  std::string edition;
  std::int64_t since = 0;
  // Records in the answer: at most this many, passing over the ones this
  // request wrote (0: none); absent: every record above `since`.
  std::optional<std::int64_t> page;
  std::vector<nlohmann::ordered_json> records;  // normalised change records
  std::vector<std::string> bodies;              // their JSON texts, as stored
};

// Reads and checks a sync body; throws ApiError (400; 413 for too many
// records or a record over MAX_RECORD_BYTES) naming the first bad record.
// Nothing is stored.
SyncRequest parse_sync(const nlohmann::json& body);

// Merges the records (when any) and returns the answer's JSON text. An
// inactive account may only pull (402); a push that would take the account
// over `quota` is refused whole (507).
std::string run_sync(ServerStore& store, const Account& account, const SyncRequest& request, const Usage& quota,
                     std::int64_t now);

}  // namespace vantorq::server
