// "Baseline" and Month 01 to Month 13: one row per planned set.

#include <cctype>
#include <initializer_list>
#include <string_view>

#include "vantorq/excel/book.h"
#include "vantorq/exercises.h"
#include "vantorq/program.h"

namespace vantorq::excel {

namespace {

constexpr std::uint32_t NOTE_GREY = 0x666666;
constexpr std::uint32_t ACCESSORY_TEXT = 0x333333;
const std::vector<std::string> COLS{
    "Day",          "Date",   "Exercise / set",         "Scheme",      "Target reps", "% TM",
    "Training max", "Target", "Actual weight / height", "Actual reps", "RPE",         "Done",
    "Est. 1RM",     "PR",     "Notes / guidance"};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "+{offset}" as a signed whole number after the plus sign ("+-7", "+0", "+14").
std::string plus_offset(int offset) { return "+" + std::to_string(offset); }

}  // namespace

// Estimates from above how many cells and formula bytes a month needs. A week with one session of
// one exercise at 3 sets gives 40 + 35 + 21 + 30 = 126 cells and 256 + 128 + 200 + 720 = 1304
// bytes.
void Book::reserve_month(SheetCells& cells, const std::vector<int>& weeks) const {
  // The cells as written, before the later ones at a place replace the
  // earlier: a banded row's 15 blanks come first. The formulas' bytes are
  // bounds of the longest ones below.
  std::size_t count = 40, bytes = 256;
  for (int week : weeks)
    for (const Session& s : sessions) {
      if (s.week != week) continue;
      count += 15 + 3 + 15 + 2;  // the week's band (at most once a week) and the day's row
      bytes += 80 + 48;
      for (const Prescription& p : s.exercises) {
        const auto sets = static_cast<std::size_t>(std::max(1, p.sets));
        count += 15 + 6 + 10 * sets;
        bytes += 200 + 240 * sets;
      }
    }
  cells.reserve(count, bytes);
}

void Book::month_sheets() {
  for (int m = 0; m <= MONTHS; ++m) {
    Sheet& ws = sheet(month_sheet(m));
    const std::vector<int> weeks = month_weeks(m);
    // The month's last week decides its cycle, and weeks past the last cycle are called
    // "Transition". weeks must not be empty, as back() and front() are read unchecked.
    const int cycle = m == 0 ? 0 : (weeks.back() - 1) / CYCLE_WEEKS + 1;
    const std::string where = cycle <= CYCLES ? "Cycle " + std::to_string(cycle) : "Transition";
    if (ws.cells) reserve_month(*ws.cells, weeks);

    for (const Session& s : sessions)
      if (s.week == weeks.back()) {
        if (auto fill = phase_fill(s.phase)) worksheet_set_tab_color(ws.ws, *fill);
        break;
      }

    const std::string title = m == 0
                                  ? "BASELINE  -  week 0  -  optional test week (skip it if you entered starting maxes)"
                                  : upper(ws.name) + "  -  weeks " + std::to_string(weeks.front()) + "-" +
                                        std::to_string(weeks.back()) + "  -  " + where;
    // Cell positions are given as column, then row, here and in the other cell helpers.
    put(ws, 1, 1, title, Style{}.b().sz(15).fg(PURPLE));

    if (m > 0) link(ws, 1, 2, "< " + month_sheet(m - 1), month_sheet(m - 1));
    link(ws, 3, 2, std::string("Start Here"), "Start Here");
    if (m < MONTHS) link(ws, 5, 2, month_sheet(m + 1) + " >", month_sheet(m + 1));

    if (m > 0) {
      put(ws, 1, 3, std::string("BODY FAT (once this month)"), Style{}.b().fg(CRIMSON));
      put(ws, 3, 3, std::string("Date"), Style{}.right());
      put(ws, 5, 3, std::string("Body fat %"), Style{}.right());
      put(ws, 7, 3, std::string("Method"), Style{}.right());
      put(ws, 9, 3, std::string("Weight at test"), Style{}.right());
      // Values without a reading stay empty, but their input cells are still written so that the
      // lifter can fill them in.
      CellValue date, pct, method, weight;
      auto it = data.bodyfat.find(m);
      if (it != data.bodyfat.end()) {
        date = it->second.date;
        pct = it->second.percent;
        method = it->second.method;
        if (it->second.weight) weight = *it->second.weight;
      }
      input(ws, 4, 3, date, Style{}.fmt(DATE_FMT));
      input(ws, 6, 3, pct);
      input(ws, 8, 3, method);
      input(ws, 10, 3, weight);
      dv(ws, method_list).add(8, 3);
      link(ws, 12, 3, std::string("How to test"), "Body");
    }
    put(ws, 1, 4,
        std::string("Every set is filled in with the plan. Change what was different, mark Done. Enter bodyweight "
                    "once per week on the purple week rows."),
        Style{}.i().fg(NOTE_GREY));
    header(ws, 5, COLS);
    // Freezes rows 1 to 5 and columns A to C, so the headings and exercise names stay in view; the
    // weeks start at row 6 for that reason.
    worksheet_freeze_panes(ws.ws, 5, 3);

    // Both lists are made once per sheet; session_rows adds the Done and RPE cells of each set row
    // to them.
    ListValidation& done_dv = dv(ws, "\"\u2713\"");
    ListValidation& rpe_dv = dv(ws, "\"6,6.5,7,7.5,8,8.5,9,9.5,10\"");

    int row = 6;
    for (int week : weeks) {
      std::vector<const Session*> days;
      for (const Session& s : sessions)
        if (s.week == week) days.push_back(&s);
      if (days.empty()) continue;
      // emplace keeps an entry that is already there, so the value from a cycle's first week
      // stands. It is taken before this week's sets are written.
      cycle_first_set.emplace(days.front()->cycle, sets_rows());

      const auto fill = phase_fill(days.front()->phase);
      Style band;
      band.fill = fill;
      blanks(ws, 1, 15, row, band);
      Style label = band;
      put(ws, 1, row, upper(week_label(week)), label.b().sz(12).fg(PURPLE));
      Style bwl = band;
      put(ws, 8, row, std::string("Bodyweight:"), bwl.b().fg(PURPLE).right());
      CellValue bw;
      auto it = data.bodyweight.find(week);
      // A stored bodyweight wins. Without one, week 0 follows the Start Here cell, and the IF
      // shows a blank instead of 0 while that cell is empty; other weeks stay blank.
      if (it != data.bodyweight.end()) bw = it->second;
      else if (week == 0) bw = Formula{"=IF('Start Here'!$B$10=\"\",\"\",'Start Here'!$B$10)"};
      input(ws, 9, row, bw);
      // Keeps an absolute reference to the week's bodyweight cell, such as 'Month 01'!$I$6. The
      // quotes are needed because sheet names contain spaces.
      bw_refs[week] = "'" + ws.name + "'!$I$" + std::to_string(row);
      ++row;

      for (const Session* s : days) row = session_rows(ws, *s, row, done_dv, rpe_dv);
      ++row;  // one empty row after the week
    }

    widths(ws, {15, 11, 26, 10, 7, 6, 9, 9, 12, 8, 6, 6, 9, 5, 60});
    worksheet_set_landscape(ws.ws);
    // One page wide and, with 0, as many pages tall as the rows need.
    worksheet_fit_to_pages(ws.ws, 1, 0);
    sheet_done(ws);
  }
}

// Writes the day's row, then for each exercise a heading row and its set rows, and returns the
// first row after them, where the caller puts the next session.
int Book::session_rows(Sheet& ws, const Session& s, int row, ListValidation& done_dv, ListValidation& rpe_dv) {
  // Days from the start date: week 1 adds only the day's own offset, week 3 adds 14 to it, and
  // week 0 goes back 7, which gives formulas such as "+-7".
  const int offset = (s.week - 1) * 7 + DAY_OFFSETS[static_cast<std::size_t>(s.day_index)];
  const Style day_fill = Style{}.bg(DAY_COLOR);
  blanks(ws, 1, 15, row, day_fill);
  put(ws, 1, row, s.day, Style{day_fill}.b());
  put(ws, 2, row, Formula{"='Start Here'!$B$8" + plus_offset(offset)}, Style{day_fill}.b().fmt(DAY_DATE_FMT));
  const int day_row = row;
  ++row;

  // The Maxes column of the cycle: cycle 1 is E, cycle 2 is F, and cycle 0 shares E. One letter is
  // enough up to cycle 22, which is Z.
  const std::string c(1, static_cast<char>('E' + std::max(0, s.cycle - 1)));
  // The set rows' formulas are put together in one string whose room serves them all.
  std::string f;
  // The returned view points into f and the next call overwrites it, so a result cannot be kept
  // across calls.
  auto text = [&f](std::initializer_list<std::string_view> pieces) -> std::string_view {
    f.clear();
    for (std::string_view piece : pieces) f.append(piece);
    return f;
  };
  // at() throws when this entry is missing, even for a session without jumps.
  const std::string& step = jump_targets.at({"Box Jump", "Beginner"});
  for (const Prescription& p : s.exercises) {
    const Exercise* ex = CATALOG().find(p.exercise);
    auto pr_it = row_of.find(p.exercise);
    // One row number serves both the Maxes and the PRs sheet, so an exercise has to stand on the
    // same row in both.
    const std::string pr = pr_it != row_of.end() ? std::to_string(pr_it->second) : "";
    const bool jump = ex && ex->category == "plyo";
    const bool lift = ex && (ex->category == "main" || ex->category == "variation");
    const std::optional<int> reps = reps_number(p.reps);
    const int h = row;
    const std::string hs = std::to_string(h);

    const Style ex_box = Style{}.bg(IVORY).boxed();
    blanks(ws, 1, 15, h, ex_box);
    std::uint32_t name_color = jump ? GREEN : (p.kind != "accessory" ? PURPLE : ACCESSORY_TEXT);
    put(ws, 3, h, p.exercise, Style{ex_box}.b().fg(name_color));
    put(ws, 4, h, p.sets == 0 ? p.reps : std::to_string(p.sets) + " x " + p.reps, ex_box);
    if (p.percent) put(ws, 6, h, *p.percent, ex_box);
    if (lift && s.week != 0) put(ws, 7, h, Formula{"=Maxes!" + c + pr}, Style{ex_box}.fmt(WHOLE_FMT));

    std::string target;
    if (p.percent) {
      // With a training max of 205 at 75 %, this is 153.75, rounded to 155 when the step in 'Start
      // Here'!B7 is 5. In week 0 no training max is written, so the target stays blank.
      target = "=IF(OR(G" + hs + "=\"\",F" + hs + "=\"\"),\"\",MROUND(G" + hs + "*F" + hs + "/100,'Start Here'!$B$7))";
    } else if (lift && s.week != 0 && reps) {
      // Turns the estimate in column M around: a max of 200 for 10 reps gives 200 / (1 + 10/30) =
      // 150. A single is the max itself.
      const std::string div = *reps == 1 ? "1" : "(1+" + std::to_string(*reps) + "/30)";
      target = "=IF(G" + hs + "=\"\",\"\",MROUND(G" + hs + "/" + div + ",'Start Here'!$B$7))";
    } else if (jump && s.week == 0) {
      if (p.exercise == "Box Jump") target = "=" + step;
    } else if (jump) {
      const std::string mx = "Maxes!" + c + pr;
      // N() turns a blank or text into 0, so without a recorded max the box jump falls back to the
      // beginner's target and other jumps show nothing.
      target = "=IF(N(" + mx + ")>0," + mx + "," + (p.exercise == "Box Jump" ? step : std::string("\"\"")) + ")";
    }
    if (!target.empty()) put(ws, 8, h, Formula{target}, Style{ex_box}.b());
    if (!p.note.empty()) put(ws, 15, h, p.note, ex_box);
    ++row;

    // Refers to the heading row's target, not the set row's own, so a new target reaches each set.
    // The actual weight starts as the same copy until the lifter types over it.
    const std::string copy = "=IF(H" + hs + "=\"\",\"\",H" + hs + ")";
    // Every set row's cells share these formats, asked for in the order the
    // cells first use them.
    lxw_format* const grey = look(Style{}.fg(GREY));
    lxw_format* const in = look(Style{}.bg(INPUT_COLOR).boxed());
    lxw_format* const in_center = look(Style{}.bg(INPUT_COLOR).boxed().center());
    lxw_format* pr_look = nullptr;
    const CellValue target_reps = reps ? CellValue{static_cast<double>(*reps)} : CellValue{p.reps};
    // Reps that are not a number appear as text in the target only; the actual reps stay empty for
    // the lifter to enter.
    const CellValue actual_reps = reps ? CellValue{static_cast<double>(*reps)} : CellValue{};
    // An exercise with 0 sets still gets one row to log in.
    for (int k = 1; k <= std::max(1, p.sets); ++k) {
      const std::string r = std::to_string(row);
      put(ws, 3, row, "      Set " + std::to_string(k), nullptr);
      put(ws, 5, row, target_reps, nullptr);
      put_formula(ws, 8, row, copy, grey);
      put_formula(ws, 9, row, copy, in);
      put(ws, 10, row, actual_reps, in);
      put(ws, 11, row, std::monostate{}, in);
      rpe_dv.add(11, row);
      put(ws, 12, row, std::monostate{}, in_center);
      done_dv.add(12, row);
      if (ex && !jump)
        put_formula(ws, 13, row,
                    text({"=IF(AND(L", r, "<>\"\",N(I", r, ")>0,N(J", r, ")>0),IF(J", r, "=1,I", r, ",ROUND(I", r,
                          "*(1+J", r, "/30),1)),\"\")"}),
                    nullptr);
      if (ex && !pr_look) pr_look = look(pr_style());
      // Jumps compare the height reached with column D of PRs, other known exercises their
      // estimated 1RM with column C. Equalling the value there also shows "PR!".
      if (jump)
        put_formula(ws, 14, row,
                    text({"=IF(AND(L", r, "<>\"\",N(I", r, ")>0),IF(I", r, ">=PRs!D", pr, ",\"PR!\",\"\"),\"\")"}),
                    pr_look);
      else if (ex)
        put_formula(ws, 14, row, text({"=IF(M", r, "=\"\",\"\",IF(M", r, ">=PRs!C", pr, ",\"PR!\",\"\"))"}), pr_look);
      put(ws, 15, row, std::monostate{}, in);
      // Records where each set row and its day row stand, in the order written, also for exercises
      // that the catalog does not know.
      sets_refs.push_back({ws.name, row, day_row, p.exercise});
      ++row;
    }
  }
  return row;
}

}  // namespace vantorq::excel
