// What records are named by: the change stamp, record identities and the
// known setting keys.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "vantorq/clock.h"
#include "vantorq/common/record_names.h"
#include "vantorq/util.h"

namespace vantorq {

std::string now() { return utc_stamp(); }

// The number is written plain, without padding, so week 12 gives "bw:12" and body_number_of can
// read it back. The prefix must stay three characters long, because both readers below cut the
// identity at that length.
std::string bodyweight_uid(int week) { return "bw:" + std::to_string(week); }
std::string bodyfat_uid(int month) { return "bf:" + std::to_string(month); }

// Only the prefix decides, so "bw:" and "bw:abc" both count as bodyweight here; body_number_of
// judges the rest. An identity shorter than three characters is harmless, since substr clamps the
// length and the comparison then fails. The returned views point at literals and do not depend on
// uid staying alive.
std::string_view body_kind_of(std::string_view uid) {
  if (uid.substr(0, 3) == "bw:") return "bodyweight";
  if (uid.substr(0, 3) == "bf:") return "bodyfat";
  return {};
}

std::optional<int> body_number_of(std::string_view uid) {
  // A non-empty kind proves that the three prefix characters are there, which keeps substr(3) in
  // range. A bare "bf:" has a kind but no number, hence the size test.
  if (body_kind_of(uid).empty() || uid.size() == 3) return std::nullopt;
  auto n = parse_int(uid.substr(3));
  // The range is tested before narrowing, so that "bw:3000000000", above the int maximum of
  // 2147483647, yields no number instead of some other week.
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
  return static_cast<int>(*n);
}

// Builds the identity from the set's position and exercise, so equal arguments give equal text on
// every device: (3, 2, "Squat", 1) becomes "set:3:2:Squat:1". The exercise goes in unescaped and
// may itself hold a colon. Code that splits an identity must therefore take week and day from the
// front and the set number after the last colon.
std::string set_uid(int week, int day, std::string_view exercise, int set_no) {
  std::string s = "set:";
  s += std::to_string(week);
  s += ':';
  s += std::to_string(day);
  s += ':';
  s += exercise;
  s += ':';
  s += std::to_string(set_no);
  return s;
}

std::string random_uid() {
  // Each thread seeds its own generator on its first call, so calls from several threads share no
  // state and need no lock.
  thread_local std::mt19937_64 gen = [] {
    std::random_device rd;
    // Eight draws spread the seed over the large generator state, where a single draw would allow
    // far fewer distinct sequences.
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }();
  std::uint64_t hi = gen(), lo = gen();
  // Bits 12 to 15 are the 13th hex digit of the result: a high half ending in abcd ends in 4bcd
  // afterwards.
  hi = (hi & ~0xF000ULL) | 0x4000ULL;        // version 4
  // The top two bits become 10, so the 17th hex digit is 8, 9, a or b; an f there turns into b.
  lo = (lo & ~(3ULL << 62)) | (2ULL << 62);  // RFC 4122 variant
  // Room for 32 digits and the terminating null. The zero padding in the format keeps the length
  // fixed even when a half starts with zero digits.
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(hi),
                static_cast<unsigned long long>(lo));
  return buf;
}

// The match is exact, including letter case. This reads the SYNCED_SETTINGS list, not the synced
// flag in SETTINGS; the two name the same keys and have to be changed together.
bool is_synced_setting(std::string_view key) {
  return std::find(SYNCED_SETTINGS.begin(), SYNCED_SETTINGS.end(), key) != SYNCED_SETTINGS.end();
}

namespace {

using RuleType = SettingRule::Type;

constexpr SettingRule text_up_to(std::size_t chars) { return {RuleType::text, 0, 0, {}, chars}; }
// The choices are one text with '|' between them, as in "lb|kg".
constexpr SettingRule one_of(std::string_view choices) { return {RuleType::choice, 0, 0, choices}; }
// Text as typed in a number field: empty, a number above `min` up to `max`,
// or text that is no number at all (kept, read as absent).
constexpr SettingRule typed_number(double min, double max) { return {RuleType::number, min, max}; }
// Initialisation is by position, so the length limit must be written out to reach the last member,
// the one real_from fills from its empty parameter.
constexpr SettingRule whole_from(double min, double max) {
  return {RuleType::whole, min, max, {}, MAX_SETTING_CHARS, false};
}
constexpr SettingRule real_from(double min, double max, bool empty = false) {
  return {RuleType::real, min, max, {}, MAX_SETTING_CHARS, empty};
}
// Differs from OPTIONAL_DATE in the last member alone: history_before gives an empty date a
// meaning of its own, while start does not.
constexpr SettingRule DATE_VALUE{RuleType::date, 0, 0, {}, MAX_SETTING_CHARS, false};
constexpr SettingRule STAMP_VALUE{RuleType::stamp};
constexpr SettingRule OPTIONAL_DATE{RuleType::date, 0, 0, {}, MAX_SETTING_CHARS, true};
constexpr SettingRule FLAG_VALUE = one_of("1|0");
constexpr SettingRule TEXT_VALUE = text_up_to(MAX_SETTING_CHARS);
constexpr SettingRule ADDRESS_VALUE = text_up_to(2000);
// Still below 2 to the power 53, so a double holds every whole second up to this limit exactly.
constexpr double EPOCH_LIMIT = 1e15;                                  // seconds since 1970, far beyond any clock
constexpr SettingRule EPOCH_VALUE = real_from(0, EPOCH_LIMIT, true);  // emptied when done with
// Zero to one full day, in whole seconds.
constexpr SettingRule REST_VALUE = whole_from(0, 86400);

}  // namespace

