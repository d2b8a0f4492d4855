// The sheet data the builder writes itself must be what the writer would have
// written for the same cells: each case writes its cells through the writer
// into a real file and the same cells into SheetCells, and compares.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/test_excel_xlsx.h"
#include "support/temp_dir.h"
#include "vantorq/excel/cell_arena.h"
#include "vantorq/excel/finish.h"
#include "vantorq/excel/sheet_cells.h"
#include "vantorq/excel/workbook_error.h"

using namespace vantorq::excel;
using vantorq::testing::TempDir;
using vantorq::testing::Xlsx;

namespace {

// Writes cells both ways: through the writer's calls on `ws` and into `cells`.
struct Both {
  lxw_workbook* wb;
  lxw_worksheet* ws;
  SheetCells cells;

  void number(int r, int c, double v, lxw_format* f = nullptr) {
    ASSERT_EQ(worksheet_write_number(ws, r, c, v, f), LXW_NO_ERROR);
    cells.number(r, c, v, f);
  }
  void text(int r, int c, const char* s, lxw_format* f = nullptr) {
    ASSERT_EQ(worksheet_write_string(ws, r, c, s, f), LXW_NO_ERROR);
    // The index the writer gave the text in its shared strings.
    const lxw_cell* cell = lxw_worksheet_find_cell_in_row(lxw_worksheet_find_row(ws, r), c);
    cells.string(r, c, static_cast<std::uint32_t>(cell->u.string_id), f);
  }
  void formula(int r, int c, const char* s, lxw_format* f = nullptr) {
    ASSERT_EQ(worksheet_write_formula(ws, r, c, s, f), LXW_NO_ERROR);
    cells.formula(r, c, s, f);
  }
  void blank(int r, int c, lxw_format* f) {
    worksheet_write_blank(ws, r, c, f);
    cells.blank(r, c, f);
  }
  void height(int r, double h) {
    worksheet_set_row(ws, r, h, nullptr);
    cells.row_height(r, h);
  }
};

// A sheet's used range and its <sheetData> element.
std::string range_and_data(const std::string& xml) {
  const std::size_t r = xml.find("<dimension ref=\"") + 16;
  const std::size_t d = xml.find("<sheetData");
  const std::size_t e = xml.compare(d, 12, "<sheetData/>") == 0 ? d + 12 : xml.find("</sheetData>") + 12;
  return xml.substr(r, xml.find('"', r) - r) + " " + xml.substr(d, e - d);
}

// The writer's, with the cached formula results dropped as the finishing pass drops them.
std::string writers(const std::filesystem::path& file) {
  Xlsx x(file);
  return range_and_data(drop_cached_results(x.parts.at("xl/worksheets/sheet1.xml")));
}

// The builder's, put into an empty sheet's text.
std::string ours(const SheetCells& cells) {
  std::string xml = "<worksheet><dimension ref=\"A1\"/><sheetViews/><sheetData/><pageMargins/></worksheet>";
  std::string spare;
  cells.write_into(xml, spare);
  return range_and_data(xml);
}

void expect_same(const std::function<void(Both&)>& write) {
  TempDir dir;
  const auto file = dir.path() / "cells.xlsx";
  lxw_workbook* wb = workbook_new(file.c_str());
  Both both{wb, workbook_add_worksheet(wb, nullptr), {}};
  write(both);
  both.cells.prepare();  // style indices asked for first, as the export does
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  EXPECT_EQ(ours(both.cells), writers(file));
}

}  // namespace

TEST(ExcelCells, SheetDataAsTheWriterWritesIt) {
  expect_same([](Both&) {});                        // empty sheet: A1 and an empty element
  expect_same([](Both& b) { b.number(4, 2, 7); });  // one cell: its own reference
  expect_same([](Both& b) {
    // Row by row, each row's columns out of order: a filled band, then its texts over it.
    lxw_format* fill = workbook_add_format(b.wb);
    format_set_bg_color(fill, 0xE6E2DA);
    for (int r = 5; r < 40; r += 3) {
      for (int c = 0; c < 15; ++c) b.blank(r, c, fill);
      b.text(r, 7, "Bodyweight:", fill);
      b.text(r, 0, "WEEK", fill);
      b.number(r + 1, 4, r);
      b.number(r + 1, 2, r);
    }
  });
  expect_same([](Both& b) {
    lxw_format* bold = workbook_add_format(b.wb);
    format_set_bold(bold);
    lxw_format* fill = workbook_add_format(b.wb);
    format_set_bg_color(fill, 0xEDE3F0);
    // Out of order, over two blocks of 16 rows with their own spans.
    b.text(19, 7, "later row", bold);
    b.text(1, 0, "      Set 1");
    b.text(1, 2, "trailing ");
    b.number(2, 1, 17.8, fill);
    b.number(2, 2, 116.66666666666667);
    b.number(2, 3, -0.5);
    b.number(2, 4, 1e20);
    b.number(2, 5, 1234567.125);
    b.number(2, 6, 45663);
    b.number(2, 7, -0.0);
    // Numbers at the edges of the whole-number form, and the longest ones.
    int col = 0;
    for (double v : {1e15, -1e15, 999999999999999.9, 0.1, 1e-7, -1.2345678901234567e-300, 1.7976931348623157e308})
      b.number(4, col++, v);
    b.formula(3, 0, "=IF(AND(L9<>\"\",N(I9)>0),I9&\"x\",\"\")", bold);
    b.formula(3, 1, "Maxes!E2");
    b.formula(3, 2, "=IF(A1<>B1,\"<&>&&<<>>\",\"\")");
    // A place written twice keeps the second; a blank needs a format.
    b.text(5, 5, "replaced", bold);
    b.number(5, 5, 3, fill);
    b.blank(5, 6, nullptr);
    b.blank(5, 7, fill);
    for (int c = 0; c < 15; ++c) b.blank(16, c, fill);
    // Row heights, on a row with cells, on rows without, and the default one.
    b.height(0, 32);
    b.text(0, 0, "header");
    b.height(40, 20.5);
    b.height(41, 15);
  });
  expect_same([](Both& b) {
    // Escaped characters at every place of a formula's text, alone and in runs.
    for (int k = 0; k < 17; ++k) {
      const std::string lead(static_cast<std::size_t>(k), 'a'), angles(static_cast<std::size_t>(k), '>');
      b.formula(k, 0, ("=\"" + lead + "<b&c>" + std::string(20, 'd') + "\"").c_str());
      b.formula(k, 1, ("=\"" + angles + std::string(9, '&') + "x\"").c_str());
    }
  });
  expect_same([](Both& b) {
    // The last row and column, with the longest references, and a row height there.
    lxw_format* fill = workbook_add_format(b.wb);
    format_set_bg_color(fill, 0xEDE3F0);
    b.number(LXW_ROW_MAX - 1, LXW_COL_MAX - 1, -1.2345678901234567e-300, fill);
    b.formula(LXW_ROW_MAX - 1, 0, "=\"&&&\"", fill);
    b.text(LXW_ROW_MAX - 2, LXW_COL_MAX - 1, "x", fill);
    b.height(LXW_ROW_MAX - 1, 123.456789);
  });
}

