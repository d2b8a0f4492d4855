// Workbook export, standard edition: structure, formulas as written, the input
// record, the finishing pass, file handling and the export command.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "core/test_excel_xlsx.h"
#include "support/expect_throws.h"
#include "support/log_entries.h"
#include "support/temp_dir.h"
#include "vantorq/clock.h"
#include "vantorq/excel/book.h"
#include "vantorq/excel/finish.h"
#include "vantorq/excel/input.h"
#include "vantorq/storage.h"

using namespace vantorq;
using namespace vantorq::excel;
using vantorq::testing::expect_throws;
using vantorq::testing::logged_set;
using vantorq::testing::TempDir;
using vantorq::testing::Xlsx;
using vantorq::testing::XSheet;
using namespace std::chrono;

namespace {

// Builds workbooks under a fixed date, reads the saved files back and compares their cells,
// formulas and raw XML. Formulas are compared as text and not calculated, so a changed row or
// range shows up as a different string. Most tests go through build_workbook with no data or with
// a filled WorkbookData; two drive Book directly, where build has to come before save. The last
// tests cover failing paths, the step from the store to a WorkbookData, and the export command in
// a process of its own.
constexpr Date TODAY{year{2026} / December / 15};  // a Tuesday; the next Monday is 2026-12-21 (serial 46377)

// Base fixture: a clock standing at TODAY and a temporary folder per test. Without the fixed clock
// the default start date, the next Monday, would move with the day the tests run.
class Excel : public ::testing::Test {
 protected:
  void SetUp() override { set_clock(&clock_); }
  // The global clock points into this fixture, so it has to be reset before clock_ is destroyed.
  void TearDown() override { set_clock(nullptr); }
  FixedClock clock_{sys_days{TODAY}, TODAY};
  TempDir dir_;
};

// The set rows of a sheet: rows whose C reads "      Set k".
std::set<int> set_rows(const XSheet& s) {
  std::set<int> rows;
  // The digit test after the C keeps out two-letter columns such as CA, so stoi gets a plain row
  // number: C14 gives 14.
  for (const auto& [ref, c] : s.cells)
    if (ref[0] == 'C' && std::isdigit(static_cast<unsigned char>(ref[1])) && c.value.rfind("      Set ", 0) == 0)
      rows.insert(std::stoi(ref.substr(1)));
  return rows;
}

// Expands a space-separated list of cells and ranges into row numbers, for one single-letter
// column. "K9:K12 K14" with K gives 9, 10, 11, 12 and 14; with L it gives nothing.
std::set<int> rows_of_sqref(const std::string& sqref, char col) {
  std::set<int> rows;
  std::istringstream in(sqref);
  std::string part;
  while (in >> part) {
    if (part[0] != col) continue;
    auto colon = part.find(':');
    // For "K9:K12" the colon is at 2, so one character after the letter is taken: 9.
    int a = std::stoi(part.substr(1, colon == std::string::npos ? std::string::npos : colon - 1));
    // Skips the colon and the second column letter, giving 12; a single cell is a range that ends
    // where it starts.
    int b = colon == std::string::npos ? a : std::stoi(part.substr(colon + 2));
    for (int r = a; r <= b; ++r) rows.insert(r);
  }
  return rows;
}

// The sqref of the validation whose formula is `formula`.
std::string validation_cells(const XSheet& s, const std::string& formula) {
  // Only the first validation with this formula is read, and none gives an empty text. Callers
  // therefore rely on equal validations having been joined into one.
  const std::string key = "<formula1>" + formula + "</formula1>";
  std::size_t at = s.xml.find(key);
  if (at == std::string::npos) return {};
  // The formula is a child of its validation, so the search goes backwards to the opening tag. The
  // trailing space keeps the enclosing dataValidations tag from matching.
  std::size_t open = s.xml.rfind("<dataValidation ", at);
  return vantorq::testing::attr(s.xml.substr(open, at - open), "sqref");
}

}  // namespace

// ------------------------------------------------------------------ helpers

