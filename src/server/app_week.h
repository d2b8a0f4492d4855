#pragma once
// What the phone app shows of a programme week, computed on the server with
// the same workout model as the desktop: the account's stored change records
// are read into a log (sets in store order, synced settings, bodyweights),
// and each session of the week is pre-filled from it, with the identity of
// every set row, the rest after it, plates for the weights near its target,
// the exercise's last sessions and the records the saved session broke.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/server_store.h"
#include "vantorq/plates.h"
#include "vantorq/tracking.h"

namespace vantorq::server {

// One account's log of one edition, as the stored records say it.
struct AccountLog {
  std::vector<LogEntry> entries;                // live sets, by date, then by the order they were stored
  std::map<std::string, std::string> settings;  // the synced settings
  std::map<int, double> bodyweights;            // week -> weight
  void add(const StoredRecord& record);         // one stored record (in sequence order)
  void finish();                                // puts the sets in store order; call once after the last add
};

// The bar and plates of the phone asking, which stay on the phone as the
// desktop's stay on the desktop; each absent one is the unit's default.
struct PlateChoice {
  std::optional<double> bar;
  std::optional<std::vector<PlateStock>> plates;
};

// The week's three sessions as the app shows them, with the plan's calendar
// (every session's week, day and date) so that the app finds today offline,
// and the bar and plates used (`bar`, `plates_owned` in the stored form).
// Throws std::out_of_range for a week outside 0..52.
nlohmann::ordered_json week_answer(const AccountLog& log, int week, const PlateChoice& choice = {});

}  // namespace vantorq::server
