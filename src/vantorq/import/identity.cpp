#include "vantorq/import/identity.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "vantorq/storage.h"

namespace vantorq::import {

namespace {

__extension__ typedef unsigned __int128 u128;

// FNV-1a, 128 bits: stable across runs and machines, no secret needed.
u128 fnv1a_128(const std::string& text) {
  const u128 prime = (static_cast<u128>(0x0000000001000000ULL) << 64) | 0x000000000000013BULL;
  u128 h = (static_cast<u128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
  for (unsigned char ch : text) {
    h ^= ch;
    h *= prime;
  }
  return h;
}

std::string hex(u128 v) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(v >> 64),
                static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

std::vector<std::string> derive_identities(App app, const std::vector<SourceSet>& sets) {
  std::vector<std::string> out;
  out.reserve(sets.size());
  std::unordered_map<std::string, int> seen;
  seen.reserve(sets.size());
  std::string key;
  for (const SourceSet& s : sets) {
    if (app == App::vantorq && s.week && s.set_no && *s.set_no != 0) {
      out.push_back(set_uid(*s.week, s.day.value_or(0), s.exercise, *s.set_no));
      continue;
    }
    char weight[48];
    std::snprintf(weight, sizeof weight, "%.2f", s.weight);
    key.clear();
    // Unit separators (0x1F) keep the fields apart whatever they contain.
    for (std::string_view part : {app_key(app), std::string_view(s.start), std::string_view(s.exercise),
                                  std::string_view(s.order), std::string_view(weight),
                                  s.unit ? unit_name(*s.unit) : std::string_view("?")}) {
      key += part;
      key += '\x1f';
    }
    key += std::to_string(s.reps);
    const int occurrence = ++seen[key];
    key += '\x1f';
    key += std::to_string(occurrence);
    out.push_back("imp:" + std::string(app_key(app)) + ":" + hex(fnv1a_128(key)));
  }
  return out;
}

}  // namespace vantorq::import