TEST(ExcelHelpers, RepsTextToNumber) {
  // The first number in the text counts, so a range gives its lower end and "30-60s" gives 30.
  // "Max" stands for one repetition, and text without a number gives no value rather than 0.
  const std::vector<std::pair<std::string, std::optional<int>>> cases{
      {"Max", 1}, {"6", 6},   {"8-10", 8},         {"30-60s", 30},
      {"5RM", 5}, {"1RM", 1}, {"x", std::nullopt}, {"", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(reps_number(text), want) << text;
}

TEST(ExcelHelpers, NamesAndReferences) {
  // Sheet 0 has a name of its own; the others are padded to two digits. Formulas and links across
  // the workbook use these names.
  EXPECT_EQ(month_sheet(0), "Baseline");
  EXPECT_EQ(month_sheet(1), "Month 01");
  EXPECT_EQ(month_sheet(13), "Month 13");
  EXPECT_EQ(intake_ref("units"), "'Start Here'!$B$6");
  EXPECT_EQ(intake_ref("start"), "'Start Here'!$B$8");
  EXPECT_EQ(intake_ref("bodyfat_method"), "'Start Here'!$B$12");
  EXPECT_EQ(col_name(1), "A");
  EXPECT_EQ(col_name(27), "AA");
  // A single repetition is its own maximum; more are scaled by 1 + reps/30. 100 for 5 gives
  // 100*(1+5/30), rounded to 116.7. Blank weight or reps give an empty text instead of 0.
  EXPECT_EQ(e1rm_formula("B19", "C19"), "=IF(OR(B19=\"\",C19=\"\"),\"\",IF(C19=1,B19,ROUND(B19*(1+C19/30),1)))");
}

TEST(ExcelFinish, FontChildrenInSchemaOrder) {
  // Covers a scrambled font, an unknown child (zz, which goes last), a self-closing font, a font
  // with an attribute that has to survive, and a font inside a dxf, outside the fonts list.
  const std::string in =
      "<fonts><font><name val=\"Calibri\"/><family val=\"2\"/><b/><color rgb=\"FF000000\"/><sz val=\"11\"/></font>"
      "<font><zz/><sz val=\"9\"/><i/></font><font/><font x=\"1\"><sz val=\"1\"/><b/></font></fonts>\n"
      "<dxf><font><color rgb=\"FF888888\"/><i/></font></dxf>";
  const std::string want =
      "<fonts><font><b/><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
      "<font><i/><sz val=\"9\"/><zz/></font><font/><font x=\"1\"><sz val=\"1\"/><b/></font></fonts>\n"
      "<dxf><font><i/><color rgb=\"FF888888\"/></font></dxf>";
  EXPECT_EQ(order_fonts(in), want);
  EXPECT_EQ(order_fonts(want), want);  // a second pass changes nothing
}

TEST(ExcelFinish, CachedResultsDroppedAndValidationsJoined) {
  // Only a value that directly follows a formula is dropped. The 0 in A2 is a constant, so it is
  // data and has to stay.
  EXPECT_EQ(drop_cached_results("<c r=\"A1\"><f>B1</f><v>0</v></c><c r=\"A2\"><v>0</v></c>"),
            "<c r=\"A1\"><f>B1</f></c><c r=\"A2\"><v>0</v></c>");
  // The two K validations differ only in their cells, so they become one with both ranges in its
  // sqref. L9 has another formula and stays apart, and the count attribute drops from 3 to 2 to
  // match.
  const std::string in =
      "<x/><dataValidations count=\"3\"><dataValidation type=\"list\" sqref=\"K9:K12\"><formula1>\"a\"</formula1>"
      "</dataValidation><dataValidation type=\"list\" sqref=\"K14\"><formula1>\"a\"</formula1></dataValidation>"
      "<dataValidation type=\"list\" sqref=\"L9\"><formula1>\"b\"</formula1></dataValidation></dataValidations>";
  EXPECT_EQ(join_validations(in),
            "<x/><dataValidations count=\"2\"><dataValidation type=\"list\" sqref=\"K9:K12 K14\"><formula1>\"a\""
            "</formula1></dataValidation><dataValidation type=\"list\" sqref=\"L9\"><formula1>\"b\"</formula1>"
            "</dataValidation></dataValidations>");
}

// ------------------------------------------------------------------ bookkeeping

TEST_F(Excel, BookkeepingOfTheStandardPlan) {
  Book book(std::nullopt, (dir_ / "b.xlsx").string());
  book.build();
  // 58 exercises; each also has a row on PRs and Maxes, starting at row 2 below the header, so
  // those tables end at row 59.
  EXPECT_EQ(book.ex_list, "Lists!$A$1:$A$58");
  EXPECT_EQ(book.method_list, "Lists!$B$1:$B$6");
  // Formulas elsewhere are built from these rows: Squat's records are read from PRs!C2 and Box
  // Jump's from PRs!D51.
  EXPECT_EQ(book.row_of.at("Squat"), 2);
  EXPECT_EQ(book.row_of.at("Box Squat"), 6);
  EXPECT_EQ(book.row_of.at("Box Jump"), 51);
  EXPECT_EQ(book.sets_rows(), 3215);
  EXPECT_EQ(book.log_rows, 1000);
  // Indexes from 0 into the year's set rows. Baseline has 28, so cycle 1 starts at 28; its three
  // months hold 271 + 246 + 216 = 733, so cycle 2 starts at 761. The transition starts at 2960,
  // and its 255 rows complete the 3215.
  EXPECT_EQ(book.cycle_first_set, (std::map<int, int>{{0, 0}, {1, 28}, {2, 761}, {3, 1494}, {4, 2227}, {5, 2960}}));
  // The targets are cells of the standards table on Start Here: one column per jump, one row per
  // level.
  EXPECT_EQ(book.jump_targets.at({"Box Jump", "Beginner"}), "'Start Here'!$G$14");
  EXPECT_EQ(book.jump_targets.at({"Vertical Jump", "Elite"}), "'Start Here'!$I$17");
  EXPECT_EQ(book.bw_refs.at(0), "'Baseline'!$I$6");
  EXPECT_EQ(book.bw_refs.at(1), "'Month 01'!$I$6");
  EXPECT_EQ(book.bw_refs.at(2), "'Month 01'!$I$109");
  EXPECT_EQ(book.bw_refs.at(4), "'Month 01'!$I$313");
  // One bodyweight cell for each week from 0 to 52, on that week's header row.
  EXPECT_EQ(book.bw_refs.size(), 53u);
  EXPECT_EQ(book.sets_refs[0].sheet, "Baseline");
  // Index 28 is the first set after Baseline's 28. Its row is 9 because the day is on row 7 and
  // the exercise on row 8; day_row is kept because the date stands there.
  EXPECT_EQ(book.sets_refs[28].sheet, "Month 01");
  EXPECT_EQ(book.sets_refs[28].row, 9);
  EXPECT_EQ(book.sets_refs[28].day_row, 7);
  EXPECT_EQ(book.sets_refs[28].exercise, "Box Jump");
  book.save();
}

// ------------------------------------------------------------------ the empty workbook

class EmptyWorkbook : public Excel {
 protected:
  // Gives each test a freshly built workbook without any input. The base SetUp has to run first,
  // as the build takes its default start date from the clock.
  void SetUp() override {
    Excel::SetUp();
    // Neither folder exists yet, so this also checks that missing parent folders are created.
    path_ = build_workbook(dir_ / "new" / "deeper" / "Vantorq.xlsx");
    x_ = std::make_unique<Xlsx>(path_);
  }
  std::filesystem::path path_;
  std::unique_ptr<Xlsx> x_;
};

TEST_F(EmptyWorkbook, SheetsOrderStatesAndTabColours) {
  EXPECT_TRUE(std::filesystem::exists(path_));
  // Names of possible intermediate files next to the target; neither may remain after a successful
  // build.
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".part"));
  std::vector<std::string> want{"Start Here", "Baseline"};
  for (int m = 1; m <= 13; ++m) want.push_back(month_sheet(m));
  for (const char* n : {"Log", "PRs", "Maxes", "Body", "Progress", "Sets", "Lists"}) want.emplace_back(n);
  // Two sheets in front, 13 months and seven behind them. This is an ASSERT because the loop below
  // indexes by position.
  ASSERT_EQ(x_->sheets.size(), 22u);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(x_->sheets[i].name, want[i]);
    // Positions 20 and 21 are Sets and Lists, which only serve formulas and dropdowns.
    EXPECT_EQ(x_->sheets[i].state, i >= 20 ? "hidden" : "") << want[i];
  }
  // Start Here is the selected, active sheet.
  EXPECT_NE(x_->sheet("Start Here").xml.find("tabSelected=\"1\""), std::string::npos);
  EXPECT_EQ(x_->sheet("Month 01").xml.find("tabSelected=\"1\""), std::string::npos);
  EXPECT_EQ(x_->workbook.find("activeTab=\""), std::string::npos);  // the first sheet

  // Months 3 and 12 end a twelve-week cycle and have a colour of their own; month 13 is the
  // transition and looks like an ordinary month.
  const std::map<std::string, std::string> tabs{
      {"Start Here", "4A1942"}, {"Baseline", "E4D9EC"}, {"Month 01", "E6E2DA"}, {"Month 02", "E6E2DA"},
      {"Month 03", "F2D675"},   {"Month 12", "F2D675"}, {"Month 13", "E6E2DA"}, {"Log", "C9A227"},
      {"PRs", "C9A227"},        {"Maxes", "C9A227"},    {"Body", "8B1A1A"},     {"Progress", "8B1A1A"}};
  for (const auto& [name, rgb] : tabs)
    EXPECT_NE(x_->sheet(name).xml.find("<tabColor rgb=\"FF" + rgb + "\"/>"), std::string::npos) << name;
  for (const char* hidden : {"Sets", "Lists"}) EXPECT_EQ(x_->sheet(hidden).xml.find("<tabColor"), std::string::npos);
}

