// The exported workbook recalculated by a real spreadsheet application
// (LibreOffice headless), standard edition. The lifter's own marks on the
// month sheets (weights, reps, Done) are typed into the saved file the way a
// spreadsheet would store them; every expected value is worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/test_excel_lo.h"
#include "vantorq/excel/book.h"

using namespace vantorq;
using namespace vantorq::excel;
using namespace vantorq::testing;
using namespace std::chrono;

namespace {

// The first set row after the first exercise header named `exercise` on a sheet.
int first_set_row(const XSheet& s, const std::string& exercise) {
  int best = 0;
  for (const auto& [ref, c] : s.cells)
    if (ref[0] == 'C' && std::isdigit(static_cast<unsigned char>(ref[1])) && c.value == exercise) {
      int row = std::stoi(ref.substr(1));
      if (best == 0 || row < best) best = row;
    }
  return best + 1;
}

const std::string CHECK = "<is><t>\u2713</t></is>";

TempDir* dir_ = nullptr;
Xlsx* x_ = nullptr;
int m01_ = 0, m02_ = 0, m04_ = 0;

const XSheet& sheet(const std::string& name) { return x_->sheet(name); }

// Builds the workbook, types the lifter's marks and recalculates it once.
void recalculated_workbook() {
  dir_ = new TempDir;
  WorkbookData d;
  d.units = std::optional<std::string>("lb");
  d.increment = std::optional<double>(5);
  d.start = std::optional<Date>(Date{year{2027} / January / 4});
  d.height = std::optional<double>(70);
  d.bodyweight_start = std::optional<double>(200);
  d.bodyfat_start = std::optional<double>(20);
  d.bodyfat_method = std::optional<std::string>("Bod Pod");
  d.baseline = {{"Squat", 100, 5}, {"Bench Press", 100, 1}, {"Box Jump", 20, 1}};
  d.log = {{Date{year{2027} / January / 4}, "Deadlift", 200, 3, "on the start date"},
           {Date{year{2027} / March / 29}, "Squat", 150, 1, ""},
           {Date{year{2026} / December / 28}, "Broad Jump", 72, 1, ""}};
  d.bodyweight = {{30, 210}};
  d.bodyfat = {{4, {Date{year{2027} / March / 29}, 18, "InBody", 205}}};
  const auto path = build_workbook(dir_->path() / "calc.xlsx", d);

  // The lifter's marks: Month 01 first Squat set 130 x 5 done; Month 04 first
  // Squat set 200 x 1 done; Month 02 first Bench Press set 120 with no reps, marked "x".
  Xlsx saved(path);
  m01_ = first_set_row(saved.sheet("Month 01"), "Squat");
  m04_ = first_set_row(saved.sheet("Month 04"), "Squat");
  m02_ = first_set_row(saved.sheet("Month 02"), "Bench Press");
  const auto r = [](int row) { return std::to_string(row); };
  patch_cells(path, saved.sheet("Month 01").part,
              {{"I" + r(m01_), "<v>130</v>"}, {"J" + r(m01_), "<v>5</v>"}, {"L" + r(m01_), CHECK}});
  patch_cells(path, saved.sheet("Month 04").part,
              {{"I" + r(m04_), "<v>200</v>"}, {"J" + r(m04_), "<v>1</v>"}, {"L" + r(m04_), CHECK}});
  patch_cells(path, saved.sheet("Month 02").part,
              {{"I" + r(m02_), "<v>120</v>"}, {"J" + r(m02_), ""}, {"L" + r(m02_), "<is><t>x</t></is>"}});
  x_ = new Xlsx(recalculate(path, dir_->path()));
}

struct NumCase {
  const char* sheet;
  const char* ref;
  double want;
};
struct TextCase {
  const char* sheet;
  const char* ref;
  const char* want;
};

void expect_numbers(const Xlsx& x, const std::vector<NumCase>& cases) {
  for (const auto& c : cases) EXPECT_NEAR(num(x.sheet(c.sheet), c.ref), c.want, 1e-9) << c.sheet << "!" << c.ref;
}
void expect_texts(const Xlsx& x, const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(x.sheet(c.sheet).at(c.ref).type, "str") << c.sheet << "!" << c.ref;
    EXPECT_EQ(text(x.sheet(c.sheet), c.ref), c.want) << c.sheet << "!" << c.ref;
  }
}

void RecordsFromAllThreeSources() {
  expect_numbers(*x_, {
                          // Squat: 100x5 start (116.7), 130x5 Month 01 (151.7), 200x1 Month 04, 150x1 log.
                          {"PRs", "C2", 200},
                          {"PRs", "D2", 200},
                          {"PRs", "E2", 130},
                          {"PRs", "H2", 130},
                          {"PRs", "I2", 0},
                          {"PRs", "L2", 0},
                          // Bench: 100x1 start; 120 with empty reps counts as one rep.
                          {"PRs", "C3", 120},
                          {"PRs", "D3", 120},
                          {"PRs", "E3", 0},
                          // Deadlift: 200x3 in the log.
                          {"PRs", "C4", 220},
                          {"PRs", "F4", 200},
                          {"PRs", "G4", 0},
                          // Jumps: best height / distance in the 1RM column.
                          {"PRs", "D51", 20},
                          {"PRs", "D52", 72},
                          {"PRs", "D53", 0},
                      });
  // Set rows that are not done leave "Sets" empty.
  EXPECT_EQ(sheet("Sets").at("C2").type, "str");
  EXPECT_TRUE(text(sheet("Sets"), "C2").empty());
  EXPECT_TRUE(text(sheet("Sets"), "E2").empty());
}

