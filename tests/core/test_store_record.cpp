// The change-record rules: what is refused, the normal form, canonical text
// and the winner of two versions of one identity.

#include <gtest/gtest.h>

#include <string>

#include "core/test_store_support.h"
#include "support/expect_throws.h"
#include "vantorq/common/change_record.h"

namespace vantorq::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// These 32 lower-case hex digits have the shape of a random identity. A "set:" uid repeats week,
// day, exercise and set number, so a bad exercise or set number would contradict it too; with this
// uid the field itself is the one thing wrong.
const std::string HEX = "0f3c00000000400080000000000000aa";

// A live set that passes as it stands: the default uid spells week 3, day 1, Squat, set 2, and the
// data says the same. A caller that changes one side must change the other, unless the mismatch is
// what it tests.
json lift(const std::string& uid = "set:3:1:Squat:2") {
  return {{"uid", uid},
          {"kind", "lift"},
          {"updated", T1},
          {"deleted", false},
          {"data",
           {{"date", "2025-01-27"},
            {"exercise", "Squat"},
            {"weight", 100},
            {"reps", 5},
            {"kind", "training"},
            {"note", ""},
            {"week", 3},
            {"day", 1},
            {"set_no", 2},
            {"rpe", nullptr},
            {"done", true}}}};
}

// The uid is not derived from the data, so the caller has to pass two that agree, such as "bw:3"
// with week 3.
json body(const std::string& kind, const std::string& uid, json data) {
  return {{"uid", uid}, {"kind", kind}, {"updated", T1}, {"deleted", false}, {"data", std::move(data)}};
}

TEST(ChangeRecord, StampsAreExactlyTheStoreFormAndARealTime) {
  // A 29 February in a leap year is good, while the bad list has one in a common year, so the
  // check has to know the calendar and not just the digit pattern.
  for (const char* good : {"2025-01-20T10:00:00.000001Z", "2024-02-29T23:59:59.999999Z", "1970-01-01T00:00:00.000000Z"})
    EXPECT_TRUE(is_change_stamp(good)) << good;
  // Most of these are one step away from the good form. The sign in the year and the letter in the
  // fraction matter because a lenient number parser would accept the first and stop quietly at the
  // second.
  for (const char* bad : {"zzzz", "2025-01-20", "", "2025-01-20T10:00:00.000001", "2025-01-20T10:00:00.000001ZZ",
                          "2025-01-20 10:00:00.000001Z", "2025-02-30T10:00:00.000001Z", "2025-01-20T24:00:00.000000Z",
                          "2025-01-20T10:60:00.000000Z", "2025-01-20T10:00:60.000000Z", "2025-13-01T10:00:00.000000Z",
                          "2025-01-20T10:00:00.00000aZ", "+025-01-20T10:00:00.000001Z", "2023-02-29T10:00:00.000000Z"})
    EXPECT_FALSE(is_change_stamp(bad)) << bad;
  // A text of 1,048,576 digits has to give a plain false as well.
  EXPECT_FALSE(is_change_stamp(std::string(1 << 20, '9')));
}