TEST_F(EmptyWorkbook, FrozenPanes) {
  // Three columns and five rows stay in view, so D6 is the first cell that scrolls and the week
  // headers, from row 6 on, scroll with the sets.
  for (int m = 0; m <= 13; ++m)
    EXPECT_NE(x_->sheet(month_sheet(m)).xml.find("xSplit=\"3\" ySplit=\"5\" topLeftCell=\"D6\""), std::string::npos);
  EXPECT_NE(x_->sheet("Log").xml.find("ySplit=\"1\" topLeftCell=\"A2\""), std::string::npos);
  EXPECT_NE(x_->sheet("PRs").xml.find("xSplit=\"2\" ySplit=\"1\" topLeftCell=\"C2\""), std::string::npos);
  EXPECT_NE(x_->sheet("Maxes").xml.find("xSplit=\"4\" ySplit=\"1\" topLeftCell=\"E2\""), std::string::npos);
  for (const char* none : {"Start Here", "Body", "Progress"})
    EXPECT_EQ(x_->sheet(none).xml.find("<pane"), std::string::npos);
}

TEST_F(EmptyWorkbook, SetRowsPerSheetAndTheirValidations) {
  // The counts repeat every three months, since the cycles have the same shape. 28 + 4*733 + 255
  // gives the total of 3215.
  const std::map<int, int> want{{0, 28},  {1, 271}, {2, 246}, {3, 216},  {4, 271},  {5, 246},  {6, 216},
                                {7, 271}, {8, 246}, {9, 216}, {10, 271}, {11, 246}, {12, 216}, {13, 255}};
  int total = 0;
  for (const auto& [m, n] : want) {
    const XSheet& s = x_->sheet(month_sheet(m));
    const std::set<int> rows = set_rows(s);
    EXPECT_EQ(static_cast<int>(rows.size()), n) << s.name;
    total += static_cast<int>(rows.size());
    // Done and RPE dropdowns cover exactly the set rows.
    EXPECT_EQ(rows_of_sqref(validation_cells(s, "\"\u2713\""), 'L'), rows) << s.name;
    // Comparing whole sets catches a missing cell as well as one too many. It also proves the
    // joining: had the ranges been left in several validations, only the first would be read here.
    EXPECT_EQ(rows_of_sqref(validation_cells(s, "\"6,6.5,7,7.5,8,8.5,9,9.5,10\""), 'K'), rows) << s.name;
    // Baseline has no body-fat line in row 3, so it has no method dropdown either.
    if (m > 0) {
      EXPECT_EQ(validation_cells(s, "Lists!$B$1:$B$6"), "H3");
    }
  }
  EXPECT_EQ(total, 3215);
  // Index i of the set rows is on row i + 2 of Sets, so the last one, 3214, is on row 3216.
  EXPECT_EQ(x_->sheet("Sets").at("B3216").value, "Triceps Pushdown");  // the last set row of the year
  EXPECT_TRUE(x_->sheet("Sets").at("B3217").value.empty());
  // Validations accept anything typed: no error alert, blanks allowed.
  const XSheet& start = x_->sheet("Start Here");
  EXPECT_EQ(start.xml.find("showErrorMessage=\"1\""), std::string::npos);
  EXPECT_NE(start.xml.find("allowBlank=\"1\""), std::string::npos);
  EXPECT_EQ(validation_cells(start, "\"lb,kg\""), "B6");
  EXPECT_EQ(validation_cells(start, "\"Male,Female\""), "B14");
  EXPECT_EQ(validation_cells(start, "Lists!$B$1:$B$6"), "B12");
  // Forty lines for starting lifts, rows 19 to 58. The limit returns in the record tests below.
  EXPECT_EQ(validation_cells(start, "Lists!$A$1:$A$58"), "A19:A58");
  EXPECT_EQ(validation_cells(x_->sheet("Log"), "Lists!$A$1:$A$58"), "B2:B1001");
}

TEST_F(EmptyWorkbook, StartHereDefaults) {
  const XSheet& s = x_->sheet("Start Here");
  EXPECT_EQ(s.at("A1").value, "VANTORQ");
  EXPECT_TRUE(s.at("B5").value.empty());
  EXPECT_EQ(s.at("B6").value, "lb");
  EXPECT_EQ(s.at("B7").value, "5");
  EXPECT_EQ(s.at("B8").value, "46377");  // 2026-12-21
  for (const char* ref : {"B9", "B10", "B11", "B12", "B13", "B14"}) EXPECT_TRUE(s.at(ref).value.empty()) << ref;
  const std::vector<std::string> names{"Squat",
                                       "Bench Press",
                                       "Deadlift",
                                       "Overhead Press",
                                       "Box Squat",
                                       "Close-Grip Bench Press",
                                       "Romanian Deadlift",
                                       "Box Jump",
                                       "Broad Jump",
                                       "Vertical Jump"};
  // The default names fill the first ten of the forty lines; A29 is the first one left blank.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(s.at("A" + std::to_string(19 + i)).value, names[i]);
  EXPECT_TRUE(s.at("A29").value.empty());
  EXPECT_FALSE(s.at("A29").style.empty());  // still an input cell
  EXPECT_EQ(s.at("D58").formula, "IF(OR(B58=\"\",C58=\"\"),\"\",IF(C58=1,B58,ROUND(B58*(1+C58/30),1)))");
  // Dashboard rows of the standard edition.
  EXPECT_EQ(s.at("G6").formula, "PRs!C2");
  EXPECT_EQ(s.at("K9").formula, "PRs!K5");
  EXPECT_EQ(s.at("G10").formula, "G6+G7+G8+G9");
  EXPECT_EQ(s.at("F12").value, "PLYOMETRIC STANDARDS (from your height)");
  // The lowest box jump standard is a fixed height that follows the units cell: 7.5 for lb, 19.0
  // for kg. The levels above it are multiples of the lifter's height.
  EXPECT_EQ(s.at("G14").formula, "IF('Start Here'!$B$6=\"kg\",19.0,7.5)");
  EXPECT_EQ(s.at("I17").formula, "IF('Start Here'!$B$6=\"kg\",76,30)");
  EXPECT_EQ(s.at("H15").formula, "IF('Start Here'!$B$9=\"\",\"enter height\",ROUND('Start Here'!$B$9*1.0,1))");
  // A height of 70 gives 70*0.3 = 21. Without a height the cell holds text, which the grading
  // formula has to cope with.
  EXPECT_EQ(s.at("G15").formula, "IF('Start Here'!$B$9=\"\",\"enter height\",ROUND('Start Here'!$B$9*0.3,1))");
  EXPECT_EQ(s.at("H18").formula, "PRs!D52");
  // The levels are tried from the highest down, so the first match is the best one reached. The
  // number test comes first because a spreadsheet ranks text above any number: "enter height"
  // would otherwise make the upper levels look missed.
  EXPECT_EQ(s.at("G19").formula,
            "IF(PRs!D51=0,\"Not tested\",IF(NOT(ISNUMBER(G17)),\"Enter height\",IF(PRs!D51>=G17,\"Elite\","
            "IF(PRs!D51>=G16,\"Proficient\",IF(PRs!D51>=G15,\"Intermediate\",IF(PRs!D51>=G14,\"Beginner\","
            "\"Below beginner\"))))))");
  EXPECT_EQ(s.at("F22").value, "PLYOMETRICS GUIDE - how to do and measure each move");
  EXPECT_EQ(s.at("F31").value, "Med Ball Chest Pass");
  EXPECT_EQ(s.at("F33").value, "PRILEPIN'S CHART");
  EXPECT_EQ(s.at("G38").value, "1-2");
  EXPECT_EQ(s.at("H35").value, "24");
  EXPECT_EQ(s.at("I36").value, "12-24");
  EXPECT_EQ(s.at("F41").value, "GO TO MONTH");
  EXPECT_EQ(s.at("F42").value, "Baseline (wk 0)");
  EXPECT_EQ(s.at("L42").value, "Month 03 (wk 9-12)");
  EXPECT_EQ(s.at("H45").value, "Month 13 (wk 49-52)");
  EXPECT_EQ(s.at("F47").value, "How to use this workbook");
  EXPECT_TRUE(s.at("F60").value.empty());
  EXPECT_EQ(s.at("F61").value.rfind("Eat enough to grow", 0), 0u);
  // Sheet names with a space need the quotes inside the link target.
  EXPECT_NE(s.xml.find("location=\"'Month 13'!A1\""), std::string::npos);
  // The logo, 150 x 150 pixels at N1.
  const std::string& drawing = x_->parts["xl/drawings/drawing1.xml"];
  // Drawing anchors count columns from 0, so 13 is N.
  EXPECT_NE(drawing.find("<xdr:col>13</xdr:col>"), std::string::npos);
  // A pixel is 9525 drawing units at 96 dpi, and 150*9525 = 1428750.
  EXPECT_NE(drawing.find("cx=\"1428750\" cy=\"1428750\""), std::string::npos);
}