void TrainingMaxesByCycle() {
  expect_numbers(*x_, {
                          // Squat: the Month 01 set counts from cycle 2, Month 04's and the log's
                          // (dated on cycle 2's first day) from cycle 3.
                          {"Maxes", "E2", 116.7},
                          {"Maxes", "F2", 151.7},
                          {"Maxes", "G2", 200},
                          {"Maxes", "H2", 200},
                          {"Maxes", "I2", 200},
                          {"Maxes", "E3", 100},
                          {"Maxes", "F3", 120},
                          {"Maxes", "I3", 120},
                          // Deadlift logged on the start date: not before cycle 1.
                          {"Maxes", "F4", 220},
                          // Box Squat from Squat x 0.9; Romanian Deadlift from Deadlift x 0.7.
                          {"Maxes", "E6", 105},
                          {"Maxes", "F6", 136.5},
                          {"Maxes", "G6", 180},
                          {"Maxes", "F21", 154},
                          {"Maxes", "E51", 20},
                          {"Maxes", "E52", 72},
                      });
  expect_texts(*x_, {{"Maxes", "E4", ""},
                     {"Maxes", "E5", ""},
                     {"Maxes", "E21", ""},
                     {"Maxes", "E53", ""},
                     {"Maxes", "J2", "logged"},
                     {"Maxes", "J4", "logged"},
                     {"Maxes", "J5", ""},
                     {"Maxes", "J6", "estimated"}});
}

void StartHereBoardAndJumpLevels() {
  expect_numbers(*x_, {
                          {"Start Here", "G6", 200},
                          {"Start Here", "H6", 200},
                          {"Start Here", "I6", 130},
                          {"Start Here", "J6", 130},
                          {"Start Here", "K6", 0},
                          {"Start Here", "G7", 120},
                          {"Start Here", "G8", 220},
                          {"Start Here", "G9", 0},
                          {"Start Here", "G10", 540},
                          {"Start Here", "D19", 116.7},
                          {"Start Here", "D20", 100},
                          // Standards for a 70 in lifter.
                          {"Start Here", "G14", 7.5},
                          {"Start Here", "G15", 21},
                          {"Start Here", "G16", 50.4},
                          {"Start Here", "G17", 65.1},
                          {"Start Here", "H14", 52.5},
                          {"Start Here", "H15", 70},
                          {"Start Here", "H17", 105},
                          {"Start Here", "I14", 12},
                          {"Start Here", "I17", 30},
                          {"Start Here", "G18", 20},
                          {"Start Here", "H18", 72},
                      });
  // A best equal to a standard reaches it (Broad Jump 72 >= 70).
  expect_texts(*x_, {{"Start Here", "G19", "Beginner"},
                     {"Start Here", "H19", "Intermediate"},
                     {"Start Here", "I19", "Not tested"},
                     {"Start Here", "D22", ""}});
}

void MonthSheetTargetsEstimatesAndFlags() {
  const XSheet& m01 = sheet("Month 01");
  const std::string s1 = std::to_string(m01_), h1 = std::to_string(m01_ - 1);
  EXPECT_NEAR(num(m01, "G" + h1), 116.7, 1e-9);
  EXPECT_NEAR(num(m01, "H" + h1), 80, 1e-9);  // 116.7 x 70 % = 81.69 -> 80
  EXPECT_NEAR(num(m01, "H" + s1), 80, 1e-9);
  EXPECT_NEAR(num(m01, "I" + std::to_string(m01_ + 1)), 80, 1e-9);  // next set starts as the target
  EXPECT_NEAR(num(m01, "M" + s1), 151.7, 1e-9);
  EXPECT_EQ(text(m01, "N" + s1), "");                        // below the best of 200
  EXPECT_EQ(text(m01, "M" + std::to_string(m01_ + 1)), "");  // not done
  EXPECT_NEAR(num(m01, "H8"), 20, 1e-9);                     // Box Jump: the best height before the cycle
  EXPECT_NEAR(num(m01, "B7"), 46391, 1e-9);                  // 2027-01-04

  const XSheet& m04 = sheet("Month 04");
  const std::string s4 = std::to_string(m04_), h4 = std::to_string(m04_ - 1);
  EXPECT_NEAR(num(m04, "G" + h4), 151.7, 1e-9);
  EXPECT_NEAR(num(m04, "H" + h4), 105, 1e-9);  // 151.7 x 70 % = 106.19 -> 105
  EXPECT_NEAR(num(m04, "M" + s4), 200, 1e-9);
  EXPECT_EQ(text(m04, "N" + s4), "PR!");

  const XSheet& m02 = sheet("Month 02");
  EXPECT_EQ(text(m02, "M" + std::to_string(m02_)), "");  // done without reps: no estimate ...
  EXPECT_EQ(text(m02, "N" + std::to_string(m02_)), "");  // ... and no flag

  const XSheet& base = sheet("Baseline");
  EXPECT_NEAR(num(base, "B7"), 46384, 1e-9);  // the Monday before the start
  EXPECT_NEAR(num(base, "I6"), 200, 1e-9);    // starting bodyweight by formula
  EXPECT_NEAR(num(base, "H8"), 7.5, 1e-9);    // Box Jump: the beginner step
}

