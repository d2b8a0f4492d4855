// Where programs find their images: beside the executable in a build tree or a
// portable layout, in share/vantorq/assets of an installed prefix, else nowhere
// (and never the current folder or the source tree).
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "vantorq/assets.h"

namespace fs = std::filesystem;
using vantorq::find_assets;
using vantorq::testing::TempDir;

TEST(Assets, BesideTheExecutableWinsOverTheInstalledFolder) {
  TempDir prefix;
  fs::create_directories(prefix / "bin");
  EXPECT_TRUE(find_assets(prefix / "bin").empty());
  EXPECT_TRUE(find_assets({}).empty());

  fs::create_directories(prefix / "share/vantorq/assets");
  EXPECT_EQ(find_assets(prefix / "bin"), prefix / "share/vantorq/assets");

  fs::create_directories(prefix / "bin/assets");
  EXPECT_EQ(find_assets(prefix / "bin"), prefix / "bin/assets");
}

TEST(Assets, TheRunningTestFindsTheCopyBesideIt) {
  // The build copies the images beside every executable that uses them.
  const fs::path file = vantorq::asset_file("logo.png");
  EXPECT_EQ(file, vantorq::executable_dir() / "assets" / "logo.png");
  EXPECT_TRUE(fs::is_regular_file(file));
}
