#pragma once
// What the lifter reads after a sync, with words that agree with their
// numbers ("received 1 record", "received 2 records").

#include <string>

#include "vantorq/net/sync.h"

namespace vantorq {

// "0 records", "1 record", "2 records".
inline std::string records_text(long long n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

// "Backed up 3, received 1 record."
inline std::string sync_summary(const SyncResult& r) {
  return "Backed up " + std::to_string(r.sent) + ", received " + records_text(r.received) + ".";
}

}  // namespace vantorq
