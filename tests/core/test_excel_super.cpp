// Workbook export in the supertotal edition (VANTORQ_EDITION=supertotal):
// the layout that depends on the six main lifts and the larger catalogue, and
// a recalculation by LibreOffice.
#include <gtest/gtest.h>

#include <set>

#include "core/test_excel_lo.h"
#include "vantorq/edition.h"
#include "vantorq/excel/book.h"

using namespace vantorq;
using namespace vantorq::excel;
using namespace vantorq::testing;
using namespace std::chrono;

namespace {
// Counts the cells of column C whose text starts with six spaces and "Set ". The digit test on the
// second character keeps out columns such as CA: "C12" is counted, "CA12" is not.
int set_row_count(const XSheet& s) {
  int n = 0;
  for (const auto& [ref, c] : s.cells)
    if (ref[0] == 'C' && std::isdigit(static_cast<unsigned char>(ref[1])) && c.value.rfind("      Set ", 0) == 0) ++n;
  return n;
}
}  // namespace

// The first half checks the bookkeeping of a Book after build(); the rest reads back a second
// workbook, made by build_workbook, as the one on disk is what shows the finished formulas and
// charts.
TEST(ExcelSupertotal, BookkeepingAndLayout) {
  ASSERT_TRUE(is_supertotal());
  TempDir dir;
  Book book(std::nullopt, (dir / "st.xlsx").string());
  book.build();
  EXPECT_EQ(book.ex_list, "Lists!$A$1:$A$76");
  EXPECT_EQ(book.sets_rows(), 3299);
  // These offsets must agree with the set rows per month in `want`: 25 for month 0, then 277 + 257
  // + 223 = 757 for three months, giving 782, 1539, 2296 and 3053. The last 246 rows bring the
  // total to 3299.
  EXPECT_EQ(book.cycle_first_set, (std::map<int, int>{{0, 0}, {1, 25}, {2, 782}, {3, 1539}, {4, 2296}, {5, 3053}}));
  EXPECT_EQ(book.jump_targets.at({"Box Jump", "Beginner"}), "'Start Here'!$G$16");
  EXPECT_EQ(book.row_of.at("Clean & Jerk"), 7);
  // The same row number turns up in the formulas checked below, as PRs!D69 and Maxes!E69, so a
  // change in the catalogue's order moves them together.
  EXPECT_EQ(book.row_of.at("Box Jump"), 69);
  book.save();

  Xlsx x(build_workbook(dir / "finished.xlsx"));
  const std::map<int, int> want{{0, 25},  {1, 277}, {2, 257}, {3, 223},  {4, 277},  {5, 257},  {6, 223},
                                {7, 277}, {8, 257}, {9, 223}, {10, 277}, {11, 257}, {12, 223}, {13, 246}};
  for (const auto& [m, n] : want) EXPECT_EQ(set_row_count(x.sheet(month_sheet(m))), n) << month_sheet(m);

  const XSheet& s = x.sheet("Start Here");
  EXPECT_EQ(s.at("A1").value, "VANTORQ SUPERTOTAL");
  EXPECT_EQ(s.at("F11").value, "Clean & Jerk");
  EXPECT_EQ(s.at("G12").formula, "G6+G7+G8+G9+G10+G11");
  EXPECT_EQ(s.at("F14").value, "PLYOMETRIC STANDARDS (from your height)");
  EXPECT_EQ(s.at("G16").formula, "IF('Start Here'!$B$6=\"kg\",19.0,7.5)");
  EXPECT_EQ(s.at("G20").formula, "PRs!D69");
  EXPECT_NE(s.at("H21").formula.find("IF(PRs!D70>=H19,\"Elite\""), std::string::npos);
  EXPECT_EQ(s.at("F24").value, "PLYOMETRICS GUIDE - how to do and measure each move");
  EXPECT_EQ(s.at("F35").value, "PRILEPIN'S CHART");
  EXPECT_EQ(s.at("F43").value, "GO TO MONTH");
  EXPECT_EQ(s.at("H47").value, "Month 13 (wk 49-52)");
  EXPECT_EQ(s.at("F49").value, "How to use this workbook");
  const std::vector<std::string> names{"Squat",
                                       "Bench Press",
                                       "Deadlift",
                                       "Overhead Press",
                                       "Snatch",
                                       "Clean & Jerk",
                                       "Box Squat",
                                       "Close-Grip Bench Press",
                                       "Romanian Deadlift",
                                       "Box Jump",
                                       "Broad Jump",
                                       "Vertical Jump"};
  // The twelve names fill A19 to A30; the empty A31 checked after the loop shows that the list
  // ends there.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(s.at("A" + std::to_string(19 + i)).value, names[i]);
  EXPECT_TRUE(s.at("A31").value.empty());

  // A max above zero wins over the starting target. N() turns text into 0, so a max cell without a
  // number also falls back to the target.
  EXPECT_EQ(x.sheet("Month 01").at("H8").formula, "IF(N(Maxes!E69)>0,Maxes!E69,'Start Here'!$G$16)");
  EXPECT_EQ(x.sheet("Baseline").at("H8").formula, "'Start Here'!$G$16");
  // Ranges start at row 2, so their last row is the number of set rows plus one: 3299 gives 3300
  // for PRs, 25 gives 26 for cycle 1, and 3053 gives 3054 for cycle 5.
  EXPECT_NE(x.sheet("PRs").at("C2").formula.find("Sets!$E$2:$E$3300,"), std::string::npos);
  EXPECT_NE(x.sheet("Maxes").at("E2").formula.find("Sets!$E$2:$E$26,"), std::string::npos);
  EXPECT_NE(x.sheet("Maxes").at("I2").formula.find("Sets!$E$2:$E$3054,"), std::string::npos);
  const XSheet& p = x.sheet("Progress");
  EXPECT_EQ(p.at("H3").value, "Clean & Jerk");
  EXPECT_EQ(p.at("I3").value, "Bodyweight");
  EXPECT_EQ(p.at("J3").value, "Body fat %");
  // The bodyweight series has to come after the boundary between two line charts, which puts it in
  // the second one, and axis 200 must be present. Without that boundary find gives npos, no
  // position is greater, and the check fails.
  bool moved = false;
  for (const auto& [name, xml] : x.parts)
    if (name.rfind("xl/charts/", 0) == 0 && xml.find("<c:f>Progress!$I$3</c:f>") != std::string::npos)
      moved = xml.find("<c:f>Progress!$I$3</c:f>") > xml.find("</c:lineChart><c:lineChart>") &&
              xml.find("<c:axId val=\"200\"/>") != std::string::npos;
  EXPECT_TRUE(moved);
}