TEST_F(EmptyWorkbook, MonthSheetRowsAndFormulas) {
  const XSheet& m1 = x_->sheet("Month 01");
  EXPECT_EQ(m1.at("A1").value, "MONTH 01  -  weeks 1-4  -  Cycle 1");
  EXPECT_EQ(m1.at("A2").value, "< Baseline");
  EXPECT_EQ(m1.at("E2").value, "Month 02 >");
  EXPECT_EQ(m1.at("A6").value, "WEEK 1 - CYCLE 1 - ACCUMULATION");
  for (const char* week_row : {"A109", "A212", "A313"}) EXPECT_EQ(m1.at(week_row).value.rfind("WEEK ", 0), 0u);
  // The week's bodyweight is typed in by the lifter, so the cell starts with neither value nor
  // formula.
  EXPECT_TRUE(m1.at("I6").value.empty() && m1.at("I6").formula.empty());
  EXPECT_EQ(m1.at("A7").value, "Day 1 - Heavy");
  // Dates are offsets from the start cell, so changing that one cell moves the whole year. The
  // same day of week 2 has +7.
  EXPECT_EQ(m1.at("B7").formula, "'Start Here'!$B$8+0");
  EXPECT_EQ(m1.at("C8").value, "Box Jump");
  EXPECT_EQ(m1.at("D8").value, "4 x 3");
  // The target is the best height known for this cycle, else the lowest standard. N() turns the
  // empty text of an unset maximum into 0, so that the comparison works.
  EXPECT_EQ(m1.at("H8").formula, "IF(N(Maxes!E51)>0,Maxes!E51,'Start Here'!$G$14)");
  // A jump has no estimated maximum, so the height itself is compared with the record.
  EXPECT_EQ(m1.at("N9").formula, "IF(AND(L9<>\"\",N(I9)>0),IF(I9>=PRs!D51,\"PR!\",\"\"),\"\")");
  EXPECT_TRUE(m1.at("M9").formula.empty());
  EXPECT_EQ(m1.at("C13").value, "Squat");
  EXPECT_EQ(m1.at("D13").value, "3 x 6");
  EXPECT_EQ(m1.at("F13").value, "70");
  EXPECT_EQ(m1.at("G13").formula, "Maxes!E2");
  // A training max of 315 at 70 percent is 220.5, which MROUND brings to 220 with an increment of
  // 5.
  EXPECT_EQ(m1.at("H13").formula, "IF(OR(G13=\"\",F13=\"\"),\"\",MROUND(G13*F13/100,'Start Here'!$B$7))");
  EXPECT_EQ(m1.at("C14").value, "      Set 1");
  EXPECT_EQ(m1.at("E14").value, "6");
  EXPECT_EQ(m1.at("H14").formula, "IF(H13=\"\",\"\",H13)");
  // Weight and reps are filled in from the plan beforehand, so they say nothing about whether the
  // set was done.
  EXPECT_EQ(m1.at("I14").formula, "IF(H13=\"\",\"\",H13)");
  EXPECT_EQ(m1.at("J14").value, "6");
  // The tick in L decides whether the set counts. Without that condition the planned values would
  // turn into records on an untouched sheet.
  EXPECT_EQ(m1.at("M14").formula, "IF(AND(L14<>\"\",N(I14)>0,N(J14)>0),IF(J14=1,I14,ROUND(I14*(1+J14/30),1)),\"\")");
  // The record already includes this set once it is ticked, so only equality can be reached and a
  // plain > would not flag a new record. A tie is flagged as well.
  EXPECT_EQ(m1.at("N14").formula, "IF(M14=\"\",\"\",IF(M14>=PRs!C2,\"PR!\",\"\"))");
  EXPECT_EQ(m1.at("C17").value, "Bench Press");
  EXPECT_TRUE(m1.at("A380").value.empty());
  EXPECT_EQ(m1.at("B110").formula, "'Start Here'!$B$8+7");

  const XSheet& base = x_->sheet("Baseline");
  EXPECT_TRUE(base.at("A2").value.empty());
  EXPECT_EQ(base.at("E2").value, "Month 01 >");
  EXPECT_TRUE(base.at("A3").value.empty());
  // Week 0 takes its bodyweight from the intake, unlike later weeks, and stays empty while the
  // intake is.
  EXPECT_EQ(base.at("I6").formula, "IF('Start Here'!$B$10=\"\",\"\",'Start Here'!$B$10)");
  // The offset is appended as a signed number: week 0 starts at (0-1)*7 = -7 days, hence the "+-".
  EXPECT_EQ(base.at("B7").formula, "'Start Here'!$B$8+-7");
  EXPECT_EQ(base.at("H8").formula, "'Start Here'!$G$14");  // Box Jump in week 0
  // No lift of week 0 has a training max or a target.
  for (const auto& [ref, c] : base.cells)
    if (ref[0] == 'G') {
      EXPECT_EQ(c.formula.find("Maxes"), std::string::npos) << ref;
    }

  const XSheet& m13 = x_->sheet("Month 13");
  EXPECT_EQ(m13.at("A1").value, "MONTH 13  -  weeks 49-52  -  Transition");
  EXPECT_EQ(m13.at("A2").value, "< Month 12");
  EXPECT_TRUE(m13.at("E2").value.empty());
  EXPECT_EQ(m13.at("C12").value, "Squat");  // after Box Jump's three set rows
  EXPECT_EQ(m13.at("G12").formula, "Maxes!I2");

  // Test week: a "Max" attempt targets the training max, a "3RM" the max / 1.1.
  const XSheet& m3 = x_->sheet("Month 03");
  // Counts the matches, since the checks sit inside conditions and would pass unnoticed if no row
  // matched.
  int max_rows = 0, rm3_rows = 0;
  for (const auto& [ref, c] : m3.cells) {
    if (ref[0] != 'D') continue;
    const std::string h = ref.substr(1);
    if (c.value == "1 x Max" && m3.at("C" + h).value == "Squat") {
      EXPECT_EQ(m3.at("H" + h).formula, "IF(G" + h + "=\"\",\"\",MROUND(G" + h + "/1,'Start Here'!$B$7))");
      ++max_rows;
    }
    if (c.value == "1 x 3RM") {
      // The inverse of the estimate: a training max of 330 gives 330/1.1 = 300 for three
      // repetitions, before rounding to the increment.
      EXPECT_EQ(m3.at("H" + h).formula, "IF(G" + h + "=\"\",\"\",MROUND(G" + h + "/(1+3/30),'Start Here'!$B$7))");
      ++rm3_rows;
    }
  }
  EXPECT_EQ(max_rows, 1);
  EXPECT_EQ(rm3_rows, 3);
}

