#pragma once
// What pushing devices were told, checked against what the server holds.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantorq::testing {

struct Pushes {
  std::map<int, double> acknowledged;     // set number -> weight, of pushes answered 200
  std::vector<std::vector<int>> cut_off;  // set numbers of pushes that got no answer
};

// `pull` is the answer to a full pull (since 0): every acknowledged set is
// there with its weight, a cut-off push is there whole or not at all, and
// every stored record has a number of its own. Returns the sets stored.
inline std::map<int, double> expect_kept(const Pushes& pushes, const nlohmann::json& pull) {
  std::map<int, double> stored;
  for (const auto& r : pull["changes"]) stored[r["data"]["set_no"].get<int>()] = r["data"]["weight"];
  for (const auto& [n, weight] : pushes.acknowledged) {
    if (!stored.count(n)) {
      ADD_FAILURE() << "acknowledged set " << n << " is lost";
      break;
    }
    EXPECT_EQ(stored[n], weight);
  }
  for (const auto& batch : pushes.cut_off) {
    std::size_t present = 0;
    for (int n : batch) present += stored.count(n);
    EXPECT_TRUE(present == 0 || present == batch.size()) << present << " of a cut-off batch of " << batch.size();
  }
  EXPECT_EQ(pull["seq"].get<std::size_t>(), stored.size()) << "every stored record has its own number";
  EXPECT_EQ(pull["changes"].size(), stored.size());
  return stored;
}

}  // namespace vantorq::testing
