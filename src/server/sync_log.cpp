#include "server/sync_log.h"

#include <unordered_map>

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
      if (req.records.back()["uid"].get_ref<const std::string&>().find('\0') != std::string::npos)
        throw RecordError("uid", "must not contain a NUL character");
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
    if (account.disabled)
      throw ApiError(402, "Backups aren't active for this account. Ask the server's administrator.");
    auto tx = store.begin_changes(account.id);
    // Every stored version the request touches, read at once; then each
    // incoming record against the version it would replace (a record that
    // comes twice in one request meets its own earlier winner).
    std::vector<std::string> uids;
    uids.reserve(req.records.size());
    for (const auto& rec : req.records) uids.push_back(rec["uid"].get<std::string>());
    const auto stored = tx->find_all(req.edition, uids);
    std::unordered_map<std::string, std::size_t> winner;  // uid -> index into `writes`
    std::vector<std::pair<std::string, std::string>> writes;
    std::vector<const ordered_json*> winning;
    for (std::size_t i = 0; i < req.records.size(); ++i) {
      const ordered_json& rec = req.records[i];
      const std::string& uid = uids[i];
      auto pending = winner.find(uid);
      if (pending != winner.end()) {
        if (incoming_wins(rec, *winning[pending->second])) {
          writes[pending->second].second = rec.dump(-1, ' ', false, json::error_handler_t::strict);
          winning[pending->second] = &rec;
        }
        continue;
      }
      auto it = stored.find(uid);
      if (it != stored.end() && !incoming_wins(rec, ordered_json::parse(it->second))) continue;
      winner.emplace(uid, writes.size());
      writes.emplace_back(uid, rec.dump(-1, ' ', false, json::error_handler_t::strict));
      winning.push_back(&rec);
    }
    if (!writes.empty()) tx->write_all(req.edition, writes);
    seq = tx->seq();
    tx->commit(req.edition, req.since, now, add);
  }
  out += "],\"seq\":" + std::to_string(seq) + ",\"plan\":{\"active\":" + (account.disabled ? "false" : "true") + "}}";
  return out;
}

}  // namespace vantorq::server