TEST_F(EmptyWorkbook, SummarySheetFormulas) {
  const XSheet& prs = x_->sheet("PRs");
  // The best estimate over three sources: the starting lifts, the programme's sets and the free
  // log. The _xlfn. prefix is how the file format stores functions newer than the format; without
  // it Excel shows a name error.
  EXPECT_EQ(prs.at("C2").formula,
            "MAX(_xlfn.MAXIFS('Start Here'!$D$19:$D$58,'Start Here'!$A$19:$A$58,$A2),_xlfn.MAXIFS(Sets!$E$2:$E$3216,"
            "Sets!$B$2:$B$3216,$A2),_xlfn.MAXIFS(Log!$E$2:$E$1001,Log!$B$2:$B$1001,$A2))");
  // The five-rep record is the heaviest weight done for five or more, so a set of 8 counts too.
  EXPECT_EQ(prs.at("H2").formula,
            "MAX(_xlfn.MAXIFS('Start Here'!$B$19:$B$58,'Start Here'!$A$19:$A$58,$A2,'Start Here'!$C$19:$C$58,\">=5\"),"
            "_xlfn.MAXIFS(Sets!$C$2:$C$3216,Sets!$B$2:$B$3216,$A2,Sets!$D$2:$D$3216,\">=5\"),"
            "_xlfn.MAXIFS(Log!$C$2:$C$1001,Log!$B$2:$B$1001,$A2,Log!$D$2:$D$1001,\">=5\"))");
  EXPECT_EQ(prs.at("L1").value, "12RM");
  EXPECT_TRUE(prs.at("C51").formula.empty());   // Box Jump: no estimate
  EXPECT_FALSE(prs.at("D51").formula.empty());  // its best height
  EXPECT_TRUE(prs.at("E51").formula.empty());

  const XSheet& mx = x_->sheet("Maxes");
  EXPECT_EQ(mx.at("E1").value, "Cycle 1\n(weeks 1-12)");
  EXPECT_EQ(mx.at("I1").value, "Transition\n(weeks 49-52)");
  // A training max looks only at what came before its cycle: the starting lifts, the 28 Baseline
  // sets on rows 2 to 29, and Log rows dated before the cycle starts. Sets logged during a cycle
  // therefore don't move its own targets.
  const std::string own1 =
      "MAX(_xlfn.MAXIFS('Start Here'!$D$19:$D$58,'Start Here'!$A$19:$A$58,$A2),_xlfn.MAXIFS(Sets!$E$2:$E$29,"
      "Sets!$B$2:$B$29,$A2),_xlfn.MAXIFS(Log!$E$2:$E$1001,Log!$B$2:$B$1001,$A2,Log!$A$2:$A$1001,\"<\"&('Start "
      "Here'!$B$8+0)))";
  // The expression appears twice, once to test for data and once for the value. With no data the
  // result is an empty text, which the month sheets test for.
  EXPECT_EQ(mx.at("E2").formula, "IF(" + own1 + ">0,ROUND(" + own1 + ",1),\"\")");
  // 761 sets come before cycle 2, on rows 2 to 762.
  EXPECT_NE(mx.at("F2").formula.find("Sets!$E$2:$E$762,"), std::string::npos);
  EXPECT_NE(mx.at("I2").formula.find("Sets!$E$2:$E$2961,"), std::string::npos);
  // Week 49 starts 48*7 = 336 days after the start.
  EXPECT_NE(mx.at("I2").formula.find("\"<\"&('Start Here'!$B$8+336)"), std::string::npos);
  const std::string& box_squat = mx.at("F6").formula;
  // A variation without data of its own takes its base lift's maximum times the ratio in D: a
  // Squat of 300 gives Box Squat 300*0.9 = 270.
  EXPECT_TRUE(box_squat.ends_with(",1),IF(N(F2)>0,ROUND(F2*$D6,1),\"\"))")) << box_squat;
  EXPECT_EQ(mx.at("C6").value, "Squat");
  EXPECT_EQ(mx.at("D6").value, "0.9");
  EXPECT_EQ(mx.at("J6").formula, "IF(PRs!C6>0,\"logged\",IF($B6=\"variation\",\"estimated\",\"\"))");
  EXPECT_NE(mx.at("E51").formula.find("Sets!$C$2:$C$29,"), std::string::npos);  // jumps: heights, no reps
  EXPECT_TRUE(mx.at("J51").formula.empty());
  EXPECT_TRUE(mx.at("E33").formula.empty());  // an accessory
  // The rule is written for row 2 and shifts down with each row, while $J stays fixed. It covers
  // the period columns of all 58 exercises and shows estimated values in grey italics.
  EXPECT_NE(mx.xml.find("<conditionalFormatting sqref=\"E2:I59\"><cfRule type=\"expression\""), std::string::npos);
  EXPECT_NE(mx.xml.find("<formula>$J2=\"estimated\"</formula>"), std::string::npos);
  // The period headers contain a line break, so their row has to be tall enough for two lines.
  EXPECT_NE(mx.xml.find("ht=\"32\""), std::string::npos);
  const std::string& styles = x_->parts["xl/styles.xml"];
  EXPECT_NE(styles.find("<dxf><font><i/><color rgb=\"FF888888\"/></font></dxf>"), std::string::npos);

  const XSheet& sets = x_->sheet("Sets");
  EXPECT_EQ(sets.at("A2").formula, "'Baseline'!B7");
  // Row 30 is index 28, the first set of Month 01. An unticked set gives an empty text, which the
  // maxima skip.
  EXPECT_EQ(sets.at("C30").formula, "IF(AND('Month 01'!L9<>\"\",N('Month 01'!I9)>0),'Month 01'!I9,\"\")");
  // Jumps have no reps, so 1 is used, which makes the estimate equal to the height.
  EXPECT_EQ(sets.at("D30").formula, "IF(C30=\"\",\"\",IF(N('Month 01'!J9)>0,'Month 01'!J9,1))");
  EXPECT_EQ(sets.at("E30").formula, "IF(OR(C30=\"\",D30=\"\"),\"\",IF(D30=1,C30,ROUND(C30*(1+D30/30),1)))");

  const XSheet& log = x_->sheet("Log");
  EXPECT_EQ(log.at("E1001").formula,
            "IF(OR(C1001=\"\",D1001=\"\"),\"\",IF(D1001=1,C1001,ROUND(C1001*(1+D1001/30),1)))");
  EXPECT_TRUE(log.at("E1002").formula.empty());
}