TEST(ChangeRecord, RefusesWhatNoPartOfTheProgramWrites) {
  // `member` is the dotted path the error must name, such as "data.reps". It is empty for the
  // record that is not an object, where no member can be blamed.
  struct Case {
    const char* name;
    json record;
    std::string member;
  };
  // Takes the record by value and returns the changed copy, so the base records stay intact and
  // calls can nest: for "bw:53" the inner call sets the uid and the outer one sets week 53 in the
  // data.
  auto with = [](json r, const json::json_pointer& at, json v) {
    r[at] = std::move(v);
    return r;
  };
  auto without = [](json r, const char* m) {
    r["data"].erase(m);
    return r;
  };
  // The bases for the body and setting cases are valid until changed: uid and data agree on week
  // 3, month 2 and the key "units".
  const json bw = body("bodyweight", "bw:3", {{"week", 3}, {"date", "2025-01-20"}, {"weight", 80}});
  const json bf =
      body("bodyfat", "bf:2",
           {{"month", 2}, {"date", "2025-01-20"}, {"percent", 15}, {"method", "DEXA"}, {"weight", nullptr}});
  const json st = body("setting", "setting:units", {{"key", "units"}, {"value", "kg"}});
  // The expected member also pins which rule is reported first. Week 53 under a uid of week 3
  // breaks two rules and is reported as data.week, while week 4 is in range and is reported as uid
  // because it no longer matches. Where uid and data are both changed, as for month 14, they
  // agree, so the refusal comes from the range and not from a mismatch.
  const Case cases[] = {
      {"not an object", json::array(), ""},
      {"stamp not a stamp", with(lift(), "/updated"_json_pointer, "zzzz"), "updated"},
      {"stamp a bare date", with(lift(), "/updated"_json_pointer, "2025-01-20"), "updated"},
      {"stamp not text", with(lift(), "/updated"_json_pointer, 5), "updated"},
      {"unknown record kind", with(lift(), "/kind"_json_pointer, "note"), "kind"},
      {"negative reps", with(lift(), "/data/reps"_json_pointer, -1), "data.reps"},
      {"negative weight", with(lift(), "/data/weight"_json_pointer, -0.5), "data.weight"},
      {"week 53", with(lift(), "/data/week"_json_pointer, 53), "data.week"},
      {"day 3", with(lift(), "/data/day"_json_pointer, 3), "data.day"},
      {"negative set number", with(lift(HEX), "/data/set_no"_json_pointer, -1), "data.set_no"},
      {"negative rpe", with(lift(), "/data/rpe"_json_pointer, -2), "data.rpe"},
      {"empty exercise", with(lift(HEX), "/data/exercise"_json_pointer, ""), "data.exercise"},
      {"unknown set kind", with(lift(), "/data/kind"_json_pointer, "warmup"), "data.kind"},
      {"missing reps", without(lift(), "reps"), "data.reps"},
      {"date with blanks", with(lift(), "/data/date"_json_pointer, " 2025-1-27"), "data.date"},
      {"set uid of another week", with(lift(), "/data/week"_json_pointer, 4), "uid"},
      {"set uid of another exercise", with(lift(), "/data/exercise"_json_pointer, "Bench Press"), "uid"},
      {"set uid with a padded week", lift("set:03:1:Squat:2"), "uid"},
      {"set uid with set 0", lift("set:3:1:Squat:0"), "uid"},
      {"set uid with day 3", lift("set:3:3:Squat:2"), "uid"},
      {"uid neither form", lift("x1"), "uid"},
      {"uid with upper-case hex", lift("0F3C0000000000000000000000000000"), "uid"},
      {"imported uid without an app", lift("imp::0f3c0000000000000000000000000000"), "uid"},
      {"imported uid with a short hash", lift("imp:strong:0f3c"), "uid"},
      {"imported uid with an upper-case app", lift("imp:Strong:0f3c0000000000000000000000000000"), "uid"},
      {"bw:03", with(bw, "/uid"_json_pointer, "bw:03"), "uid"},
      {"bw:+3", with(bw, "/uid"_json_pointer, "bw:+3"), "uid"},
      {"bw:53", with(with(bw, "/uid"_json_pointer, "bw:53"), "/data/week"_json_pointer, 53), "uid"},
      {"bw of another week", with(bw, "/data/week"_json_pointer, 4), "uid"},
      {"bodyweight below 0", with(bw, "/data/weight"_json_pointer, -80), "data.weight"},
      {"month 14", with(with(bf, "/uid"_json_pointer, "bf:14"), "/data/month"_json_pointer, 14), "uid"},
      {"percent above 100", with(bf, "/data/percent"_json_pointer, 100.5), "data.percent"},
      {"percent below 0", with(bf, "/data/percent"_json_pointer, -1), "data.percent"},
      {"setting of another key", with(st, "/data/key"_json_pointer, "sex"), "uid"},
      {"setting without a key", with(st, "/uid"_json_pointer, "setting:"), "uid"},
      {"deleted not a flag", with(lift(), "/deleted"_json_pointer, "yes"), "deleted"},
      {"exercise not UTF-8", with(lift(HEX), "/data/exercise"_json_pointer, "Sq\xffuat"), "data.exercise"},
      {"exercise of 101 characters", with(lift(HEX), "/data/exercise"_json_pointer, std::string(101, 'E')),
       "data.exercise"},
      {"note with U+FFFF", with(lift(), "/data/note"_json_pointer, "a\xEF\xBF\xBF"), "data.note"},
      {"note with a form feed", with(lift(), "/data/note"_json_pointer, "a\fb"), "data.note"},
      {"note of 2001 characters", with(lift(), "/data/note"_json_pointer, std::string(2001, 'n')), "data.note"},
      {"weight past the limit", with(lift(), "/data/weight"_json_pointer, MAX_WEIGHT * 1.5), "data.weight"},
      {"rpe above 10", with(lift(), "/data/rpe"_json_pointer, 10.5), "data.rpe"},
      {"deletion of a set whose uid is not UTF-8",
       with(with(lift("set:3:1:Sq\xff:2"), "/deleted"_json_pointer, true), "/data"_json_pointer, nullptr), "uid"},
      {"body fat of month 0", with(with(bf, "/uid"_json_pointer, "bf:0"), "/data/month"_json_pointer, 0), "uid"},
      {"method with a control character", with(bf, "/data/method"_json_pointer, "DE\x01XA"), "data.method"},
      {"units furlongs", with(st, "/data/value"_json_pointer, "furlongs"), "data.value"},
      {"start 2026-02-30",
       with(with(with(st, "/uid"_json_pointer, "setting:start"), "/data/key"_json_pointer, "start"),
            "/data/value"_json_pointer, "2026-02-30"),
       "data.value"},
      {"increment -5",
       with(with(with(st, "/uid"_json_pointer, "setting:increment"), "/data/key"_json_pointer, "increment"),
            "/data/value"_json_pointer, -5),
       "data.value"},
      {"height 1e400",
       with(with(with(st, "/uid"_json_pointer, "setting:height"), "/data/key"_json_pointer, "height"),
            "/data/value"_json_pointer, "1e400"),
       "data.value"},
      {"a name not UTF-8",
       with(with(with(st, "/uid"_json_pointer, "setting:name"), "/data/key"_json_pointer, "name"),
            "/data/value"_json_pointer, "Al\xff"),
       "data.value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The closing quote and blank belong to the prefix, so an error on a longer path cannot pass
    // for a shorter one. An empty prefix accepts whatever text the error has.
    const std::string starts = c.member.empty() ? "" : "member \"" + c.member + "\" ";
    if (auto e = expect_throws<RecordError>([&] { normalize_change_record(c.record); }, std::nullopt, starts,
                                            TextIs::prefix)) {
      EXPECT_EQ(e->member(), c.member) << e->what();
    }
  }
  // The loop compares only the start of each message; here the whole text is pinned, with the
  // error caught as std::invalid_argument.
  try {
    normalize_change_record(with(lift(), "/data/reps"_json_pointer, -1));
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "member \"data.reps\" is below 0");
  }
}

