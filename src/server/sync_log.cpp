#include "server/sync_log.h"

#include <cstdio>
#include <unordered_map>

#include "server/service.h"
#include "vantorq/common/change_record.h"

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

// A lower bound of the length of a value's JSON text, found without writing
// it: the characters of its strings and names, its brackets and separators.
std::size_t text_size_at_least(const json& v) {
  switch (v.type()) {
    case json::value_t::string:
      return v.get_ref<const std::string&>().size() + 2;
    case json::value_t::object: {
      std::size_t n = 2 + (v.empty() ? 0 : v.size() - 1);  // braces, commas
      for (const auto& [key, item] : v.items()) n += key.size() + 3 + text_size_at_least(item);
      return n;
    }
    case json::value_t::array: {
      std::size_t n = 2 + (v.empty() ? 0 : v.size() - 1);
      for (const auto& item : v) n += text_size_at_least(item);
      return n;
    }
    default:
      return 1;
  }
}

[[noreturn]] void too_large(std::size_t index, const json& rec, std::size_t size) {
  throw ApiError(413, record_name(index, rec) + " is " + std::to_string(size) +
                          " bytes or more; a change record may hold at most " + std::to_string(MAX_RECORD_BYTES) +
                          " bytes.");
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

  auto page = body.find("page");
  if (page != body.end() && !page->is_null()) {
    if (!page->is_number_integer() || page->get<std::int64_t>() < 0 || page->get<std::int64_t>() > MAX_PAGE)
      throw ApiError(400, "\"page\" must be a whole number from 0 to " + std::to_string(MAX_PAGE) + ".");
    req.page = page->get<std::int64_t>();
  }

  auto changes = body.find("changes");
  if (changes == body.end() || changes->is_null()) return req;
  if (!changes->is_array()) throw ApiError(400, "\"changes\" must be a list of change records.");
  if (changes->size() > MAX_RECORDS)
    throw ApiError(413, "Send at most " + std::to_string(MAX_RECORDS) + " change records per request.");
  req.records.reserve(changes->size());
  req.bodies.reserve(changes->size());
  for (std::size_t i = 0; i < changes->size(); ++i) {
    const json& rec = (*changes)[i];
    // The size as sent comes first: a record far over it is refused as too
    // large whatever else is wrong with it; the stored text is measured too.
    if (const std::size_t size = text_size_at_least(rec); size > MAX_RECORD_BYTES) too_large(i, rec, size);
    try {
      req.records.push_back(normalize_change_record(rec));
      if (req.records.back()["uid"].get_ref<const std::string&>().find('\0') != std::string::npos)
        throw RecordError("uid", "must not contain a NUL character");
    } catch (const RecordError& e) {
      throw ApiError(400, record_name(i, rec) + ": " + e.what());
    }
    req.bodies.push_back(req.records.back().dump(-1, ' ', false, json::error_handler_t::strict));
    if (req.bodies.back().size() > MAX_RECORD_BYTES) too_large(i, rec, req.bodies.back().size());
  }
  return req;
}

namespace {

// The answer's records: those above `since` by number, at most `page` of
// them when the client pages, leaving out the numbers in (skip_after,
// skip_upto], which the same request wrote (the store doesn't read them).
// `complete` is the number up to which the client then holds everything: the
// last record sent or left out, or the account's own number once nothing is
// left.
class AnswerPage {
 public:
  explicit AnswerPage(const SyncRequest& req) : page_(req.page), complete_(req.since) { window_.since = req.since; }