TEST_F(EmptyWorkbook, BodyProgressAndCharts) {
  const XSheet& body = x_->sheet("Body");
  // The week is stored as a number even though it is a link, because Progress compares it with <=.
  EXPECT_EQ(body.at("A4").value, "0");
  EXPECT_EQ(body.at("A4").type, "n");
  EXPECT_NE(body.xml.find("<hyperlink ref=\"A4\" location=\"'Baseline'!A1\""), std::string::npos);
  // Week w is on row w + 4: row 34 is week 30, which belongs to Month 08 (weeks 29-32).
  EXPECT_NE(body.xml.find("<hyperlink ref=\"A34\" location=\"'Month 08'!A1\""), std::string::npos);
  EXPECT_EQ(body.at("B4").formula, "'Start Here'!$B$8+-7");
  EXPECT_EQ(body.at("C5").formula, "IF('Month 01'!$I$6=\"\",\"\",'Month 01'!$I$6)");
  EXPECT_EQ(body.at("E4").value, "Start");
  EXPECT_EQ(body.at("F4").formula, "'Start Here'!$B$8+0");
  // The Start line and month 1 share a date; each later month adds 28 days.
  EXPECT_EQ(body.at("F5").formula, "'Start Here'!$B$8+0");
  EXPECT_EQ(body.at("F6").formula, "'Start Here'!$B$8+28");
  EXPECT_EQ(body.at("H4").formula, "IF('Start Here'!$B$11=\"\",\"\",'Start Here'!$B$11)");
  EXPECT_EQ(body.at("G5").formula, "IF('Month 01'!D3=\"\",\"\",'Month 01'!D3)");
  // Lean mass: 205 at 18 percent fat gives 205*0.82 = 168.1.
  EXPECT_EQ(body.at("K5").formula, "IF(OR(H5=\"\",J5=\"\"),\"\",ROUND(J5*(1-H5/100),1))");
  EXPECT_EQ(body.at("E20").value, "How to measure body fat once a month");

  const XSheet& pr = x_->sheet("Progress");
  // A chart leaves out #N/A, while an empty text would be drawn as zero.
  EXPECT_EQ(pr.at("C4").formula, "IF(Maxes!E2=\"\",NA(),Maxes!E2)");
  // Progress turns the Maxes table on its side: lifts become columns C to F and the five periods
  // become rows 4 to 8.
  EXPECT_EQ(pr.at("F8").formula, "IF(Maxes!I5=\"\",NA(),Maxes!I5)");
  EXPECT_EQ(pr.at("G3").value, "Bodyweight");
  // Finds the last bodyweight entered up to the week in B6. Rows that don't qualify divide by
  // zero, the others give 1; as 2 is not among them, LOOKUP settles on the last 1. With no entry
  // yet it falls back to the intake's weight.
  EXPECT_EQ(pr.at("G6").formula,
            "IFERROR(LOOKUP(2,1/((Body!$A$4:$A$56<=B6)*(Body!$C$4:$C$56<>\"\")),Body!$C$4:$C$56),IF('Start "
            "Here'!$B$10=\"\",NA(),'Start Here'!$B$10))");
  // Same lookup by month. ROW - 4 is the month number, and cycle 2 starts with month 4. There is
  // no fallback here because month 0 already carries the intake value.
  EXPECT_EQ(pr.at("H5").formula,
            "IFERROR(LOOKUP(2,1/((ROW(Body!$H$4:$H$17)-4<=4)*(Body!$H$4:$H$17<>\"\")),Body!$H$4:$H$17),NA())");

  // Three charts; strength and body fat with a second value axis on the right.
  int second_axes = 0;
  for (const auto& [name, xml] : x_->parts) {
    if (name.rfind("xl/charts/chart", 0) != 0) continue;
    EXPECT_EQ(xml.find("<c:delete val=\"1\"/>"), std::string::npos);
    // The series names identify the two charts with a second axis, bodyweight and lean mass; the
    // numbers are the ids expected on the added axes.
    for (const auto& [ref, id] : {std::pair{"Progress!$G$3", "200"}, std::pair{"Body!$K$3", "300"}}) {
      if (xml.find(std::string("<c:f>") + ref + "</c:f>") == std::string::npos) continue;
      ++second_axes;
      const std::size_t second = xml.find("</c:lineChart><c:lineChart>");
      ASSERT_NE(second, std::string::npos);
      // Position decides which group a series belongs to, so the moved one has to come after the
      // start of the second line chart.
      EXPECT_GT(xml.find(std::string("<c:f>") + ref + "</c:f>"), second);  // the moved series
      EXPECT_NE(xml.find(std::string("<c:axId val=\"") + id + "\"/><c:scaling>"), std::string::npos);
      EXPECT_NE(xml.find("<c:axPos val=\"r\"/>"), std::string::npos);
      EXPECT_NE(xml.find("<c:crosses val=\"max\"/>"), std::string::npos);
    }
    // Counts the axis elements and those marked as not deleted. The totals have to agree, so that
    // no axis is left without the mark.
    std::size_t axes = 0, shown = 0;
    for (std::size_t at = xml.find("Ax><c:axId"); at != std::string::npos; at = xml.find("Ax><c:axId", at + 1)) ++axes;
    for (std::size_t at = xml.find("<c:delete val=\"0\"/>"); at != std::string::npos;
         at = xml.find("<c:delete val=\"0\"/>", at + 1))
      ++shown;
    EXPECT_EQ(shown, axes) << name;
  }
  // Guards against both charts being skipped by the name test above.
  EXPECT_EQ(second_axes, 2);
}

TEST_F(EmptyWorkbook, FinishedPartsAreClean) {
  for (const auto& [name, xml] : x_->parts)
    if (name.rfind("xl/worksheets/sheet", 0) == 0) {
      // A value behind a formula would be a result no spreadsheet has calculated, and programs
      // that don't recalculate would show it.
      EXPECT_EQ(xml.find("</f><v>"), std::string::npos) << name;
    }
  const std::string& styles = x_->parts["xl/styles.xml"];
  // Ordering leaves ordered fonts unchanged, so equality means the saved part had been through
  // that step.
  EXPECT_EQ(order_fonts(styles), styles);
  EXPECT_NE(styles.find("<font><b/><sz val=\"22\"/><color rgb=\"FF4A1942\"/>"), std::string::npos);
}

