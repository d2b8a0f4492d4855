// The files an export leaves: what a killed export left is cleared by the
// next one, a full disk gives one clear message, and the writer's archive
// kept in memory is the one it writes otherwise.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/test_excel_xlsx.h"
#include "support/log_entries.h"
#include "support/temp_dir.h"
#include "vantorq/common/change_record.h"
#include "vantorq/excel/book.h"
#include "vantorq/excel/part_capture.h"
#include "vantorq/excel/part_finisher.h"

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

// The program's export (the builder in its module) keeps the writer's parts in
// memory: the writer's own file beside the target is never written, so a
// folder standing in its place does not stop the export.
TEST(ExportFiles, TheProgramsExportNeverWritesTheWritersOwnFile) {
  TempDir dir;
  const fs::path db = dir / "data.db", out = dir / "Vantorq.xlsx";
  fs::create_directory(dir / "Vantorq.xlsx.part");
  const auto r = vantorq::testing::run_command("'" + vantorq::testing::cli_path() + "' --db '" + db.string() +
                                               "' export '" + out.string() + "' 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_FALSE(excel::read_archive(out).empty());
  EXPECT_TRUE(fs::is_directory(dir / "Vantorq.xlsx.part"));
}

TEST(ExportFiles, CapturedPartsAreTheWritersFileAndReadBackFromTheArchive) {
  TempDir dir;
  std::vector<excel::Part> caught;
  {
    excel::PartCapture capture;
    excel::Book book(std::nullopt, (dir / "caught.xlsx").string());
    book.build();
    book.save();
    ASSERT_TRUE(capture.complete());
    caught = std::move(capture.parts());
  }
  EXPECT_FALSE(fs::exists(dir / "caught.xlsx"));
  {
    // What the receiver of the parts throws ends the save, as the writer's error.
    excel::PartCapture capture;
    capture.send_to([](excel::Part&) { throw excel::WorkbookError("no room"); });
    excel::Book book(std::nullopt, (dir / "failed.xlsx").string());
    book.build();
    EXPECT_THROW(book.save(), std::exception);
    ASSERT_TRUE(capture.failure());
    EXPECT_THROW(std::rethrow_exception(capture.failure()), excel::WorkbookError);
  }
  {
    excel::Book book(std::nullopt, (dir / "written.xlsx").string());
    book.build();
    book.save();
  }
  const std::vector<excel::Part> written = excel::read_archive(dir / "written.xlsx");
  ASSERT_EQ(caught.size(), written.size());
  for (std::size_t i = 0; i < caught.size(); ++i) {
    EXPECT_EQ(caught[i].name, written[i].name);
    if (caught[i].name != "docProps/core.xml") {
      EXPECT_EQ(caught[i].data, written[i].data) << caught[i].name;
    }
    EXPECT_EQ(caught[i].dos_date, written[i].dos_date) << caught[i].name;
    EXPECT_EQ(caught[i].dos_time, written[i].dos_time) << caught[i].name;
    EXPECT_EQ(caught[i].external_attrs, written[i].external_attrs) << caught[i].name;
    EXPECT_FALSE(caught[i].store) << caught[i].name;
  }

  // Stored, deflated and empty entries come back as they went in.
  caught.front().store = true;
  caught.push_back({"empty.txt", "", 0x6000, 0x5a21, 0, false});
  excel::ArchiveWriter archive;
  for (const excel::Part& p : caught) archive.add(p);
  excel::write_file(dir / "again.zip", archive.finish());
  const std::vector<excel::Part> again = excel::read_archive(dir / "again.zip");
  ASSERT_EQ(again.size(), caught.size());
  for (std::size_t i = 0; i < caught.size(); ++i) {
    EXPECT_EQ(again[i].name, caught[i].name);
    EXPECT_EQ(again[i].data, caught[i].data) << caught[i].name;
    EXPECT_EQ(again[i].store, caught[i].store) << caught[i].name;
    EXPECT_EQ(again[i].dos_date, caught[i].dos_date) << caught[i].name;
    EXPECT_EQ(again[i].dos_time, caught[i].dos_time) << caught[i].name;
  }
}

// A part that cannot be finished, on the finishing thread, fails the parts
// handed over after it or the write, and nothing is written.
TEST(ExportFiles, AFailedPartFailsTheWriteAndLeavesNothing) {
  TempDir dir;
  for (const int good_after : {0, 8}) {
    excel::PartFinisher finisher({});
    excel::Part bad{std::string(0x10000, 'n'), "<x/>"};  // a name longer than the archive takes
    bool failed = false;
    try {
      finisher.add(bad);
      for (int i = 0; i < good_after; ++i) {
        excel::Part good{"part" + std::to_string(i) + ".xml", std::string(5000, 'x')};
        finisher.add(good);
      }
    } catch (const excel::WorkbookError&) {
      failed = true;
    }
    if (!failed) {
      EXPECT_THROW(finisher.write(dir / "Vantorq.xlsx"), excel::WorkbookError);
    }
    EXPECT_TRUE(names(dir.path()).empty()) << good_after;
  }
}

// Whatever texts a store holds (an older version may have kept any), the
// workbook is written, every part of it is well-formed text, and no cell holds
// more than the spreadsheet's 32,767 characters.
TEST(ExportFiles, AnyStoredTextGivesAWellFormedWorkbook) {
  TempDir dir;
  std::string strong;
  for (int i = 0; i < 20000; ++i) strong += "\xF0\x9F\x92\xAA";  // two UTF-16 units each
  excel::WorkbookData d;
  d.name = std::optional<std::string>("Al\xff");
  d.sex = std::optional<std::string>(std::string("M\x01") + "ale");
  d.bodyfat_method = std::optional<std::string>("DEXA \xEF\xBF\xBE");
  d.baseline.push_back({std::string("Dead\x02") + "lift", 200, 1});
  d.log.push_back({vantorq::testing::ymd(2025, 1, 6), "Sq\xffuat", 100, 5, std::string(40000, 'n') + "\xEF\xBF\xBF"});
  d.log.push_back({vantorq::testing::ymd(2025, 1, 7), "Bench Press", 80, 5, strong});
  d.bodyfat[1] = {vantorq::testing::ymd(2025, 1, 27), 15, "\xC0\xAF", std::nullopt};
  const auto path = excel::build_workbook(dir / "Vantorq.xlsx", d);
  vantorq::testing::Xlsx book(path);
  for (const auto& [name, part] : book.parts) {
    if (name.ends_with(".xml") || name.ends_with(".rels")) {
      EXPECT_EQ(text_problem(part, part.size()), std::nullopt) << name;
    }
  }
  const std::string& shared = book.parts.at("xl/sharedStrings.xml");
  std::size_t longest = 0;
  for (std::size_t at = shared.find("<t"); at != std::string::npos; at = shared.find("<t", at + 1)) {
    const std::size_t gt = shared.find('>', at), end = shared.find("</t>", gt);
    std::size_t units = 0;
    for (unsigned char c : vantorq::testing::xml_decode(shared.substr(gt + 1, end - gt - 1)))
      units += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    longest = std::max(longest, units);
  }
  EXPECT_EQ(longest, 32767u);
  EXPECT_NE(shared.find("Sq\xEF\xBF\xBDuat"), std::string::npos);
}

// Sheets handed to the finishing thread as soon as the builder has filled
// them come out as the writer saves them when nothing is handed over ahead:
// the same sheet text, style and shared-string indices and every other part.
TEST(ExportFiles, SheetsFinishedAheadAreTheOnesTheWriterSaves) {
  TempDir dir;
  excel::WorkbookData d;
  d.bodyweight[3] = 201.5;
  d.bodyfat[2] = {vantorq::testing::ymd(2025, 2, 3), 17.5, "InBody", 202.0};
  for (int i = 0; i < 40; ++i)
    d.log.push_back({vantorq::testing::ymd(2025, 1, 6 + i % 20), i % 2 ? "Bench Press" : "Squat", 100.0 + i, 5,
                     i % 7 ? "" : "felt <easy> & quick"});
  const fs::path ahead = excel::build_workbook(dir / "ahead.xlsx", d);

  // The same workbook, every part finished only once the writer saves it.
  std::vector<excel::Part> saved;
  std::vector<excel::SecondAxis> axes;
  excel::BookCells cells;
  {
    excel::PartCapture capture;
    excel::Book book(d, (dir / "writer.xlsx").string());
    cells = book.take_cells();
    book.build();
    axes = book.second_axes;
    book.save();
    ASSERT_TRUE(capture.complete());
    saved = std::move(capture.parts());
  }
  excel::finish_parts(saved, dir / "late.xlsx", axes, std::move(cells));

  const std::vector<excel::Part> early = excel::read_archive(ahead);
  const std::vector<excel::Part> late = excel::read_archive(dir / "late.xlsx");
  ASSERT_EQ(early.size(), late.size());
  int sheets = 0;
  for (std::size_t i = 0; i < early.size(); ++i) {
    EXPECT_EQ(early[i].name, late[i].name);
    if (early[i].name == "docProps/core.xml") continue;
    EXPECT_EQ(early[i].data, late[i].data) << early[i].name;
    sheets += early[i].name.starts_with("xl/worksheets/sheet");
  }
  EXPECT_EQ(sheets, 22);
}

// A sheet that fails on the finishing thread while the builder is still
// filling the next ones fails what is handed over next, or the write, and
// nothing is written.
TEST(ExportFiles, ASheetFailingAheadFailsTheWriteAndLeavesNothing) {
  TempDir dir;
  for (const bool more_after : {false, true}) {
    excel::BookCells cells;
    cells.push_back(std::make_unique<excel::SheetCells>());
    cells.back()->number(0, 0, 1, nullptr);
    cells.back()->validation({{0, 0, 3, 0}});  // a validation the sheet's text lacks
    cells.back()->prepare();
    excel::PartFinisher finisher({}, std::move(cells));
    bool failed = false;
    try {
      finisher.add_early(0, "<worksheet><dimension ref=\"A1\"/><sheetData/></worksheet>");
      if (more_after) {
        finisher.add_early(1, "<worksheet/>");
        excel::Part late{"xl/worksheets/sheet1.xml", ""};
        finisher.add(late);
      }
    } catch (const excel::WorkbookError&) {
      failed = true;
    }
    if (!failed) {
      EXPECT_THROW(finisher.write(dir / "Vantorq.xlsx"), excel::WorkbookError);
    }
    EXPECT_TRUE(names(dir.path()).empty()) << more_after;
  }
}
