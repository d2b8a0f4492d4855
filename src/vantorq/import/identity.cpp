#include "vantorq/import/identity.h"

#include <algorithm>

#include "vantorq/storage.h"

namespace vantorq::import {

namespace {

__extension__ typedef unsigned __int128 u128;

// FNV-1a, 128 bits: stable across runs and machines, no secret needed. Fed
// piece by piece, so a key is hashed without being built as one text.
const u128 FNV_PRIME = (static_cast<u128>(0x0000000001000000ULL) << 64) | 0x000000000000013BULL;
const u128 FNV_OFFSET = (static_cast<u128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;

void mix(u128& h, std::string_view text) {
  for (unsigned char ch : text) {
    h ^= ch;
    h *= FNV_PRIME;
  }
}

std::string hex(u128 v) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 31; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = DIGITS[static_cast<unsigned>(v & 15)];
  return out;
}

u128 joined(const IdentityKey& k) { return (static_cast<u128>(k.high) << 64) | k.low; }

bool session_set(App app, const LogEntry& e) { return app == App::vantorq && e.week && e.set_no && *e.set_no != 0; }

}  // namespace

IdentityKey identity_key(App app, const SourceSet& s) {
  const std::string weight = fixed2_text(s.weight);
  u128 h = FNV_OFFSET;
  // Unit separators (0x1F) keep the fields apart whatever they contain.
  for (std::string_view part :
       {app_key(app), std::string_view(s.start), std::string_view(s.exercise), std::string_view(s.order),
        std::string_view(weight), s.unit ? unit_name(*s.unit) : std::string_view("?")}) {
    mix(h, part);
    mix(h, "\x1f");
  }
  mix(h, std::to_string(s.reps));
  return {static_cast<std::uint64_t>(h >> 64), static_cast<std::uint64_t>(h)};
}

std::vector<std::string> derive_identities(App app, const std::vector<IdentityKey>& keys,
                                           const std::vector<LogEntry>& sets) {
  // Occurrence numbers among the sets of one key, in file order (sets of a
  // planned session have an identity of their own and are not counted).
  std::vector<std::uint32_t> occurrence(keys.size(), 0);
  {
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i)
      if (!session_set(app, sets[i])) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    for (std::size_t i = 0; i < order.size(); ++i)
      occurrence[order[i]] = i > 0 && keys[order[i - 1]] == keys[order[i]] ? occurrence[order[i - 1]] + 1 : 1;
  }
  std::vector<std::string> out;
  out.reserve(keys.size());
  const std::string prefix = "imp:" + std::string(app_key(app)) + ":";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const LogEntry& e = sets[i];
    if (session_set(app, e)) {
      out.push_back(set_uid(*e.week, e.day.value_or(0), e.exercise, *e.set_no));
      continue;
    }
    u128 h = joined(keys[i]);
    mix(h, "\x1f");
    mix(h, std::to_string(occurrence[i]));
    out.push_back(prefix + hex(h));
  }
  return out;
}

}  // namespace vantorq::import
