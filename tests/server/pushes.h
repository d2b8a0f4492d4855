#pragma once
// What pushing devices were told, checked against what the server holds.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/records.h"
#include "server/server_process.h"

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

// One round of pushes into the account of `token` while `victim` is killed
// (SIGKILL) and started again. A device pushes batches of `batch` numbered
// sets to the victim, and with `other` a second device to that process at
// the same time; `next` is the next set number. The kill falls while a push
// to the victim is in flight, after 0 to 2 of this round's pushes were
// answered, at a random moment within the next 10 ms. What each push was told
// goes into `pushes`.
inline void push_through_a_kill(ServerProcess& victim, ServerProcess* other, const std::string& token,
                                std::mt19937& random, Pushes& pushes, int& next, int batch_size = 50) {
  std::mutex mu;  // `next` and `pushes`
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, sending{0};
  const int wait_for = std::uniform_int_distribution<int>(0, 2)(random);
  auto push = [&](ServerProcess& server, bool is_victim) {
    Http http(server.base());
    while (!stop) {
      nlohmann::json batch = nlohmann::json::array();
      std::vector<int> numbers;
      {
        std::lock_guard lock(mu);
        for (int i = 0; i < batch_size; ++i, ++next) {
          batch.push_back(lift_record(next, stamp(next), next % 400));
          numbers.push_back(next);
        }
      }
      if (is_victim) ++sending;
      Reply r = http.post("/api/sync", sync_body(batch, 1LL << 40), token);
      std::lock_guard lock(mu);
      if (r.status == 200) {
        for (int n : numbers) pushes.acknowledged[n] = n % 400;
        if (is_victim) ++answered;
      } else {
        pushes.cut_off.push_back(numbers);
        if (is_victim) return;
      }
    }
  };
  std::thread to_victim(push, std::ref(victim), true);
  std::thread to_other;
  if (other) to_other = std::thread(push, std::ref(*other), false);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((answered < wait_for || sending <= answered) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 10000)(random)));
  victim.stop(SIGKILL);
  stop = true;
  to_victim.join();
  if (to_other.joinable()) to_other.join();
  victim.restart();
}

}  // namespace vantorq::testing
