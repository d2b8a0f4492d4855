#include "server/sync_log.h"

#include "server/service.h"
#include "vantorq/change_record.h"

namespace vantorq::server {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string record_name(std::size_t index, const json& rec) {
  std::string name = "Change record " + std::to_string(index + 1);
  if (rec.is_object()) {
    auto uid = rec.find("uid");
    if (uid != rec.end() && uid->is_string()) {
      std::string text = uid->get<std::string>();
      if (text.size() > 80) text = text.substr(0, 80) + "...";
      name += " (" + json(text).dump(-1, ' ', false, json::error_handler_t::replace) + ")";
    }
  }
  return name;
}

}  // namespace

SyncRequest parse_sync(const json& body) {
  SyncRequest req;
  auto edition = body.find("edition");
  if (edition == body.end() || !edition->is_string() || !known_edition(edition->get<std::string>()))
    throw ApiError(400, "Send \"edition\": \"standard\" or \"supertotal\".");
  req.edition = edition->get<std::string>();

  auto since = body.find("since");
  if (since != body.end() && !since->is_null()) {
    if (since->is_number_unsigned()) {
      if (since->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw ApiError(400, "\"since\" must be a whole number of 0 or more.");
      req.since = static_cast<std::int64_t>(since->get<std::uint64_t>());
    } else if (since->is_number_integer() && since->get<std::int64_t>() >= 0) {
      req.since = since->get<std::int64_t>();
    } else {
      throw ApiError(400, "\"since\" must be a whole number of 0 or more.");
    }
  }

  auto changes = body.find("changes");
  if (changes == body.end() || changes->is_null()) return req;
  if (!changes->is_array()) throw ApiError(400, "\"changes\" must be a list of change records.");
  if (changes->size() > MAX_RECORDS)
    throw ApiError(413, "Send at most " + std::to_string(MAX_RECORDS) + " change records per request.");
  req.records.reserve(changes->size());
  for (std::size_t i = 0; i < changes->size(); ++i) {
    const json& rec = (*changes)[i];
    try {
      req.records.push_back(normalize_change_record(rec));
    } catch (const RecordError& e) {
      throw ApiError(400, record_name(i, rec) + ": " + e.what());
    }
  }
  return req;
}

std::string run_sync(ServerStore& store, const Account& account, const SyncRequest& req, std::int64_t now) {
  std::string out = "{\"changes\":[";
  bool first = true;
  auto add = [&](const StoredRecord& r) {
    if (!first) out += ',';
    first = false;
    out += r.body;
  };
  std::int64_t seq = 0;
  if (req.records.empty()) {
    seq = store.read_changes(account.id, req.edition, req.since, now, add);
  } else {
    if (account.disabled) throw ApiError(402, "Backups aren't active for this account. Ask the server's administrator.");
    auto tx = store.begin_changes(account.id);
    for (const auto& rec : req.records) {
      const std::string& uid = rec["uid"].get_ref<const std::string&>();
      auto stored = tx->find(req.edition, uid);
      if (stored) {
        ordered_json local = ordered_json::parse(*stored);
        if (!incoming_wins(rec, local)) continue;
      }
      tx->write(req.edition, uid, rec.dump(-1, ' ', false, json::error_handler_t::strict));
    }
    tx->records_after(req.edition, req.since, add);
    seq = tx->seq();
    tx->commit(now);
  }
  out += "],\"seq\":" + std::to_string(seq) + ",\"plan\":{\"active\":" + (account.disabled ? "false" : "true") + "}}";
  return out;
}

}  // namespace vantorq::server
