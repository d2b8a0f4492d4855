// The "Start Here" sheet: intake, starting maxes and the dashboard.

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>

#include "vantorq/edition.h"
#include "vantorq/excel/book.h"
#include "vantorq/exercises.h"
#include "vantorq/prilepin.h"
#include "vantorq/program.h"

namespace vantorq::excel {

namespace {

// Builds the workbook's first sheet, from the stored intake answers at the top left to the
// instructions at the bottom right. Book::start_sheet runs the block functions in order; each
// writes cells through the shared Book, and the right-hand blocks take their first row from the
// one above. The boards hold formulas rather than results, so they follow the PRs sheet and the
// intake cells as the user types. Book::row_of must already hold the PRs rows of the main lifts
// and jumps, while Book::jump_targets is filled here for formulas that need a target's cell.
struct IntakeRow {
  const char* label;
  const char* key;
};
// The order here is the order of rows on the sheet, and each key must match a branch of
// intake_value() or its cell stays blank. Drop-downs and formulas address some of these rows by
// fixed cell, so moving an entry means changing those as well.
constexpr std::array<IntakeRow, 10> INTAKE{{
    {"Name (optional)", "name"},
    {"Units (lb or kg)", "units"},
    {"Round weights to nearest", "increment"},
    {"Start date (a Monday)", "start"},
    {"HEIGHT (inches if lb, cm if kg)", "height"},
    {"STARTING BODYWEIGHT", "bodyweight_start"},
    {"Starting body fat % (optional)", "bodyfat_start"},
    {"Body fat method", "bodyfat_method"},
    {"Age (optional)", "age"},
    {"Sex (optional)", "sex"},
}};

// Each entry takes one sheet row, and an empty one keeps its row as a gap. The size must match the
// number of entries: a missing one would be a null pointer, which instructions() cannot turn into
// a string.
constexpr std::array<const char*, 16> INSTRUCTIONS{
    "How to use this workbook",
    "1. STEP 1 (left): fill in the intake - especially HEIGHT (sets your jump standards) and bodyweight.",
    "2. STEP 2: enter starting maxes you know (any movement, weight and reps), OR run the Baseline sheet (week 0).",
    "   Variations you haven't done yet are estimated from the main lift until you log them.",
    "3. Each month has its own sheet (Month 01-13, links above). Every set has its own row, already filled in",
    "   with the target weight and reps. Overwrite anything that was different, pick RPE if you like, and",
    "   put a mark (the dropdown's check) in Done. Only sets marked Done count toward PRs and maxes.",
    "4. Bodyweight: once a week, on each week's purple header row. Body fat: once a month, at the top of each",
    "   month sheet (see the Body sheet for how to prepare for a Bod Pod, InBody or hydrostatic test).",
    "5. Every 12th week (end of months 3, 6, 9, 12) is a test week. Those numbers become next cycle's maxes.",
    "6. PR board and jump standards below update as you log. PRs sheet = every movement and variation.",
    "   Progress sheet charts strength next to bodyweight and body fat.",
    "7. Train 3 days a week (Mon/Wed/Fri). Warm up before every main lift: empty bar x 10, then 3-4 sets up.",
    "",
    "Eat enough to grow: a small calorie surplus and ~0.7-1 g protein per lb bodyweight (1.6-2.2 g/kg). Sleep 7-9 h.",
    "",
};

// A key has three states. One that is absent gives the fallback, one that is present but holds
// nothing gives a blank cell, and otherwise the stored value is used. A cleared answer therefore
// stays cleared instead of getting the default back: units without a key show "lb", but units
// stored as empty show nothing.
template <class T>
CellValue key_value(const Key<T>& k, CellValue fallback) {
  if (!k) return fallback;
  if (!*k) return std::monostate{};
  return CellValue{**k};
}

// True when there is at least one capital and no small letter; digits, spaces and signs do not
// count either way. "STARTING BODYWEIGHT" passes, while "HEIGHT (inches if lb, cm if kg)" fails on
// its small letters and needs the prefix test in intake_step(). A text without letters gives
// false.
bool is_upper(std::string_view s) {
  bool cased = false;
  for (char c : s) {
    if (std::islower(static_cast<unsigned char>(c))) return false;
    if (std::isupper(static_cast<unsigned char>(c))) cased = true;
  }
  return cased;
}

// Shortest round-trip decimal text, with ".0" on whole numbers (0.72, 1.0, 19.0).
std::string decimal(double v) {
  // The shortest form of a double needs at most 24 characters, so the buffer cannot run out.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  // Text with an exponent is left alone, since ".0" after it would not be a number.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Pixel size of a PNG and its resolution in dots per inch (96 when not given).
bool png_info(const std::string& path, double& w, double& h, double& xdpi, double& ydpi) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // 24 bytes cover the signature (8), the first chunk's length and type (8), and the width and
  // height (8), so the two reads at 16 and 20 stay inside the data.
  if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) return false;
  auto be32 = [&](std::size_t at) {
    // PNG stores numbers with the high byte first. Going through unsigned char keeps bytes from
    // 0x80 up from being sign-extended into the higher bits.
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 3]));
  };
  w = be32(16);
  h = be32(20);
  xdpi = ydpi = 96;
  // Chunks start after the 8-byte signature.
  std::size_t at = 8;
  while (at + 8 <= data.size()) {
    std::uint32_t len = be32(at);
    std::string type = data.substr(at + 4, 4);
    // The unit byte 1 means pixels per metre, and 0.0254 metres make an inch: 3780 per metre gives
    // about 96 dpi. With any other unit the numbers are just an aspect ratio, so 96 stays.
    if (type == "pHYs" && at + 17 <= data.size() && data[at + 16] == 1) {
      xdpi = be32(at + 8) * 0.0254;
      ydpi = be32(at + 12) * 0.0254;
    }
    // The resolution chunk must come before the image data, so there is nothing more to find from
    // here on.
    if (type == "IDAT" || type == "IEND") break;
    // A chunk is its data plus 12 bytes of length, type and checksum.
    at += 12 + len;
  }
  return w > 0 && h > 0;
}

