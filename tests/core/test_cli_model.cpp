// vantorq-cli plan, in both editions, run as a separate process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

using vantorq::testing::cli_path;
using vantorq::testing::run_command;

namespace {
// Runs the command-line program through a shell and checks the plan it prints as JSON. Each run
// names its edition in the command: one test unsets the variable, so the caller's environment
// can't leak in, and the other sets it. Output that isn't JSON makes the parse throw and fails the
// test.
nlohmann::json plan_of(const std::string& env) {
  auto r = run_command(env + " '" + cli_path() + "' plan");
  EXPECT_EQ(r.code, 0);
  return nlohmann::json::parse(r.out);
}
}  // namespace

TEST(CliPlan, StandardPlanAsJson) {
  auto plan = plan_of("env -u VANTORQ_EDITION");
  ASSERT_EQ(plan.size(), 159u);
  // Three sessions a week for weeks 0 to 52 make 159, so week w, day d sits at 3*w + d: 3*1 + 1 =
  // 4.
  const auto& s = plan[4];  // week 1, day index 1
  EXPECT_EQ(s["week"], 1);
  EXPECT_EQ(s["cycle"], 1);
  EXPECT_EQ(s["phase"], "Accumulation");
  EXPECT_EQ(s["day_index"], 1);
  EXPECT_EQ(s["day"], "Day 2 - Light");
  ASSERT_EQ(s["exercises"].size(), 8u);
  const auto& ohp = s["exercises"][3];
  EXPECT_EQ(ohp, nlohmann::json::parse(
                     R"({"exercise":"Overhead Press","sets":3,"reps":"6","percent":70,"note":"","kind":"main"})"));
  EXPECT_TRUE(s["exercises"][0]["percent"].is_null());
  // Member order as documented.
  auto raw = run_command("env -u VANTORQ_EDITION '" + cli_path() + "' plan").out;
  // Parsing sorts the members by name, so their order can only be seen in the raw text.
  EXPECT_LT(raw.find("\"exercise\""), raw.find("\"sets\""));
  EXPECT_LT(raw.find("\"week\""), raw.find("\"cycle\""));
  EXPECT_EQ(plan[158]["phase"], "Deload");
}

TEST(CliPlan, SupertotalEditionFromTheEnvironment) {
  auto plan = plan_of("VANTORQ_EDITION=supertotal");
  ASSERT_EQ(plan.size(), 159u);
  EXPECT_EQ(plan[3]["exercises"][1]["exercise"], "Snatch");        // week 1, day index 0
  EXPECT_EQ(plan[4]["exercises"][2]["exercise"], "Clean & Jerk");  // week 1, day index 1
}

TEST(CliPlan, UnknownCommandAndExtraArguments) {
  auto r = run_command("'" + cli_path() + "' no-such-command 2>/dev/null");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(run_command("'" + cli_path() + "' plan extra 2>/dev/null").code, 2);
}