void BodySheet() {
  expect_numbers(*x_, {
                          {"Body", "B4", 46384},
                          {"Body", "B5", 46391},
                          {"Body", "C4", 200},
                          {"Body", "C34", 210},
                          {"Body", "F4", 46391},
                          {"Body", "F5", 46391},
                          {"Body", "F17", 46727},
                          {"Body", "G4", 46391},
                          {"Body", "H4", 20},
                          {"Body", "J4", 200},
                          {"Body", "K4", 160},
                          {"Body", "L4", 40},
                          {"Body", "G8", 46475},
                          {"Body", "H8", 18},
                          {"Body", "J8", 205},
                          {"Body", "K8", 168.1},
                          {"Body", "L8", 36.9},
                      });
  expect_texts(*x_, {{"Body", "C5", ""}, {"Body", "I4", "Bod Pod"}, {"Body", "I8", "InBody"}, {"Body", "K5", ""}});
}

void ProgressCheckpoints() {
  expect_numbers(*x_, {
                          {"Progress", "C4", 116.7},
                          {"Progress", "C5", 151.7},
                          {"Progress", "C6", 200},
                          {"Progress", "C8", 200},
                          {"Progress", "D4", 100},
                          {"Progress", "D5", 120},
                          {"Progress", "E5", 220},
                          // The last bodyweight at or before the checkpoint's week (week 0 carries the start).
                          {"Progress", "G4", 200},
                          {"Progress", "G6", 200},
                          {"Progress", "G7", 210},
                          {"Progress", "G8", 210},
                          // Body fat: the start until Month 04's reading.
                          {"Progress", "H4", 20},
                          {"Progress", "H5", 18},
                          {"Progress", "H8", 18},
                      });
}

void OnlyProgressShowsNotAvailable() {
  std::vector<std::string> errors;
  for (const XSheet& s : x_->sheets)
    for (const auto& [ref, c] : s.cells)
      if (c.type == "e") errors.push_back(s.name + "!" + ref + "=" + c.value);
  const std::vector<std::string> want{"Progress!E4=#N/A", "Progress!F4=#N/A", "Progress!F5=#N/A",
                                      "Progress!F6=#N/A", "Progress!F7=#N/A", "Progress!F8=#N/A"};
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, want);
}

// The application reads the second value axes back: two charts with a right-hand axis crossing at the maximum.
void SecondAxesUnderstood() {
  int charts = 0, dual = 0;
  for (const auto& [name, xml] : x_->parts) {
    if (name.rfind("xl/charts/chart", 0) != 0) continue;
    ++charts;
    std::size_t value_axes = 0;
    for (std::size_t at = xml.find("<c:valAx>"); at != std::string::npos; at = xml.find("<c:valAx>", at + 1))
      ++value_axes;
    if (value_axes == 2) {
      ++dual;
      EXPECT_NE(xml.find("<c:axPos val=\"r\"/>"), std::string::npos) << name;
      EXPECT_NE(xml.find("<c:crosses val=\"max\"/>"), std::string::npos) << name;
    }
  }
  EXPECT_EQ(charts, 3);
  EXPECT_EQ(dual, 2);
}

}  // namespace

TEST(ExcelCalc, RecalculatedByLibreOffice) {
  recalculated_workbook();
  {
    SCOPED_TRACE("RecordsFromAllThreeSources");
    RecordsFromAllThreeSources();
  }
  {
    SCOPED_TRACE("TrainingMaxesByCycle");
    TrainingMaxesByCycle();
  }
  {
    SCOPED_TRACE("StartHereBoardAndJumpLevels");
    StartHereBoardAndJumpLevels();
  }
  {
    SCOPED_TRACE("MonthSheetTargetsEstimatesAndFlags");
    MonthSheetTargetsEstimatesAndFlags();
  }
  {
    SCOPED_TRACE("BodySheet");
    BodySheet();
  }
  {
    SCOPED_TRACE("ProgressCheckpoints");
    ProgressCheckpoints();
  }
  {
    SCOPED_TRACE("OnlyProgressShowsNotAvailable");
    OnlyProgressShowsNotAvailable();
  }
  {
    SCOPED_TRACE("SecondAxesUnderstood");
    SecondAxesUnderstood();
  }
  delete x_;
  delete dir_;
}