// The sheet's rows, block by block: the left column holds the two steps, the
// right column (from column F) the boards and guides, stacked top to bottom.

void title_rows(Book& b, Sheet& ws) {
  std::string title = app_name();
  // toupper() is undefined for negative values, hence the cast to unsigned char.
  for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  b.put(ws, 1, 1, title, Style{}.b().sz(22).fg(PURPLE));
  b.put(ws, 1, 2, std::string("1-year strength, mass & power program  -  yellow cells are yours to fill in"),
        Style{}.i().fg(CRIMSON));
  double w = 0, h = 0, xdpi = 96, ydpi = 96;
  if (!b.logo.empty() && png_info(b.logo.string(), w, h, xdpi, ydpi)) {
    lxw_image_options opt{};
    // The writer sizes an image by its resolution, so the scale is taken from its size at 96 dpi.
    // A width of 600 pixels at 300 dpi counts as 192, and 150 / 192 = 0.78 brings it to 150.
    // Height is scaled separately, so a logo that is not square is stretched to a 150 by 150
    // square.
    opt.x_scale = 150.0 / (w * 96.0 / xdpi);
    opt.y_scale = 150.0 / (h * 96.0 / ydpi);
    // The writer takes a 0-based row and then column, unlike put(), which takes a 1-based column
    // and then row; this is cell N1.
    worksheet_insert_image_opt(ws.ws, 0, 13, b.logo.c_str(), &opt);  // a failure leaves the sheet without it
  }
  b.put(ws, 1, 3, std::string(SHOULDER_TIP), Style{}.b().fg(IVORY).bg(CRIMSON));
  b.blanks(ws, 2, 13, 3, Style{}.bg(CRIMSON));
}

// The stored value of an intake key, or the workbook's default for it.
CellValue intake_value(const WorkbookData& data, std::string_view key) {
  if (key == "name") return key_value(data.name, std::monostate{});
  if (key == "units") return key_value(data.units, std::string("lb"));
  if (key == "increment") return key_value(data.increment, 5.0);
  // Unlike the other keys, a start date stored as empty also gets the default, so the cell always
  // holds a date.
  if (key == "start") return data.start && *data.start ? CellValue{**data.start} : CellValue{next_monday()};
  if (key == "height") return key_value(data.height, std::monostate{});
  if (key == "bodyweight_start") return key_value(data.bodyweight_start, std::monostate{});
  if (key == "bodyfat_start") return key_value(data.bodyfat_start, std::monostate{});
  if (key == "bodyfat_method") return key_value(data.bodyfat_method, std::monostate{});
  if (key == "age") return key_value(data.age, std::monostate{});
  if (key == "sex") return key_value(data.sex, std::monostate{});
  return std::monostate{};
}

