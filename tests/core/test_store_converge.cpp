// Convergence: several stores edited at random and exchanging random, partial,
// reordered parts of their change feeds end, after one full exchange, with the
// same content, holding for every identity its newest version.

#include <algorithm>
#include <map>
#include <random>

#include "core/test_store_support.h"
#include "vantorq/common/change_record.h"

namespace vantorq::testing {
namespace {

using nlohmann::ordered_json;

class Converge : public StoreTest {
 protected:
  std::mt19937 rng_;
  std::vector<std::unique_ptr<Store>> stores_;
  int ties_ = 0;  // records met with an equal stamp and other content

  size_t pick(size_t n) { return rng_() % n; }

  std::string stamp_now_or_past() {
    // Now, or an explicit stamp up to 3 microseconds back: equal stamps on
    // different stores with different content are the point.
    return utc_stamp(clock_.now() - std::chrono::microseconds(pick(4)));
  }

  void edit(Store& s) {
    static const char* exercises[] = {"Squat", "Bench Press"};
    switch (pick(9)) {
      case 0:
      case 1: {
        std::vector<LogEntry> sets;
        for (size_t k = pick(4); k > 0; --k)
          sets.push_back(logged_set(exercises[pick(2)], ymd(2025, 1, 20), 100 + 5.0 * static_cast<double>(pick(4)),
                                    static_cast<int>(1 + pick(5)), {.set_no = static_cast<int>(1 + pick(3))}));
        s.save_workout(static_cast<int>(pick(3)), static_cast<int>(pick(2)), sets);
        break;
      }
      case 2:
        s.add_lift(logged_set("Curl", ymd(2025, 1, 20), 30, static_cast<int>(8 + pick(5))));
        break;
      case 3: {
        auto all = s.lifts();
        if (!all.empty()) s.delete_lift(*all[pick(all.size())].id);
        break;
      }
      case 4:
        s.set_bodyweight({static_cast<int>(pick(3)), ymd(2025, 1, 20), 80 + static_cast<double>(pick(3))},
                         stamp_now_or_past());
        break;
      case 5:
        s.delete_bodyweight(static_cast<int>(pick(3)));
        break;
      case 6:
        s.set_bodyfat({static_cast<int>(1 + pick(2)), ymd(2025, 1, 25), 10 + static_cast<double>(pick(3)), "DEXA",
                       pick(2) ? std::optional<double>(80) : std::nullopt},
                      stamp_now_or_past());
        break;
      case 7:
        s.delete_bodyfat(static_cast<int>(1 + pick(2)));
        break;
      default: {
        static const char* units[] = {"lb", "kg"};
        s.set(pick(2) ? "units" : "name", units[pick(2)], stamp_now_or_past());
      }
    }
  }

  static std::map<std::string, ordered_json> by_uid(const Store& s) {
    std::map<std::string, ordered_json> out;
    for (auto& r : s.changes()) {
      std::string uid = r["uid"].get<std::string>();
      out[uid] = std::move(r);
    }
    return out;
  }

  // A random part of `from`'s feed, shuffled, merged into `to`: afterwards `to`
  // holds, for each identity sent, the winner of the two sides.
  void partial_exchange(Store& from, Store& to) {
    std::vector<ChangeRecord> part;
    for (auto& r : from.changes())
      if (pick(3)) part.push_back(std::move(r));
    std::shuffle(part.begin(), part.end(), rng_);
    auto before = by_uid(to);
    to.apply(part);
    auto after = by_uid(to);
    for (const auto& r : part) {
      const std::string uid = r["uid"].get<std::string>();
      auto old = before.find(uid);
      if (old != before.end() && old->second["updated"] == r["updated"] &&
          canonical_record_text(old->second) != canonical_record_text(r))
        ++ties_;
      const ordered_json& winner = old == before.end() || incoming_wins(r, old->second) ? r : old->second;
      EXPECT_EQ(canonical_record_text(after[uid]), canonical_record_text(winner)) << uid;
    }
  }

  void full_exchange() {
    for (int round = 0; round < 10; ++round) {
      int merged = 0;
      for (auto& from : stores_)
        for (auto& to : stores_)
          if (from != to) merged += to->apply(from->changes());
      if (merged == 0) return;
    }
    FAIL() << "stores still exchanging after 10 full rounds";
  }

  void run(unsigned seed) {
    rng_.seed(seed);
    stores_.clear();
    const size_t n = 3 + seed % 3;
    for (size_t i = 0; i < n; ++i)
      stores_.push_back(std::make_unique<Store>(dir_ / ("s" + std::to_string(seed) + "_" + std::to_string(i) + ".db")));
    for (int step = 0; step < 250; ++step) {
      if (pick(4)) edit(*stores_[pick(n)]);
      else partial_exchange(*stores_[pick(n)], *stores_[pick(n)]);
      if (pick(2)) tick();  // else the next edit may share this stamp
    }
    // Every version still held somewhere, by identity.
    std::map<std::string, std::vector<ordered_json>> versions;
    for (auto& s : stores_)
      for (const auto& r : s->changes()) versions[r["uid"].get<std::string>()].push_back(r);
    full_exchange();

    const std::string dump = stores_[0]->dump();
    for (auto& s : stores_) {
      EXPECT_EQ(s->dump(), dump) << "seed " << seed;
      for (auto& other : stores_) EXPECT_EQ(s->apply(other->changes()), 0) << "seed " << seed;
    }
    std::map<std::string, std::string> held;
    for (const auto& r : stores_[0]->changes()) held[r["uid"].get<std::string>()] = canonical_record_text(r);
    for (const auto& [uid, held_versions] : versions) {
      ordered_json newest = held_versions[0];
      for (const auto& v : held_versions)
        if (incoming_wins(v, newest)) newest = v;
      EXPECT_EQ(held[uid], canonical_record_text(newest)) << "seed " << seed << ", " << uid;
    }
    EXPECT_GT(versions.size(), 10u);
    EXPECT_EQ(held.size(), versions.size());
  }
};

TEST_F(Converge, RandomEditsAndPartialExchangesEndInOneStore) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) run(seed);
  EXPECT_GT(ties_, 0);
}

}  // namespace
}  // namespace vantorq::testing