// ------------------------------------------------------------------ the input record

TEST_F(Excel, RecordValuesLimitsAndRangeEnds) {
  // The fields tell three cases apart: not set at all (the increment here) gives the default 5,
  // set but absent gives an empty cell, and a value is written as it is. The start date is an
  // exception, since other dates depend on it.
  WorkbookData d;
  d.units = std::optional<std::string>{};  // present, absent: the cell stays empty
  d.name = std::optional<std::string>("Ivan");
  d.start = std::optional<Date>{};  // absent start: the next Monday
  d.height = std::optional<double>(70);
  // Five more than the forty lines. Entry 40 weighs 100 + 39 = 139 and is on row 58; the rest must
  // not spill below the table.
  for (int i = 0; i < 45; ++i) d.baseline.push_back({"Squat", 100.0 + i, 5});
  // Fills the usual 1000 Log rows completely, so the sheet has to grow: its formulas now run to
  // row 1201.
  for (int i = 0; i < 1000; ++i)
    d.log.push_back({Date{year{2027} / January / 4}, "Deadlift", 200, 3, i ? "" : "first"});
  // The weeks end at 52, so 53 lies outside, as does month 14 in the next map. Week 30 tests that
  // a value finds its month sheet.
  d.bodyweight = {{0, 190}, {30, 210}, {53, 1}};
  d.bodyfat = {{0, {Date{year{2027} / January / 1}, 10, "DEXA", 1}},
               {4, {Date{year{2027} / March / 29}, 18, "InBody", 205}},
               {14, {Date{year{2027} / March / 29}, 1, "X", 1}}};
  const auto path = build_workbook(dir_ / "r.xlsx", d);
  Xlsx x(path);
  const XSheet& s = x.sheet("Start Here");
  EXPECT_EQ(s.at("B5").value, "Ivan");
  EXPECT_TRUE(s.at("B6").value.empty());
  EXPECT_EQ(s.at("B7").value, "5");
  EXPECT_EQ(s.at("B8").value, "46377");
  EXPECT_EQ(s.at("B9").value, "70");
  EXPECT_EQ(s.at("B58").value, "139");  // entry 40
  EXPECT_TRUE(s.at("B59").value.empty());

  const XSheet& log = x.sheet("Log");
  EXPECT_EQ(log.at("A2").value, "46391");  // 2027-01-04 as a date value
  EXPECT_EQ(log.at("B2").value, "Deadlift");
  EXPECT_EQ(log.at("F2").value, "first");
  EXPECT_TRUE(log.at("F3").value.empty());
  EXPECT_FALSE(log.at("E1201").formula.empty());
  EXPECT_TRUE(log.at("E1202").formula.empty());
  EXPECT_EQ(validation_cells(log, "Lists!$A$1:$A$58"), "B2:B1201");
  // The summary formulas have to grow along with the Log, or the newest entries would be left out
  // of the records.
  EXPECT_NE(x.sheet("PRs").at("C2").formula.find("Log!$E$2:$E$1201,Log!$B$2:$B$1201"), std::string::npos);
  EXPECT_NE(x.sheet("Maxes").at("E2").formula.find("Log!$A$2:$A$1201,"), std::string::npos);

  EXPECT_EQ(x.sheet("Baseline").at("I6").value, "190");
  // A recorded weight replaces the formula that would copy the intake's.
  EXPECT_TRUE(x.sheet("Baseline").at("I6").formula.empty());
  const XSheet& m8 = x.sheet("Month 08");  // weeks 29-32
  // Searched by value, so the test doesn't depend on the row of week 30; exactly one match also
  // rules out a second copy.
  int found = 0;
  for (const auto& [ref, c] : m8.cells)
    if (ref[0] == 'I' && c.value == "210") ++found;
  EXPECT_EQ(found, 1);
  const XSheet& m4 = x.sheet("Month 04");
  EXPECT_EQ(m4.at("D3").value, "46475");  // 2027-03-29
  EXPECT_EQ(m4.at("F3").value, "18");
  EXPECT_EQ(m4.at("H3").value, "InBody");
  EXPECT_EQ(m4.at("J3").value, "205");
  EXPECT_TRUE(x.sheet("Month 01").at("F3").value.empty());
  // Month 0 of the body-fat map is the intake's, not the map's.
  EXPECT_EQ(x.sheet("Body").at("H4").formula, "IF('Start Here'!$B$11=\"\",\"\",'Start Here'!$B$11)");
}

// "History only": Log rows before the lifter's date stay out of the training
// maxes (records still count them).
TEST_F(Excel, HistoryOnlyKeepsOldLogRowsOutOfTrainingMaxes) {
  WorkbookData d;
  d.history_before = Date{year{2024} / January / 1};  // serial 45292
  Xlsx x(build_workbook(dir_ / "h.xlsx", d));
  const XSheet& mx = x.sheet("Maxes");
  // The lower limit is added to the upper one, so only Log rows between the two dates count. It is
  // written as a serial number, not as a cell reference.
  EXPECT_NE(mx.at("E2").formula.find(",Log!$A$2:$A$1001,\"<\"&('Start Here'!$B$8+0),Log!$A$2:$A$1001,\">=\"&45292)"),
            std::string::npos)
      << mx.at("E2").formula;
  // The programme's own sets (the Sets sheet) before that date stay out too, from the second cycle on.
  const std::string& f2 = mx.at("F2").formula;
  const auto sets = f2.find("MAXIFS(Sets!$E$2:$E$");
  ASSERT_NE(sets, std::string::npos) << f2;
  // Cuts out the arguments of the Sets part alone. Otherwise the Log part, which has the same
  // limit, could satisfy the checks.
  const std::string part = f2.substr(sets, f2.find(')', sets) - sets);
  EXPECT_NE(part.find(",Sets!$A$2:$A$"), std::string::npos) << part;
  EXPECT_NE(part.find(",\">=\"&45292"), std::string::npos) << part;
  EXPECT_EQ(x.sheet("PRs").at("C2").formula.find("45292"), std::string::npos);
}

TEST_F(Excel, ShortBaselineLeavesNoDefaultNames) {
  // Given lifts replace the default list as a whole, in the order given, and don't merge with it.
  WorkbookData d;
  d.baseline = {{"Front Squat", 120, 3}, {"Box Jump", 24, 1}, {"Squat", 150, 2}};
  Xlsx x(build_workbook(dir_ / "b.xlsx", d));
  const XSheet& s = x.sheet("Start Here");
  EXPECT_EQ(s.at("A19").value, "Front Squat");
  EXPECT_EQ(s.at("C21").value, "2");
  for (int r = 22; r <= 58; ++r) EXPECT_TRUE(s.at("A" + std::to_string(r)).value.empty()) << r;
}

// ------------------------------------------------------------------ files

TEST_F(Excel, LogoIsOptional) {
  Book book(std::nullopt, (dir_ / "nologo.xlsx").string());
  // The logo path is read during build, so it has to be changed before that call.
  book.logo = dir_ / "missing.png";
  book.build();
  book.save();
  Xlsx x(dir_ / "nologo.xlsx");
  for (const auto& name : x.order) EXPECT_EQ(name.rfind("xl/media/", 0), std::string::npos) << name;
}