// Writes a label in column A and its input in column B for each INTAKE entry, then attaches the
// drop-downs.
void intake_step(Book& b, Sheet& ws) {
  b.put(ws, 1, 4, std::string("STEP 1 - INTAKE (fill in first)"), step_style());
  for (std::size_t i = 0; i < INTAKE.size(); ++i) {
    const int row = INTAKE_FIRST + static_cast<int>(i);
    const std::string label = INTAKE[i].label;
    Style ls = Style{}.boxed();
    if (is_upper(label) || label.rfind("HEIGHT", 0) == 0 || label.rfind("STARTING", 0) == 0) ls.b().fg(PURPLE);
    b.put(ws, 1, row, label, ls);
    const std::string_view key = INTAKE[i].key;
    Style vs;
    if (key == "start") vs.fmt(DATE_FMT);
    b.input(ws, 2, row, intake_value(b.data, key), vs);
  }
  b.put(ws, 1, 15,
        std::string(
            "Height sets your box / broad jump standards. Bodyweight is then logged weekly on the month sheets."));
  // These rows follow from INTAKE's order with the first entry in row 5: units in 6, body fat
  // method in 12, sex in 14.
  b.dv(ws, "\"lb,kg\"").add(2, 6);
  b.dv(ws, "\"Male,Female\"").add(2, 14);
  b.dv(ws, b.method_list).add(2, 12);
}

// The table shows the stored baseline if there is one, and otherwise suggests movements with
// weight and reps left open.
void starting_maxes_step(Book& b, Sheet& ws) {
  b.put(ws, 1, 17, std::string("STEP 2 - STARTING MAXES (any movement or variation)"), step_style());
  b.header(ws, 18, {"Exercise", "Weight / height", "Reps", "Est. 1RM"});
  b.dv(ws, b.ex_list).add(1, BASE_FIRST, 1, BASE_FIRST + BASE_ROWS - 1);
  const auto& main = MAIN();
  std::vector<std::string> defaults(main.begin(), main.end());
  for (const char* d :
       {"Box Squat", "Close-Grip Bench Press", "Romanian Deadlift", "Box Jump", "Broad Jump", "Vertical Jump"})
    defaults.emplace_back(d);
  const auto& baseline = b.data.baseline;
  for (int r = BASE_FIRST; r < BASE_FIRST + BASE_ROWS; ++r) {
    const std::size_t i = static_cast<std::size_t>(r - BASE_FIRST);
    CellValue exercise, weight, reps;
    // Suggestions appear only when no baseline is stored at all. With two stored entries, the
    // third row and those after it are blank, so suggested movements do not mix with the user's
    // own.
    if (i < baseline.size()) {
      exercise = baseline[i].exercise;
      weight = baseline[i].weight;
      reps = baseline[i].reps;
    } else if (baseline.empty() && i < defaults.size()) {
      exercise = defaults[i];
    }
    b.input(ws, 1, r, exercise);
    b.input(ws, 2, r, weight);
    b.input(ws, 3, r, reps);
    const std::string rs = std::to_string(r);
    // The estimate is a formula over the row's weight (B) and reps (C), so it follows what the
    // user types.
    b.put(ws, 4, r, Formula{e1rm_formula("B" + rs, "C" + rs)}, Style{}.boxed().b());
  }
  b.put(ws, 1, 59, std::string("Jumps: enter the height or distance as 'Weight / height' with reps = 1."));
}

// The PR board of the main lifts from row 4; returns the first row after it.
int pr_board(Book& b, Sheet& ws) {
  const auto& main = MAIN();
  const int n = static_cast<int>(main.size());
  b.put(ws, 6, 4, std::string("PR BOARD"), step_style());
  b.header(ws, 5, {"Lift", "Best est. 1RM", "1RM", "3RM", "5RM", "10RM"}, 6);
  std::string total = "=";
  for (int i = 0; i < n; ++i) {
    const int row = 6 + i;
    const std::string& lift = main[static_cast<std::size_t>(i)];
    // at() throws for a lift without a PRs row, so a missing one stops the build instead of giving
    // a wrong reference.
    const std::string pr = std::to_string(b.row_of.at(lift));
    b.put(ws, 6, row, lift, Style{}.b().boxed());
    b.put(ws, 7, row, Formula{"=PRs!C" + pr}, Style{}.fmt(HIDE_ZERO).b().fg(PURPLE).boxed());
    // The PRs columns for 1, 3, 5 and 10 reps are not adjacent; their order must match the headers
    // above.
    const char* cols[] = {"D", "F", "H", "K"};
    for (int k = 0; k < 4; ++k)
      b.put(ws, 8 + k, row, Formula{"=PRs!" + std::string(cols[k]) + pr}, Style{}.fmt(HIDE_ZERO).boxed());
    // Grows into "=G6+G7+..." over the estimated maxes in column G.
    total += (i ? "+G" : "G") + std::to_string(row);
  }
  b.put(ws, 6, 6 + n, std::string("Total (e1RM)"), Style{}.b());
  b.put(ws, 7, 6 + n, Formula{total}, Style{}.fmt(HIDE_ZERO).b().fg(CRIMSON));
  return 6 + n + 1;
}