TEST(ChangeRecord, NormalFormFillsEveryMemberInFieldOrder) {
  // Members out of order, optional ones missing, numbers in other JSON types.
  json r = {{"data",
             {{"reps", 5.0},
              {"weight", 100},
              {"exercise", "Squat"},
              {"date", "2025-01-27"},
              {"week", 3},
              {"set_no", 2u},
              {"done", 1},
              {"rpe", 8}}},
            {"updated", T1},
            {"kind", "lift"},
            {"uid", "set:3:0:Squat:2"}};
  // Comparing the dumped text checks order and number types too. Traced: reps 5.0 becomes 5,
  // weight 100 becomes 100.0, rpe 8 becomes 8.0 and done 1 becomes true. The absent members become
  // deleted false, kind "training", an empty note and a null day, which agrees with day 0 in the
  // uid.
  EXPECT_EQ(normalize_change_record(r).dump(),
            R"({"uid":"set:3:0:Squat:2","kind":"lift","updated":"2025-01-20T10:00:00.000001Z","deleted":false,)"
            R"("data":{"date":"2025-01-27","exercise":"Squat","weight":100.0,"reps":5,"kind":"training","note":"",)"
            R"("week":3,"day":null,"set_no":2,"rpe":8.0,"done":true}})");
  // A deletion drops whatever data came with it.
  json del = {{"uid", "bw:3"}, {"kind", "bodyweight"}, {"updated", T1}, {"deleted", true}, {"data", {{"x", 1}}}};
  // The data here lacks week, date and weight and has an unknown member, yet the record passes: a
  // deletion's data is not held to the rules of a live one.
  EXPECT_EQ(normalize_change_record(del).dump(),
            R"({"uid":"bw:3","kind":"bodyweight","updated":"2025-01-20T10:00:00.000001Z","deleted":true,"data":null})");
  // A setting's value is text in the normal form, so the number 2.5 comes out as "2.5", and the
  // key moves ahead of the value.
  json setting = body("setting", "setting:increment", {{"value", 2.5}, {"key", "increment"}});
  EXPECT_EQ(normalize_change_record(setting)["data"].dump(), R"({"key":"increment","value":"2.5"})");
  // Random identities, and a set of no session, are fine.
  EXPECT_NO_THROW(normalize_change_record(lift(HEX)));
  EXPECT_NO_THROW(normalize_change_record(lift("imp:strong:" + std::string(HEX))));
}