TEST_F(Excel, FileSystemErrorsReachTheCaller) {
  // A folder that cannot be created: a plain file stands in the way.
  { std::ofstream(dir_ / "blocker") << "x"; }
  if (auto e = expect_throws<std::system_error>([&] { build_workbook(dir_ / "blocker" / "sub" / "a.xlsx"); })) {
    // The exact code is checked so that the system's own reason reaches the caller, not just some
    // failure.
    EXPECT_EQ(e->code(), std::errc::not_a_directory) << e->what();
  }
  // The target is a folder.
  std::filesystem::create_directory(dir_ / "taken.xlsx");
  EXPECT_THROW(build_workbook(dir_ / "taken.xlsx"), std::system_error);
  // Nothing half-written is left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_TRUE(e.path().filename() == "blocker" || e.path().filename() == "taken.xlsx") << e.path();
  // An existing file is replaced.
  { std::ofstream(dir_ / "old.xlsx") << "old"; }
  build_workbook(dir_ / "old.xlsx");
  EXPECT_EQ(Xlsx(dir_ / "old.xlsx").sheets.size(), 22u);
}

// ------------------------------------------------------------------ gathering and the command

TEST_F(Excel, ExportDataFromTheStore) {
  Store store(dir_ / "d.db");
  auto lift = [&](Date d, std::string ex, double w, int r, std::string kind, bool done, std::string note = "") {
    LogEntry e = logged_set(std::move(ex), d, w, r, {.kind = std::move(kind), .done = done});
    e.note = std::move(note);
    store.add_lift(e);
  };
  const Date base{year{2027} / January / 1};
  // Entries alternate between two days: the even ones (100 to 140, 21 of them) fall on the first,
  // the odd ones (101 to 141) on the second. Two more than the forty lines, and number 3 is not
  // done.
  for (int i = 0; i < 42; ++i) lift(add_days(base, i % 2), "Squat", 100 + i, 5, "baseline", i != 3);
  lift(Date{year{2027} / February / 1}, "Bench Press", 80, 5, "training", true, "easy");
  // Not done and not a baseline entry, so it must be missing from the exported log.
  lift(Date{year{2027} / February / 2}, "Bench Press", 85, 5, "training", false);
  // Added last but dated before the bench sets, so it shows that the date decides the order and
  // not the insertion.
  lift(Date{year{2027} / January / 20}, "Deadlift", 180, 1, "test", true);
  store.set_bodyweight({3, Date{year{2027} / January / 18}, 201.5});
  store.set_bodyfat({2, Date{year{2027} / February / 1}, 19.5, "Calipers", std::nullopt});

  // Raw form text with one fault per field: an increment that isn't a number, a day that doesn't
  // exist, spaces around a height, a zero weight and a negative percentage.
  IntakeText t;
  t.units = "kg";
  t.increment = " abc ";
  t.start = "2027-02-30";
  t.height = " 180 ";
  t.bodyweight = "0";
  t.bodyfat = "-3";
  t.age = "41";
  t.name = "";
  t.sex = "Male";
  const WorkbookData d = export_data(t, store);
  EXPECT_EQ(d.units, std::optional<std::string>("kg"));
  // Unreadable text falls back to the default for the units, 2.5 for kg.
  EXPECT_EQ(d.increment, std::optional<double>(2.5));
  // An impossible date counts as missing and gives the next Monday.
  EXPECT_EQ(d.start, std::optional<Date>(Date{year{2026} / December / 21}));
  EXPECT_EQ(d.height, std::optional<double>(180));
  ASSERT_TRUE(d.bodyweight_start.has_value());    // the key is present ...
  EXPECT_FALSE(d.bodyweight_start->has_value());  // ... with an absent value
  EXPECT_FALSE(d.bodyfat_start->has_value());
  EXPECT_EQ(d.age, std::optional<double>(41));
  EXPECT_FALSE(d.name->has_value());
  EXPECT_EQ(d.sex, std::optional<std::string>("Male"));
  EXPECT_FALSE(d.bodyfat_method->has_value());

  // Baseline in store order (date, then row id): day 1 entries 100, 102, ... then day 2 entries 101, 103, ...
  ASSERT_EQ(d.baseline.size(), 40u);
  EXPECT_EQ(d.baseline[0].weight, 100);
  EXPECT_EQ(d.baseline[1].weight, 102);
  // Indexes 0 to 20 are the 21 entries of the first day, ending at 140; index 21 starts the second
  // day with 101.
  EXPECT_EQ(d.baseline[20].weight, 140);
  EXPECT_EQ(d.baseline[21].weight, 101);
  EXPECT_EQ(d.baseline[22].weight, 103);  // not done, still a starting max
  // Log: the two baseline sets past the 40th, then done sets in store order.
  ASSERT_EQ(d.log.size(), 4u);
  // The second day has 21 entries and 19 of them fit, up to 137, so 139 and 141 move to the log
  // and are not lost.
  EXPECT_EQ(d.log[0].weight, 139);
  EXPECT_EQ(d.log[1].weight, 141);
  EXPECT_EQ(d.log[2].exercise, "Deadlift");
  EXPECT_EQ(d.log[3].note, "easy");
  EXPECT_EQ(d.bodyweight, (std::map<int, double>{{3, 201.5}}));
  ASSERT_EQ(d.bodyfat.size(), 1u);
  EXPECT_EQ(d.bodyfat.at(2).method, "Calipers");
  EXPECT_FALSE(d.bodyfat.at(2).weight.has_value());

  t.units = "lb";
  t.increment = "2.5";
  t.start = "2027-01-04";
  const WorkbookData e = export_data(t, store);
  // 2.5 is not the default for lb, so this proves the typed increment is used.
  EXPECT_EQ(e.increment, std::optional<double>(2.5));
  EXPECT_EQ(e.start, std::optional<Date>(Date{year{2027} / January / 4}));
  t.increment = "";
  // A blank increment gives 5 for lb, where the same case in kg would give 2.5.
  EXPECT_EQ(export_data(t, store).increment, std::optional<double>(5));
}

TEST_F(Excel, ExportCommand) {
  const std::string db = (dir_ / "cli.db").string();
  const std::string out = (dir_ / "x" / "Vantorq.xlsx").string();
  // Neither the database nor the folder "x" exists beforehand, so a first run has to manage
  // without them.
  auto r = vantorq::testing::run_command(vantorq::testing::cli_path() + " --db '" + db + "' export '" + out + "'");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Spreadsheet saved to: " + out + "\n");
  EXPECT_EQ(Xlsx(out).sheets.size(), 22u);

  { std::ofstream(dir_ / "file") << "x"; }
  // Standard error is merged into the output so that the message can be checked along with the
  // exit code.
  r = vantorq::testing::run_command(vantorq::testing::cli_path() + " --db '" + db + "' export '" +
                                    (dir_ / "file" / "a.xlsx").string() + "' 2>&1");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Not a directory"), std::string::npos) << r.out;
}
