// Where programs find their images: beside the executable in a build tree or a
// portable layout, in share/vantorq/assets of an installed prefix, else nowhere
// (and never the current folder or the source tree); and their modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/expect_throws.h"
#include "support/temp_dir.h"
#include "vantorq/assets.h"
#include "vantorq/edition.h"
#include "vantorq/excel/workbook_module.h"
#include "vantorq/module_loader.h"
#include "vantorq/net/http_module.h"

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

#if VANTORQ_LOAD_MODULES
TEST(Modules, BothModulesLoadWithTheirEntriesOfThisVersion) {
  // In a build tree they are found through the executable's build run path.
  using namespace vantorq;
  const auto& net = module_calls<http::detail::CurlCalls>(http::detail::NET_MODULE, "vantorq_net_calls",
                                                          http::detail::CURL_CALLS_VERSION);
  EXPECT_NE(net.perform, nullptr);
  const auto& book = module_calls<excel::detail::WorkbookCalls>(
      excel::detail::WORKBOOK_MODULE, "vantorq_workbook_calls", excel::detail::WORKBOOK_CALLS_VERSION);
  EXPECT_EQ(book.edition(), edition());
  // Asked for the same module again, the loader hands out the same table.
  EXPECT_EQ(&net, &module_calls<http::detail::CurlCalls>(http::detail::NET_MODULE, "vantorq_net_calls",
                                                         http::detail::CURL_CALLS_VERSION));
}

TEST(Modules, AMissingModuleOrEntryIsAnErrorNamingIt) {
  using vantorq::module_entry;
  using vantorq::ModuleError;
  using vantorq::testing::expect_throws;
  using vantorq::testing::TextIs;
  expect_throws<ModuleError>([] { module_entry("vantorq-none.so", "vantorq_none_calls"); }, std::nullopt,
                             "vantorq-none.so", TextIs::part);
  expect_throws<ModuleError>([] { module_entry(vantorq::http::detail::NET_MODULE, "vantorq_none_calls"); },
                             std::nullopt, "vantorq_none_calls", TextIs::part);
}
#endif