// The columns follow SettingKey: key, fallback, derived, synced, meaning, rule. Rows marked
// derived keep an empty fallback, because the reader computes their value. The array size is fixed
// here and in the header; raise both when adding a row, since a size too large would leave entries
// with an empty key.
const std::array<SettingKey, 38> SETTINGS{{
    {"name", "", false, true, "lifter's name", TEXT_VALUE},
    {"units", "lb", false, true, "weight unit, lb or kg", one_of("lb|kg")},
    {"increment", "", true, true, "rounding increment for target weights (5 for lb, 2.5 for kg when absent)",
     typed_number(0, 1000)},
    {"start", "", true, true, "programme start date YYYY-MM-DD (the next Monday when absent)", DATE_VALUE},
    {"height", "", false, true, "height, inches with lb and centimetres with kg", typed_number(0, 1000)},
    {"bodyweight_start", "", false, true, "starting bodyweight", typed_number(0, MAX_WEIGHT)},
    {"bodyfat_start", "", false, true, "starting body fat in percent", typed_number(0, 100)},
    {"bodyfat_method", "", false, true, "the lifter's body-fat method", text_up_to(MAX_METHOD_CHARS)},
    {"age", "", false, true, "lifter's age", typed_number(0, 150)},
    {"sex", "", false, true, "lifter's sex", TEXT_VALUE},
    {"history_before", "", false, true,
     "date YYYY-MM-DD: sets dated before it count for history and records, not for training maxes (empty: all count)",
     OPTIONAL_DATE},
    {"cloud_url", VANTORQ_CLOUD_URL, false, false, "cloud server address, without trailing /", ADDRESS_VALUE},
    {"cloud_email", "", false, false, "e-mail address of the signed-in account", ADDRESS_VALUE},
    {"cloud_token", "", false, false, "access token of the cloud account; empty means signed out", text_up_to(4096)},
    {"cloud_seq", "0", false, false, "last server change number pulled (as the server wrote it)", text_up_to(40)},
    {"cloud_pushed", "", false, false, "stamp at which the last fully successful sync started", STAMP_VALUE},
    {"cloud_last_sync", "", false, false, "same stamp, for display", STAMP_VALUE},
    {"cloud_backup_active", "1", false, false, "whether the account's plan allows backups", FLAG_VALUE},
    {"cloud_link_device", "", false, false, "device code of a pending browser sign-in", text_up_to(4096)},
    {"cloud_link_code", "", false, false, "short code of the pending sign-in", text_up_to(4096)},
    {"cloud_link_url", "", false, false, "page that completes the pending sign-in", ADDRESS_VALUE},
    {"cloud_link_until", "0", false, false, "expiry of the pending sign-in, epoch seconds", EPOCH_VALUE},
    {"cloud_cert", "", false, false, "SHA-256 fingerprint of the server certificate trusted on this device",
     TEXT_VALUE},
    {"cloud_cert_for", "", false, false, "scheme://host:port that certificate is trusted for", ADDRESS_VALUE},
    {"update_checked", "0", false, false, "moment of the last completed release check, epoch seconds", EPOCH_VALUE},
    {"update_version", "", false, false, "newest release found, without leading v", TEXT_VALUE},
    {"update_url", "", false, false, "download address for this platform, or the release page", ADDRESS_VALUE},
    {"update_page", "", false, false, "release page", ADDRESS_VALUE},
    {"update_dismissed", "", false, false, "version for which Not now was chosen", TEXT_VALUE},
    {"import_exercise_map", "", false, false, "exercise names chosen for imports (JSON: file name to logged name)",
     text_up_to(MAX_LONG_SETTING_CHARS)},
    {"bar_weight", "", true, false, "bar weight (20 for kg, 45 for lb when absent)", real_from(0, MAX_WEIGHT, true)},
    {"plates", "", true, false, "plates owned as size x pairs, e.g. 25x2 20x2 (the unit's set when absent)",
     text_up_to(2000)},
    {"rest_heavy", "180", false, false, "rest in seconds after a set of 1 to 3 reps", REST_VALUE},
    {"rest_medium", "120", false, false, "rest in seconds after a set of 4 to 6 reps", REST_VALUE},
    {"rest_light", "90", false, false, "rest in seconds after any other set", REST_VALUE},
    {"rest_jump", "60", false, false, "rest in seconds after a jump set", REST_VALUE},
    {"tip_folded", "0", false, false, "whether the window's tip strip is folded", FLAG_VALUE},
    {"log_done_only", "1", false, false, "whether the Log tab lists only done sets", FLAG_VALUE},
}};

// Scans the table in order, so a key entered twice would resolve to its first row. The loop
// variable must remain a reference: the returned pointer then leads into the table itself, lives
// as long as the program and is not the caller's to free.
const SettingKey* setting_key(std::string_view key) {
  for (const auto& k : SETTINGS)
    if (k.key == key) return &k;
  return nullptr;
}

}  // namespace vantorq
