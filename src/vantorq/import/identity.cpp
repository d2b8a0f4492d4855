#include "vantorq/import/identity.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>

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

struct HashU128 {
  std::size_t operator()(u128 v) const noexcept {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(v) ^ static_cast<std::uint64_t>(v >> 64));
  }
};

}  // namespace

std::vector<std::string> derive_identities(App app, const std::vector<SourceSet>& sets) {
  std::vector<std::string> out;
  out.reserve(sets.size());
  // Rows that agree on every part are told apart by their occurrence number,
  // counted per hash of those parts.
  std::unordered_map<u128, int, HashU128> seen;
  seen.reserve(sets.size());
  const std::string prefix = "imp:" + std::string(app_key(app)) + ":";
  for (const SourceSet& s : sets) {
    if (app == App::vantorq && s.week && s.set_no && *s.set_no != 0) {
      out.push_back(set_uid(*s.week, s.day.value_or(0), s.exercise, *s.set_no));
      continue;
    }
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
    const int occurrence = ++seen[h];
    mix(h, "\x1f");
    mix(h, std::to_string(occurrence));
    out.push_back(prefix + hex(h));
  }
  return out;
}

}  // namespace vantorq::import
