// The update check of a build run with an edition key that has no repository
// of its own (VANTORQ_EDITION=Supertotal, wrong case): the standard one is asked.

#include <gtest/gtest.h>

#include "peer/fixture.h"
#include "vantorq/edition.h"
#include "vantorq/net/updates.h"

using namespace vantorq;
using namespace vantorq::testing;

TEST_F(ClockedTest, UnknownEditionAsksTheStandardRepository) {
  ASSERT_EQ(edition(), "Supertotal");
  Store store(dir / "data.db");
  std::vector<std::string> asked;
  auto u = updates::check_for_update(store, "linux", true, [&](const std::string& repo) {
    asked.push_back(repo);
    return nlohmann::json{{"tag_name", "v9.0"}, {"html_url", "https://x.example/r"}};
  });
  ASSERT_EQ(asked, std::vector<std::string>{"quillfen/vantorq"});
  ASSERT_TRUE(u);
  EXPECT_EQ(u->version, "9.0");
}
