#pragma once
// Two device stores hold the same records (a dump's order follows each
// file's own row order, which differs between devices).

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "vantorq/storage.h"

namespace vantorq::testing {

inline ::testing::AssertionResult same_records(const Store& a, const Store& b) {
  using nlohmann::json;
  auto by_uid = [](const Store& s) {
    std::map<std::string, json> out;
    for (auto& r : json::parse(s.dump())) out[r["uid"]] = r;
    return out;
  };
  const auto ra = by_uid(a), rb = by_uid(b);
  if (ra == rb) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << ra.size() << " records against " << rb.size() << "; differing:";
  int shown = 0;
  for (const auto& [uid, r] : ra)
    if ((!rb.count(uid) || rb.at(uid) != r) && shown++ < 5)
      failure << "\n  " << r.dump() << " / " << (rb.count(uid) ? rb.at(uid).dump() : "missing");
  for (const auto& [uid, r] : rb)
    if (!ra.count(uid) && shown++ < 10) failure << "\n  missing / " << r.dump();
  return failure;
}

}  // namespace vantorq::testing