// The formula of one jump standard's target at one level.
std::string jump_target_formula(const JumpRule& rule) {
  // An absolute rule is a fixed height, chosen by the units cell B6; anything but "kg" gives
  // inches. A value equal to one step's height is written with decimal(), the others with
  // fmt_num().
  if (rule.kind == JumpRuleKind::absolute) {
    auto plain = [](double v, double step) { return v == step ? decimal(v) : fmt_num(v); };
    return "=IF('Start Here'!$B$6=\"kg\"," + plain(rule.centimetres, step_height("cm")) + "," +
           plain(rule.inches, step_height("in")) + ")";
  }
  // A ratio rule multiplies the height in B9: 70 at a ratio of 1.25 gives 87.5. Without a height
  // the result is text, which the level formula in jump_standards() checks for.
  return "=IF('Start Here'!$B$9=\"\",\"enter height\",ROUND('Start Here'!$B$9*" + decimal(rule.ratio) + ",1))";
}

// The jump standards table from row `t`, the lifter's best and level under it.
void jump_standards(Book& b, Sheet& ws, int t) {
  b.put(ws, 6, t, std::string("PLYOMETRIC STANDARDS (from your height)"), step_style());
  b.header(ws, t + 1, {"Level", "Box Jump", "Broad Jump", "Vertical Jump"}, 6);
  for (std::size_t lv = 0; lv < LEVELS.size(); ++lv) {
    const int row = t + 2 + static_cast<int>(lv);
    b.put(ws, 6, row, std::string(LEVELS[lv]), Style{}.b().boxed());
    for (std::size_t j = 0; j < JUMP_STANDARDS.size(); ++j) {
      const int col = 7 + static_cast<int>(j);
      b.put(ws, col, row, Formula{jump_target_formula(JUMP_STANDARDS[j].levels[lv].rule)}, Style{}.boxed().center());
      // Keeps the target's absolute address by exercise and level. With t = 20, the first jump's
      // lowest level is 'Start Here'!$G$22.
      b.jump_targets[{std::string(JUMP_STANDARDS[j].exercise), std::string(LEVELS[lv])}] =
          "'Start Here'!$" + col_name(col) + "$" + std::to_string(row);
    }
  }
  // The fixed rows from here on rely on exactly four levels, in t + 2 to t + 5.
  b.put(ws, 6, t + 6, std::string("Your best"), Style{}.b().fg(PURPLE));
  b.put(ws, 6, t + 7, std::string("Your level"), Style{}.b().fg(PURPLE));
  for (std::size_t j = 0; j < JUMP_STANDARDS.size(); ++j) {
    const int col = 7 + static_cast<int>(j);
    const std::string best = "PRs!D" + std::to_string(b.row_of.at(std::string(JUMP_STANDARDS[j].exercise)));
    b.put(ws, col, t + 6, Formula{"=" + best}, Style{}.fmt(HIDE_ZERO));
    auto std_ref = [&](int lv) { return cell_ref(col, t + 2 + lv); };
    // Levels are tested from the highest down, so the first one reached is the answer: with
    // targets 12, 18, 24 and 30, a best of 25 fails 30, passes 24 and reads "Proficient". The
    // number check comes first because a spreadsheet ranks text above any number, so without a
    // height every comparison would fail and the result would read "Below beginner".
    const std::string f = "=IF(" + best + "=0,\"Not tested\",IF(NOT(ISNUMBER(" + std_ref(3) +
                          ")),\"Enter height\",IF(" + best + ">=" + std_ref(3) + ",\"Elite\",IF(" + best +
                          ">=" + std_ref(2) + ",\"Proficient\",IF(" + best + ">=" + std_ref(1) +
                          ",\"Intermediate\",IF(" + best + ">=" + std_ref(0) + ",\"Beginner\",\"Below beginner\"))))))";
    b.put(ws, col, t + 7, Formula{f}, Style{}.b().fg(CRIMSON).center());
  }
  b.put(ws, 6, t + 8,
        std::string("Box: 1 step / above knee / chest / head height.  Broad: 3/4, 1x, 1.25x, 1.5x your height.  "
                    "Vertical: 12 / 18 / 24 / 30 in (rules of thumb)."));
}