  // Old clients (no page) get every record, their own included, as always.
  void skip(std::int64_t after, std::int64_t upto) {
    if (!page_) return;
    window_.skip_after = after;
    window_.skip_upto = upto;
  }
  // What to ask the store for: a page and one more record, to learn whether
  // anything is left.
  const RecordWindow& window() {
    if (page_) window_.limit = *page_ + 1;
    return window_;
  }
  void take(const StoredRecord& r) {
    if (more_) return;
    // Records come by number: the first one past the request's own means
    // everything up to them has been sent.
    if (r.seq > window_.skip_upto && window_.skip_upto > complete_) complete_ = window_.skip_upto;
    if (page_ && sent_ >= *page_) {
      more_ = true;
      return;
    }
    out_ += sent_ == 0 ? "" : ",";
    out_ += r.body;
    ++sent_;
    complete_ = r.seq;
  }
  std::string answer(std::int64_t account_seq, bool active) && {
    const std::int64_t seq = more_ ? complete_ : account_seq;
    std::string text = "{\"changes\":[" + std::move(out_) + "],\"seq\":" + std::to_string(seq);
    if (page_) text += more_ ? ",\"more\":true" : ",\"more\":false";
    return text + ",\"plan\":{\"active\":" + (active ? "true" : "false") + "}}";
  }

 private:
  std::optional<std::int64_t> page_;
  RecordWindow window_;
  std::int64_t sent_ = 0;
  std::int64_t complete_;
  bool more_ = false;
  std::string out_;
};

std::string over_quota(const std::string& limit, const std::string& would_be) {
  return "This account is full: this server keeps at most " + limit +
         " per account, and this backup would bring it to " + would_be +
         ". Nothing from it was stored. Ask the server's administrator for more room.";
}

std::string megabytes(std::int64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return buf;
}

}  // namespace

std::string run_sync(ServerStore& store, const Account& account, const SyncRequest& req, const Usage& quota,
                     std::int64_t now) {
  AnswerPage page(req);
  auto take = [&page](const StoredRecord& r) { page.take(r); };
  std::int64_t seq = 0;
  if (req.records.empty()) {
    seq = store.read_changes(account.id, req.edition, page.window(), now, take);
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
    bool repeated = false;
    for (std::size_t i = 0; i < req.records.size(); ++i) {
      const ordered_json& rec = req.records[i];
      const std::string& uid = uids[i];
      auto pending = winner.find(uid);
      if (pending != winner.end()) {
        repeated = true;
        if (incoming_wins(rec, *winning[pending->second])) {
          writes[pending->second].second = req.bodies[i];
          winning[pending->second] = &rec;
        }
        continue;
      }
      auto it = stored.find(uid);
      if (it != stored.end() && !incoming_wins(rec, ordered_json::parse(it->second))) continue;
      winner.emplace(uid, writes.size());
      writes.emplace_back(uid, req.bodies[i]);
      winning.push_back(&rec);
    }
    // What the writes add: new identities, and the bytes beyond what they replace.
    Usage grows;
    for (const auto& [uid, body] : writes) {
      auto it = stored.find(uid);
      if (it == stored.end()) ++grows.records;
      grows.bytes += static_cast<std::int64_t>(body.size()) -
                     (it == stored.end() ? 0 : static_cast<std::int64_t>(it->second.size()));
    }
    const Usage held = tx->usage();
    if (grows.records > 0 && quota.records > 0 && held.records + grows.records > quota.records)
      throw ApiError(507, over_quota(std::to_string(quota.records) + " records",
                                     std::to_string(held.records + grows.records) + " records"));
    if (grows.bytes > 0 && quota.bytes > 0 && held.bytes + grows.bytes > quota.bytes)
      throw ApiError(507, over_quota(megabytes(quota.bytes) + " of records", megabytes(held.bytes + grows.bytes)));
    const std::int64_t before = tx->seq();
    if (!writes.empty()) tx->write_all(req.edition, writes);
    tx->grow(grows);
    seq = tx->seq();
    // The writes took the numbers (before, seq]. When the request carried one
    // identity twice, the device may hold the version that lost: it gets the
    // stored one back.
    if (!repeated) page.skip(before, seq);
    tx->commit(req.edition, page.window(), now, take);
  }
  return std::move(page).answer(seq, !account.disabled);
}

}  // namespace vantorq::server