// Cells kept in an arena too small for them go on in the heap, and give the
// same sheet data as cells kept in the heap alone.
TEST(ExcelCells, CellsOutgrowingTheirArenaKeepTheirData) {
  auto fill = [](SheetCells& cells) {
    for (int r = 0; r < 3000; ++r) {
      cells.number(r, 0, r * 1.5, nullptr);
      cells.formula(r, 1, "=IF(A" + std::to_string(r + 1) + "<>\"\",A" + std::to_string(r + 1) + "*2,\"\")", nullptr);
    }
    cells.prepare();
    std::string xml = "<worksheet><dimension ref=\"A1\"/><sheetData/></worksheet>";
    std::string spare;
    cells.write_into(xml, spare);
    return xml;
  };
  SheetCells heap;
  for (const std::size_t room : {std::size_t{0}, std::size_t{4096}, std::size_t{1} << 20}) {
    SheetCells kept(std::make_shared<CellArena>(room));
    EXPECT_EQ(fill(kept), fill(heap)) << room;
    heap = SheetCells();
  }
}

TEST(ExcelCells, SheetDataTakesThePlaceOfTheWriters) {
  SheetCells cells;
  cells.number(1, 1, 5, nullptr);
  cells.prepare();
  std::string spare;
  std::string xml =
      "<worksheet><dimension ref=\"A1\"/><views/><sheetData><row r=\"9\"/></sheetData><cols/></worksheet>";
  cells.write_into(xml, spare);
  EXPECT_EQ(xml,
            "<worksheet><dimension ref=\"B2\"/><views/><sheetData><row r=\"2\" spans=\"2:2\"><c r=\"B2\"><v>5</v>"
            "</c></row></sheetData><cols/></worksheet>");
  // Text without the elements is left as it is.
  std::string other = "<worksheet><sheetData/></worksheet>";
  cells.write_into(other, spare);
  EXPECT_EQ(other, "<worksheet><sheetData/></worksheet>");
}

TEST(ExcelCells, ValidationsGetAllTheirCells) {
  const std::string writers =
      "<x/><dataValidations count=\"2\"><dataValidation type=\"list\" allowBlank=\"1\" sqref=\"K9:K12\"><formula1>"
      "\"a\"</formula1></dataValidation><dataValidation type=\"list\" sqref=\"L3\"><formula1>Lists!$B$1:$B$6"
      "</formula1></dataValidation></dataValidations><y/>";
  SheetCells cells;
  cells.validation({{8, 10, 11, 10}, {13, 10, 13, 10}, {15, 10, 17, 11}});
  cells.validation({{2, 11, 2, 11}});
  std::string xml = writers;
  cells.write_validations(xml);
  EXPECT_EQ(xml,
            "<x/><dataValidations count=\"2\"><dataValidation type=\"list\" allowBlank=\"1\" sqref=\"K9:K12 K14 "
            "K16:L18\"><formula1>\"a\"</formula1></dataValidation><dataValidation type=\"list\" sqref=\"L3\">"
            "<formula1>Lists!$B$1:$B$6</formula1></dataValidation></dataValidations><y/>");

  // Validations other than the ones given: an error, never a file with cells lost.
  SheetCells fewer, more;
  fewer.validation({{8, 10, 8, 10}});
  for (int i = 0; i < 3; ++i) more.validation({{i, 0, i, 0}});
  for (SheetCells* c : {&fewer, &more}) {
    std::string text = writers;
    EXPECT_THROW(c->write_validations(text), WorkbookError);
  }
}