TEST(ExcelSupertotal, RecalculatedByLibreOffice) {
  TempDir dir;
  WorkbookData d;
  d.units = std::optional<std::string>("kg");
  d.increment = std::optional<double>(2.5);
  d.start = std::optional<Date>(Date{year{2027} / January / 4});
  // A single counts as its own weight, while more reps are turned into an estimated max: 100 x 2
  // gives 100 x (1 + 2/30) = 106.7 after rounding. With no other main lift entered, the total is
  // 150 + 80 + 106.7 = 336.7.
  d.baseline = {{"Snatch", 80, 1}, {"Clean & Jerk", 100, 2}, {"Squat", 150, 1}};
  d.log = {{Date{year{2027} / January / 1}, "Box Jump", 30, 1, ""}};
  // The recalculated copy keeps the file name but goes into a subfolder of the same temporary
  // folder, so it does not replace its source.
  const auto x = Xlsx(recalculate(build_workbook(dir / "st.xlsx", d), dir.path()));

  const XSheet& s = x.sheet("Start Here");
  EXPECT_NEAR(num(s, "G6"), 150, 1e-9);
  EXPECT_NEAR(num(s, "G10"), 80, 1e-9);
  EXPECT_NEAR(num(s, "G11"), 106.7, 1e-9);
  EXPECT_NEAR(num(s, "G12"), 336.7, 1e-9);
  EXPECT_NEAR(num(s, "G16"), 19, 1e-9);  // kg: centimetres
  EXPECT_NEAR(num(s, "I19"), 76, 1e-9);
  EXPECT_EQ(text(s, "G17"), "enter height");
  EXPECT_EQ(text(s, "G21"), "Enter height");  // tested, but no height for the ratio standards
  EXPECT_EQ(text(s, "I21"), "Not tested");

  const XSheet& m = x.sheet("Maxes");
  EXPECT_NEAR(num(m, "E6"), 80, 1e-9);
  EXPECT_NEAR(num(m, "E34"), 65.6, 1e-9);  // Power Snatch: 80 x 0.82
  EXPECT_NEAR(num(m, "E69"), 30, 1e-9);    // Box Jump logged before the start

  const XSheet& m01 = x.sheet("Month 01");
  EXPECT_EQ(m01.at("C13").value, "Snatch");
  EXPECT_NEAR(num(m01, "G13"), 80, 1e-9);
  EXPECT_NEAR(num(m01, "H13"), 55, 1e-9);  // 80 x 70 % = 56 -> 55 at 2.5
  EXPECT_NEAR(num(m01, "H8"), 30, 1e-9);

  int errors = 0;
  for (const XSheet& sh : x.sheets)
    for (const auto& [ref, c] : sh.cells)
      if (c.type == "e") {
        ++errors;
        // Sheet name and error value are joined so that one comparison rejects both an error on
        // another sheet and another kind of error, and the message names the cell.
        EXPECT_EQ(sh.name + "=" + c.value, "Progress=#N/A") << ref;
      }
  EXPECT_EQ(errors, 25);  // Bench, Deadlift, Overhead Press, bodyweight and body fat at five checkpoints
}
