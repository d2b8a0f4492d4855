// The file that packaging makes for this platform is the one the update check
// offers: its name (from the build, VANTORQ_PACKAGE_FILE) ends with the
// platform's ending, and no other platform's ending.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vantorq/net/updates.h"

using namespace vantorq;

namespace {

nlohmann::json release_with(const std::vector<std::string>& names) {
  nlohmann::json assets = nlohmann::json::array();
  for (const auto& n : names) assets.push_back({{"name", n}, {"browser_download_url", "https://dl.example/" + n}});
  return {{"tag_name", "v99.0.0"},
          {"draft", false},
          {"prerelease", false},
          {"html_url", "https://example/releases/v99.0.0"},
          {"assets", assets}};
}

}  // namespace

TEST(ReleaseNames, TheCheckOffersThisPlatformsPackage) {
  const std::string ours = VANTORQ_PACKAGE_FILE;
  const std::string platform = updates::desktop_platform();
  // As a release lists them: the Debian packages first, then the archives.
  const auto release =
      release_with({"vantorq_" VANTORQ_VERSION "_amd64.deb", "vantorq-server_" VANTORQ_VERSION "_amd64.deb",
                    "vantorq-" VANTORQ_VERSION "-Android.apk", ours});
  auto update = updates::newer_release(release, platform);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->url, "https://dl.example/" + ours);

  for (const auto& [other, ending] : updates::ASSETS) {
    if (other == platform || other == "android") continue;
    auto theirs = updates::newer_release(release_with({ours}), other);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->url, "https://example/releases/v99.0.0") << other << " must not get " << ours;
  }
}