// Names go in column F and descriptions in H, one row per entry under the title. start_sheet()
// leaves 11 rows for the block, so more than ten entries would run into the chart below.
void plyometrics_guide(Book& b, Sheet& ws, int g) {
  b.put(ws, 6, g, std::string("PLYOMETRICS GUIDE - how to do and measure each move"), step_style());
  for (std::size_t i = 0; i < PLYO_GUIDE.size(); ++i) {
    b.put(ws, 6, g + 1 + static_cast<int>(i), std::string(PLYO_GUIDE[i].first), Style{}.b().fg(GREEN));
    b.put(ws, 8, g + 1 + static_cast<int>(i), std::string(PLYO_GUIDE[i].second));
  }
}

// Labels are paired with ZONES by position, so both must keep the same order and there can be no
// more zones than the four labels.
void prilepin_chart(Book& b, Sheet& ws, int p) {
  b.put(ws, 6, p, std::string("PRILEPIN'S CHART"), step_style());
  b.header(ws, p + 1, {"% of max", "Reps per set", "Optimal total", "Total range"}, 6);
  const char* labels[] = {"Under 70%", "70-80%", "80-90%", "90%+"};
  for (std::size_t z = 0; z < ZONES.size(); ++z) {
    const Zone& zone = ZONES[z];
    const int row = p + 2 + static_cast<int>(z);
    const Style st = Style{}.boxed().center();
    b.put(ws, 6, row, std::string(labels[z]), st);
    b.put(ws, 7, row, std::to_string(zone.reps_per_set.first) + "-" + std::to_string(zone.reps_per_set.second), st);
    // Written as a number, while the ranges beside it are text such as "12-24".
    b.put(ws, 8, row, static_cast<double>(zone.optimal_total), st);
    b.put(ws, 9, row, std::to_string(zone.total_range.first) + "-" + std::to_string(zone.total_range.second), st);
  }
  b.put(ws, 6, p + 6, std::string("Every loaded session's sets x reps come from this chart."));
}

// Links to every month sheet, four a row, in the colour of the month's last phase.
void month_links(Book& b, Sheet& ws, int k) {
  b.put(ws, 6, k, std::string("GO TO MONTH"), step_style());
  for (int m = 0; m <= MONTHS; ++m) {
    const std::vector<int> weeks = month_weeks(m);
    std::string text =
        m == 0 ? "Baseline (wk 0)"
               : month_sheet(m) + " (wk " + std::to_string(weeks.front()) + "-" + std::to_string(weeks.back()) + ")";
    Style st;
    for (const Session& s : b.sessions)
      if (s.week == weeks.back()) {
        st.fill = phase_fill(s.phase);
        break;
      }
    // Links sit in every second column, four to a row: m = 5 lands in column 8 of row k + 2.
    b.link(ws, 6 + 2 * (m % 4), k + 1 + m / 4, text, month_sheet(m), st);
  }
}

// An empty line writes no cell but still moves the next one down, and the first line is styled as
// the block's heading.
void instructions(Book& b, Sheet& ws, int first) {
  for (std::size_t i = 0; i < INSTRUCTIONS.size(); ++i) {
    const std::string line = INSTRUCTIONS[i];
    if (!line.empty()) b.put(ws, 6, first + static_cast<int>(i), line, i == 0 ? step_style() : Style{});
  }
}

}  // namespace

void Book::start_sheet() {
  // The formulas and jump targets refer to the sheet by this exact name, so a rename must change
  // them too.
  Sheet& ws = sheet("Start Here");
  worksheet_set_tab_color(ws.ws, PURPLE);
  title_rows(*this, ws);
  intake_step(*this, ws);
  starting_maxes_step(*this, ws);

  // The distances from here on are each block's height plus its gap. The jump table, for example,
  // ends at its note in row t + 8, so the guide starts at t + 10. A block that grows needs its
  // distance raised, or the next one overwrites its last rows.
  const int standards = pr_board(*this, ws) + 1;
  jump_standards(*this, ws, standards);
  const int guide = standards + 10;
  plyometrics_guide(*this, ws, guide);
  const int chart = guide + 11;
  prilepin_chart(*this, ws, chart);
  const int links = chart + 8;
  month_links(*this, ws, links);
  instructions(*this, ws, links + 6);

  // The fifth width, 3, is the narrow gap between the steps in A to D and the boards from F on.
  widths(ws, {34, 14, 8, 11, 3, 18, 15, 15, 15, 10, 10, 10, 10, 10});
}

}  // namespace vantorq::excel
