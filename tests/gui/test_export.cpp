/*
 * Runs the export through a harness that plays the user's part, then checks the recorded dialogs,
 * the store and the disk. Tests fill in fields or sets, give the save dialog an answer where one
 * is needed, and then call run(); a dialog left unanswered counts as a cancel. Written workbooks
 * are opened as ZIP archives, so the checks read the XML inside instead of relying on the success
 * message.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <QApplication>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "fixtures/export_harness.h"
#include "support/log_entries.h"

using namespace vantorq;
using namespace vantorq::testing;
namespace fs = std::filesystem;

namespace {

// Collects .tmp files as well, so a half-written temporary left behind would fail the cancel test
// too.
std::vector<fs::path> workbooks_under(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".xlsx" || e.path().extension() == ".tmp") out.push_back(e.path());
  return out;
}

// One member of a ZIP archive as text; empty when missing.
std::string zip_member(const fs::path& file, const char* name) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) return {};
  std::string text;
  zip_stat_t st;
  if (zip_stat(z, name, 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
      // st.size is the uncompressed length; the string must have that size before zip_fread writes
      // into it.
      text.resize(st.size);
      zip_fread(f, text.data(), st.size);
      zip_fclose(f);
    }
  }
  zip_close(z);
  return text;
}

}  // namespace

TEST(Export, CancellingWritesNothingButTheSettingsAreSaved) {
  ExportHarness h;
  h.values.name.set("Ivan Drago");
  h.run();
  // The order matters: settings are saved before the dialog opens, so cancelling there cannot lose
  // the typed name.
  EXPECT_EQ(h.events, (std::vector<std::string>{"save_settings", "dialog"}));
  EXPECT_EQ(h.store->get("name"), "Ivan Drago");
  EXPECT_TRUE(h.dialogs.shown.empty());
  EXPECT_TRUE(workbooks_under(h.tmp.path()).empty());
}

TEST(Export, WritesTheWorkbookIntoAFolderThatDoesNotExistYet) {
  ExportHarness h;
  h.values.name.set("Ivan Drago");
  h.values.start.set("2025-01-06");
  h.store->add_lift(logged_set("Squat", ymd(2024, 12, 30), 300, 3, {.kind = "baseline"}));
  h.store->add_lift(logged_set("Sled Push", ymd(2025, 1, 8), 270, 1));
  fs::path target = h.tmp / "exports" / "2025" / "Year one.xlsx";
  h.dialogs.save_answer = QString::fromStdString(target.string());
  h.run();

  ASSERT_EQ(h.dialogs.shown.size(), 1u);
  EXPECT_EQ(h.dialogs.shown[0].kind, "info");
  EXPECT_EQ(h.dialogs.shown[0].title, "Saved");
  EXPECT_EQ(h.dialogs.shown[0].text.toStdString(),
            "Spreadsheet saved to:\n" + target.string() +
                "\n\nYour sets are in the Log sheet and starting maxes on Start Here.");
  EXPECT_FALSE(h.dialogs.shown[0].busy_cursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // A real workbook, carrying the typed intake and the logged sets.
  ASSERT_TRUE(fs::is_regular_file(target));
  std::string strings = zip_member(target, "xl/sharedStrings.xml");
  EXPECT_NE(strings.find("Ivan Drago"), std::string::npos);
  EXPECT_NE(strings.find("Sled Push"), std::string::npos);
  // Sheet names are kept in workbook.xml, not among the shared strings, hence the second member.
  EXPECT_NE(zip_member(target, "xl/workbook.xml").find("Start Here"), std::string::npos);
}

TEST(Export, FailuresToWriteShowTheSystemsMessage) {
  struct Case {
    const char* what;
    int errnum;
  } cases[] = {{"inside a plain file", ENOTDIR}, {"over a folder", EISDIR}};
  for (const auto& c : cases) {
    ExportHarness h;
    fs::path target;
    if (c.errnum == ENOTDIR) {
      // The unnamed stream is closed at the end of this statement, so notes.txt is on disk before
      // the export tries to use it as a folder.
      std::ofstream(h.tmp / "notes.txt") << "not a folder";
      target = h.tmp / "notes.txt" / "Vantorq.xlsx";
    } else {
      target = h.tmp / "Vantorq.xlsx";
      fs::create_directory(target);
    }
    h.dialogs.save_answer = QString::fromStdString(target.string());
    h.run();
    ASSERT_EQ(h.dialogs.shown.size(), 1u) << c.what;
    EXPECT_EQ(h.dialogs.shown[0].kind, "error");
    EXPECT_EQ(h.dialogs.shown[0].title, "Export failed");
    // Built from the errno value, so the expected wording follows the platform instead of being
    // fixed here.
    std::string message = std::generic_category().message(c.errnum);
    EXPECT_NE(h.dialogs.shown[0].text.toStdString().find(message), std::string::npos)
        << c.what << ": " << h.dialogs.shown[0].text.toStdString();
    EXPECT_FALSE(h.dialogs.shown[0].busy_cursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}