TEST(ChangeRecord, ReadBackAndReceivedFormsHaveOneCanonicalText) {
  json received = lift();
  json stored = lift();
  // JSON keeps 100 and 100.0, or a signed and an unsigned 5, as different number types, and the
  // first pair even prints differently. Without the normal form, a record read back from the store
  // would look changed against the same record as received.
  stored["data"]["weight"] = 100.0;
  stored["data"]["reps"] = 5u;
  ordered_json a = normalize_change_record(received), b = normalize_change_record(ordered_json(stored));
  EXPECT_EQ(canonical_record_text(a), canonical_record_text(b));
  // Negative zero equals zero but prints with its sign, so the normal form has to drop the sign
  // for the texts to match.
  json z1 = lift(), z2 = lift();
  z1["data"]["weight"] = -0.0;
  z2["data"]["weight"] = 0;
  EXPECT_EQ(canonical_record_text(normalize_change_record(z1)), canonical_record_text(normalize_change_record(z2)));
}

TEST(ChangeRecord, TheNewerStampWinsAndTiesBreakTheSameWayOnEverySide) {
  // The winner may be decided by text, so both sides are brought to the normal form before they
  // are compared.
  auto norm = [](json r) { return normalize_change_record(r); };
  json heavy = lift(), light = lift(), later = lift(), gone = lift();
  // The weights are chosen so that the two orders disagree: 120 is the greater number, but "90.0"
  // is the greater text because '9' sorts after '1'.
  heavy["data"]["weight"] = 120;
  light["data"]["weight"] = 90;
  later["updated"] = T2;
  gone["deleted"] = true;
  // The first argument is the incoming record and the second the one already held; swapping them
  // has to turn the answer round.
  EXPECT_TRUE(incoming_wins(norm(later), norm(heavy)));
  EXPECT_FALSE(incoming_wins(norm(heavy), norm(later)));
  EXPECT_FALSE(incoming_wins(norm(heavy), norm(heavy)));  // identical: nothing to do
  // Equal stamps: exactly one side wins, whichever holds which.
  for (const auto& [x, y] : {std::pair{heavy, light}, std::pair{gone, heavy}, std::pair{light, gone}}) {
    // If both directions said yes, two stores exchanging these records would swap versions; if
    // both said no, each would keep its own. One yes and one no makes them end up with the same
    // record.
    EXPECT_NE(incoming_wins(norm(x), norm(y)), incoming_wins(norm(y), norm(x))) << x.dump() << " / " << y.dump();
  }
  EXPECT_TRUE(incoming_wins(norm(gone), norm(heavy)));  // a deletion beats a live record
  EXPECT_FALSE(incoming_wins(norm(light), norm(gone)));
  // Between two live versions the greater canonical text: "weight":90.0 > "weight":120.0.
  EXPECT_TRUE(incoming_wins(norm(light), norm(heavy)));
}

}  // namespace
}  // namespace vantorq::testing
