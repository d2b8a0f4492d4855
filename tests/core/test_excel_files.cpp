// The files an export leaves: what a killed export left is cleared by the
// next one, and a full disk gives one clear message.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/temp_dir.h"
#include "vantorq/excel/book.h"

using namespace vantorq;
using vantorq::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace

TEST(ExportFiles, WhatAKilledExportLeftIsClearedByTheNext) {
  TempDir dir;
  const std::set<std::string> stale = {"Vantorq.xlsx.part", "Vantorq.xlsx.tmp", "Vantorq.xlsx.tmp.Ab12Cd"};
  const std::set<std::string> kept = {"Other.xlsx.part", "Other.xlsx.tmp.Ab12Cd", "Vantorq.xlsx.partial",
                                      "Vantorq.xlsx.tmpl", "notes.txt"};
  for (const auto& set : {stale, kept})
    for (const auto& name : set) std::ofstream(dir / name) << std::string(4096, 'x');
  fs::create_directory(dir / "Vantorq.xlsx.tmp.folder");  // not a file of ours

  excel::build_workbook(dir / "Vantorq.xlsx");
  std::set<std::string> expected = kept;
  expected.insert("Vantorq.xlsx");
  expected.insert("Vantorq.xlsx.tmp.folder");
  EXPECT_EQ(names(dir.path()), expected);
}

// A file size limit stands in for a full disk: every write past it fails.
TEST(ExportFiles, FullDiskGivesOnlyOurMessageAndLeavesNothing) {
  TempDir dir;
  const fs::path db = dir / "data.db", out = dir / "out" / "Vantorq.xlsx";
  auto r = vantorq::testing::run_command("'" + vantorq::testing::cli_path() + "' --db '" + db.string() +
                                         "' stats >/dev/null");
  ASSERT_EQ(r.code, 0);
  fs::create_directory(dir / "out");
  r = vantorq::testing::run_command("trap '' XFSZ; ulimit -f 64; TMPDIR='" + dir.path().string() + "' '" +
                                    vantorq::testing::cli_path() + "' --db '" + db.string() + "' export '" +
                                    out.string() + "' 2>&1");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, out.string() + ": File too large\n");
  EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos);
  EXPECT_TRUE(names(dir / "out").empty());
}
