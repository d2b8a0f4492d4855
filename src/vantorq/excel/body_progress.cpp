// "Body" (weekly bodyweight, monthly body fat, measuring guide) and "Progress"
// (checkpoint table and the three charts).

#include "vantorq/excel/book.h"
#include "vantorq/exercises.h"
#include "vantorq/program.h"
#include "vantorq/tracking.h"

namespace vantorq::excel {

namespace {

// Charts are 18 cm wide and 9 cm high; the writer's default is 480 x 288 pixels at 96 dpi.
constexpr double CHART_X_SCALE = 18.0 / 2.54 * 96.0 / 480.0;
// Worked through: 9 cm is 9 / 2.54 * 96 = 340.2 pixels, so the scale is 340.2 / 288 = 1.18; the
// width comes to 680.3 / 480 = 1.42.
constexpr double CHART_Y_SCALE = 9.0 / 2.54 * 96.0 / 288.0;

// `name` is a cell formula such as =Body!$C$3, not plain text, so the legend follows whatever that
// header cell says.
lxw_chart_series* add_series(lxw_chart* chart, const std::string& categories, const std::string& values,
                             const std::string& name) {
  lxw_chart_series* s = chart_add_series(chart, categories.c_str(), values.c_str());
  chart_series_set_name(s, name.c_str());
  return s;
}

// Takes a 1-based row and column like the Book's cell helpers, while the writer counts from 0: row
// 12, column 1 puts the top left corner at A12.
void insert_chart(lxw_worksheet* ws, int row, int col, lxw_chart* chart) {
  lxw_chart_options opt{};
  opt.x_scale = CHART_X_SCALE;
  opt.y_scale = CHART_Y_SCALE;
  worksheet_insert_chart_opt(ws, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(col - 1), chart, &opt);
}

}  // namespace

// Lays two tables side by side from row 4: weeks in columns A to C and months in E to L, with D as
// the gap. Dates and measurements are formulas over "Start Here" and the month sheets.
// progress_sheet() names these rows and columns in fixed ranges, so moving a table means changing
// those strings as well.
void Book::body_sheet() {
  Sheet& ws = sheet("Body");
  worksheet_set_tab_color(ws.ws, CRIMSON);
  const Style box = Style{}.boxed();

  put(ws, 1, 1, std::string("BODYWEIGHT - weekly"), section_style());
  put(ws, 1, 2, std::string("Collected from each week's row on the month sheets."));
  header(ws, 3, {"Week", "Week of", "Bodyweight"});
  for (int w = 0; w <= WEEKS; ++w) {
    const int r = 4 + w;
    // Passed as a double so that the linked cell still holds a number: the lookups on "Progress"
    // compare column A with the checkpoint week.
    link(ws, 1, r, static_cast<double>(w), month_sheet(month_of(w)), box);
    // Week 1 begins on the start date in B8, week 3 is 14 days later, and week 0 gets -7, the week
    // before the start.
    put(ws, 2, r, Formula{"='Start Here'!$B$8+" + std::to_string((w - 1) * 7)}, Style{box}.fmt(DATE_FMT));
    // Needs an entry for each week from 0 to WEEKS, so bw_refs must be filled before this runs;
    // at() throws std::out_of_range otherwise.
    const std::string& ref = bw_refs.at(w);
    // A bare reference to an empty cell would give 0. The IF passes the gap on as "", which the
    // lookups on "Progress" test for.
    put(ws, 3, r, Formula{"=IF(" + ref + "=\"\",\"\"," + ref + ")"}, box);
  }

  put(ws, 5, 1, std::string("BODY FAT - monthly"), section_style());
  put(ws, 5, 2, std::string("Entered at the top of each month sheet. Same method, place and time of day every month."));
  header(ws, 3,
         {"Month", "Test around", "Date tested", "Body fat %", "Method", "Weight at test", "Lean mass", "Fat mass"}, 5);
  for (int m = 0; m <= MONTHS; ++m) {
    const int r = 4 + m;
    const std::string rs = std::to_string(r);
    // Months are 28 days long here: month 1 falls on the start date and month 3 is 56 days later.
    // Month 0 shares the start date with month 1.
    put(ws, 6, r, Formula{"='Start Here'!$B$8+" + std::to_string(m >= 1 ? (m - 1) * 28 : 0)}, Style{box}.fmt(DATE_FMT));
    std::string pct, method, weight;
    if (m == 0) {
      put(ws, 5, r, std::string("Start"), box);
      put(ws, 7, r, Formula{"='Start Here'!$B$8"}, Style{box}.fmt(DATE_FMT));
      pct = "'Start Here'!$B$11";
      method = "'Start Here'!$B$12";
      weight = "'Start Here'!$B$10";
    } else {
      const std::string q = "'" + month_sheet(m) + "'!";
      link(ws, 5, r, static_cast<double>(m), month_sheet(m), box);
      put(ws, 7, r, Formula{"=IF(" + q + "D3=\"\",\"\"," + q + "D3)"}, Style{box}.fmt(DATE_FMT));
      pct = q + "F3";
      method = q + "H3";
      weight = q + "J3";
    }
    put(ws, 8, r, Formula{"=IF(" + pct + "=\"\",\"\"," + pct + ")"}, box);
    put(ws, 9, r, Formula{"=IF(" + method + "=\"\",\"\"," + method + ")"}, box);
    put(ws, 10, r, Formula{"=IF(" + weight + "=\"\",\"\"," + weight + ")"}, box);
    // Both results stay empty until weight and percentage are there. A weight of 80 at 20 % gives
    // 80 * (1 - 0.2) = 64 lean and 16 fat.
    put(ws, 11, r, Formula{"=IF(OR(H" + rs + "=\"\",J" + rs + "=\"\"),\"\",ROUND(J" + rs + "*(1-H" + rs + "/100),1))"},
        box);
    put(ws, 12, r, Formula{"=IF(OR(H" + rs + "=\"\",J" + rs + "=\"\"),\"\",ROUND(J" + rs + "*H" + rs + "/100,1))"},
        box);
  }

  // The measuring guide, one line per row.
  std::string_view guide = BODYFAT_GUIDE;
  // Starts below the month table, whose last row is 17.
  int r = 20;
  while (!guide.empty()) {
    // On the last line find() gives npos, so substr() takes all that is left and the empty view
    // set next ends the loop.
    std::size_t nl = guide.find('\n');
    std::string line(guide.substr(0, nl));
    guide = nl == std::string_view::npos ? std::string_view{} : guide.substr(nl + 1);
    // Headings are told by their text alone: two fixed lines, and any line ending in ")".
    // Rewording the guide can therefore change what is shown in bold.
    const bool heading = line == "How to measure body fat once a month" || line == "For every method" ||
                         (!line.empty() && line.back() == ')');
    if (!line.empty()) put(ws, 5, r, line, heading ? Style{}.b().fg(PURPLE) : Style{});
    ++r;
  }
  widths(ws, {7, 12, 12, 3, 7, 12, 12, 11, 22, 13, 11, 10});
}

// Builds the checkpoint table in rows 4 to 8 first, then the charts that read it and the tables on
// "Body". The lifts take one column each from C on, so the bodyweight and body fat columns move
// with the number of main lifts.
void Book::progress_sheet() {
  Sheet& ws = sheet("Progress");
  worksheet_set_tab_color(ws.ws, CRIMSON);
  const auto& main = MAIN();
  const int n = static_cast<int>(main.size());
  const Style box = Style{}.boxed();

  put(ws, 1, 1, std::string("PROGRESS - strength vs bodyweight and body fat"), Style{}.b().sz(14).fg(PURPLE));
  std::vector<std::string> head{"Checkpoint", "Week"};
  head.insert(head.end(), main.begin(), main.end());
  head.push_back("Bodyweight");
  head.push_back("Body fat %");
  header(ws, 3, head);

  const char* labels[] = {"Start", "After cycle 1", "After cycle 2", "After cycle 3", "After cycle 4"};
  for (int i = 0; i < 5; ++i) {
    const int r = 4 + i;
    const int week = CYCLE_WEEKS * i + 1;
    put(ws, 1, r, std::string(labels[i]), box);
    put(ws, 2, r, static_cast<double>(week), box);
    const std::string col(1, static_cast<char>('E' + i));
    for (int j = 0; j < n; ++j) {
      const std::string ref = "Maxes!" + col + std::to_string(row_of.at(main[static_cast<std::size_t>(j)]));
      // NA() rather than "" because a line chart leaves #N/A out, while it draws text as zero.
      put(ws, 3 + j, r, Formula{"=IF(" + ref + "=\"\",NA()," + ref + ")"}, Style{box}.fmt(WHOLE_FMT));
    }
    // The division gives 1 where the week is reached and a weight is entered, and an error
    // elsewhere. Looking up 2, which is larger than any 1, then lands on the last match: the
    // latest weight up to that week. With no match the starting weight stands in.
    put(ws, 3 + n, r,
        Formula{"=IFERROR(LOOKUP(2,1/((Body!$A$4:$A$56<=B" + std::to_string(r) +
                ")*(Body!$C$4:$C$56<>\"\")),Body!$C$4:$C$56),IF('Start Here'!$B$10=\"\",NA(),'Start Here'!$B$10))"},
        box);
    // ROW() - 4 turns rows 4 to 17 into months 0 to 13, so the same lookup finds the latest
    // percentage up to the checkpoint's month.
    put(ws, 4 + n, r,
        Formula{"=IFERROR(LOOKUP(2,1/((ROW(Body!$H$4:$H$17)-4<=" + std::to_string(month_of(week)) +
                ")*(Body!$H$4:$H$17<>\"\")),Body!$H$4:$H$17),NA())"},
        box);
  }
  put(ws, 1, 10,
      std::string(
          "Strength = training max at each checkpoint (best estimated 1RM so far). #N/A just means no data yet."));

  // Strength against bodyweight; the bodyweight series moves to its own axis when finishing.
  lxw_chart* strength = workbook_add_chart(wb_, LXW_CHART_LINE);
  chart_title_set_name(strength, "Strength (est. 1RM) vs bodyweight");
  // Runs to n inclusive: the column after the last lift is bodyweight, which belongs in this chart
  // too.
  for (int j = 0; j <= n; ++j) {
    const std::string c = col_name(3 + j);
    add_series(strength, "=Progress!$A$4:$A$8", "=Progress!$" + c + "$4:$" + c + "$8", "=Progress!$" + c + "$3");
  }
  chart_axis_set_name(strength->y_axis, "Estimated 1RM");
  // The series is identified by its name cell, written as in add_series() but without the "=", so
  // both must point to the same header.
  second_axes.push_back({"Progress!$" + col_name(3 + n) + "$3", 200, "Bodyweight"});
  insert_chart(ws.ws, 12, 1, strength);

  lxw_chart* weight = workbook_add_chart(wb_, LXW_CHART_LINE);
  chart_title_set_name(weight, "Bodyweight (weekly)");
  add_series(weight, "=Body!$A$4:$A$56", "=Body!$C$4:$C$56", "=Body!$C$3");
  chart_axis_set_name(weight->y_axis, "Bodyweight");
  chart_axis_set_name(weight->x_axis, "Week");
  insert_chart(ws.ws, 3, 12, weight);

  lxw_chart* fat = workbook_add_chart(wb_, LXW_CHART_LINE);
  chart_title_set_name(fat, "Body fat % and lean mass (monthly)");
  add_series(fat, "=Body!$E$4:$E$17", "=Body!$H$4:$H$17", "=Body!$H$3");
  add_series(fat, "=Body!$E$4:$E$17", "=Body!$K$4:$K$17", "=Body!$K$3");
  chart_axis_set_name(fat->y_axis, "Body fat %");
  chart_axis_set_name(fat->x_axis, "Month");
  second_axes.push_back({"Body!$K$3", 300, "Lean mass"});
  insert_chart(ws.ws, 22, 12, fat);

  // In the order of the header row: checkpoint, week, n lifts, bodyweight, body fat.
  std::vector<double> w{16, 7};
  w.insert(w.end(), static_cast<std::size_t>(n), 11);
  w.push_back(12);
  w.push_back(11);
  widths(ws, w);
}

}  // namespace vantorq::excel
