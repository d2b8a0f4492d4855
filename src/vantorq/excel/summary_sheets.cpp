// "Log", "PRs", "Maxes" and the hidden "Sets": the record and training-max tables.

#include "vantorq/excel/book.h"

#include <chrono>
#include <initializer_list>
#include <string_view>

#include "vantorq/exercises.h"
#include "vantorq/tracking.h"

namespace vantorq::excel {

// Lays out log_rows rows under the header: the logged entries first, then blank input cells. The
// 1RM formula goes into the blank rows as well, so an entry typed in later is picked up without
// further work.
void Book::log_sheet() {
  Sheet& ws = sheet("Log");
  worksheet_set_tab_color(ws.ws, GOLD);
  header(ws, 1, {"Date", "Exercise", "Weight / height", "Reps", "Est. 1RM", "Notes"});
  worksheet_freeze_panes(ws.ws, 1, 0);
  const int last = log_rows + 1;
  // Six cells a row and the header; the last row's formula is the longest.
  if (ws.cells) {
    const std::string ls = std::to_string(last);
    ws.cells->reserve(6 * static_cast<std::size_t>(last),
                      e1rm_formula("C" + ls, "D" + ls).size() * static_cast<std::size_t>(log_rows));
  }
  for (int r = 2; r <= last; ++r) {
    // Row 1 is the header, so row 2 shows entry 0. Past the last entry the values stay unset and
    // the row is left for input.
    const std::size_t i = static_cast<std::size_t>(r - 2);
    CellValue a, b, c, d, f;
    if (i < data.log.size()) {
      const LogRow& e = data.log[i];
      a = e.date;
      b = e.exercise;
      c = e.weight;
      d = e.reps;
      if (!e.note.empty()) f = e.note;
    }
    input(ws, 1, r, a, Style{}.fmt(DATE_FMT));
    input(ws, 2, r, b);
    input(ws, 3, r, c);
    input(ws, 4, r, d);
    const std::string rs = std::to_string(r);
    put(ws, 5, r, Formula{e1rm_formula("C" + rs, "D" + rs)}, Style{}.boxed());
    input(ws, 6, r, f);
  }
  dv(ws, ex_list).add(2, 2, 2, last);
  widths(ws, {12, 26, 14, 7, 10, 40});
}

// Each exercise stands in the row that row_of gives it. The Maxes sheet reads column C here by
// that same row number, so both tables must take their rows from row_of.
void Book::prs_sheet() {
  Sheet& ws = sheet("PRs");
  worksheet_set_tab_color(ws.ws, GOLD);
  std::vector<std::string> head{"Exercise", "Type", "Best est. 1RM"};
  for (int n : REP_MAX_COUNTS) head.push_back(std::to_string(n) + "RM");
  header(ws, 1, head);
  worksheet_freeze_panes(ws.ws, 1, 2);
  // Up to 300 bytes a formula.
  const std::size_t per_row = 3 + REP_MAX_COUNTS.size();
  if (ws.cells) ws.cells->reserve(per_row * (CATALOG().size() + 2), 300 * per_row * CATALOG().size());
  for (const Exercise& ex : CATALOG()) {
    // An exercise missing from row_of throws std::out_of_range here instead of landing in a wrong
    // row.
    const int row = row_of.at(ex.name);
    const std::string a = "$A" + std::to_string(row);
    put(ws, 1, row, ex.name, ex.category == "main" ? Style{}.b() : Style{});
    put(ws, 2, row, ex.category);
    // A plyo has no estimated 1RM, so column C stays empty and only the first rep-count column is
    // filled.
    const bool jump = ex.category == "plyo";
    if (!jump) put(ws, 3, row, Formula{"=" + sources({'D', 'E', 'E'}, a)}, Style{}.b().fmt(HIDE_ZERO));
    for (std::size_t i = 0; i < REP_MAX_COUNTS.size(); ++i) {
      if (jump && i > 0) break;
      put(ws, 4 + static_cast<int>(i), row, Formula{"=" + rep_max(a, REP_MAX_COUNTS[i])}, Style{}.fmt(HIDE_ZERO));
    }
  }
  // One blank row separates the note from the table: 60 exercises fill rows 2 to 61 and the note
  // stands in row 63.
  put(ws, 1, static_cast<int>(CATALOG().size()) + 3,
      std::string("NRM = heaviest weight lifted for at least N reps (a 5-rep set also counts toward your 3RM). "
                  "Plyos: the 1RM column is your best height / distance. Only sets marked Done count."));
  std::vector<double> w{26, 10, 13};
  w.insert(w.end(), REP_MAX_COUNTS.size(), 8);
  widths(ws, w);
}

// Builds one training-max formula per exercise and cycle, with a last column for the transition
// weeks. Lifts and plyos use their own results; a variation without any falls back on its parent's
// max in the same column.
void Book::maxes_sheet() {
  Sheet& ws = sheet("Maxes");
  worksheet_set_tab_color(ws.ws, GOLD);
  std::vector<std::string> head{"Exercise", "Type", "Parent lift", "Ratio"};
  // With 12 weeks to a cycle, the second heading reads weeks 13-24.
  for (int c = 1; c <= CYCLES; ++c)
    head.push_back("Cycle " + std::to_string(c) + "\n(weeks " + std::to_string(CYCLE_WEEKS * (c - 1) + 1) + "-" +
                   std::to_string(CYCLE_WEEKS * c) + ")");
  head.push_back("Transition\n(weeks 49-52)");
  head.push_back("Source");
  header(ws, 1, head);
  row_height(ws, 1, 32);
  worksheet_freeze_panes(ws.ws, 1, 4);

  // Up to 400 bytes a formula.
  if (ws.cells) ws.cells->reserve(11 * (CATALOG().size() + 2), 400 * (CYCLES + 2) * CATALOG().size());
  // The last row of the Log sheet, counted as log_sheet counts it. The two must agree, or the
  // formulas would miss rows at the end of the log.
  const std::string L = std::to_string(log_rows + 1);
  for (const Exercise& ex : CATALOG()) {
    const int row = row_of.at(ex.name);
    const std::string rs = std::to_string(row);
    const std::string a = "$A" + rs;
    put(ws, 1, row, ex.name, ex.category == "main" ? Style{}.b() : Style{});
    put(ws, 2, row, ex.category);
    const bool variation = ex.category == "variation";
    if (variation) {
      if (ex.parent) put(ws, 3, row, *ex.parent);
      if (ex.ratio) put(ws, 4, row, *ex.ratio);
    }
    const bool jump = ex.category == "plyo";
    // Exercises of other categories keep only their name and type, without training max or source.
    if (!(ex.category == "main" || variation || jump)) continue;
    for (int k = 1; k <= CYCLES + 1; ++k) {
      const int col = 4 + k;  // E to I
      // A cycle is 84 days, or 12 weeks: the first starts on the date in B8 itself, the third 168
      // days later.
      const std::string start = "('Start Here'!$B$8+" + std::to_string((k - 1) * 84) + ")";
      // sets_sheet puts the set at index p in row p + 2, so this is the row just before the
      // cycle's first set. With index 120 that set is in row 122 and the range ends at row 121,
      // which keeps the cycle's own sets out of its starting max.
      const int ek = cycle_first_set.at(k) + 1;
      // Log and Sets rows before the lifter's "history only" date stay out of the training max.
      const std::string since =
          data.history_before && !jump
              ? ",\">=\"&" +
                    std::to_string((std::chrono::sys_days{*data.history_before} -
                                    std::chrono::sys_days{std::chrono::year{1899} / std::chrono::December / 30})
                                       .count())
              : std::string();
      // The history date was turned into days since 30 December 1899, the spreadsheet's serial
      // number (1 January 2024 is 45292), so that it compares with date cells. Here the criterion
      // gets its date range; without a history date both strings stay empty and add no condition.
      const std::string kept_log = since.empty() ? since : ",Log!$A$2:$A$" + L + since;
      const std::string kept_sets = since.empty() ? since : ",Sets!$A$2:$A$" + std::to_string(ek) + since;
      // In Sets and Log, column E is the estimated 1RM and column C the weight or height, so plyos
      // are compared by the raw value. Log rows need the date test against the cycle start, while
      // the Sets range is already cut off at ek.
      const std::string own = sources(jump ? std::array<char, 3>{'B', 'C', 'C'} : std::array<char, 3>{'D', 'E', 'E'}, a,
                                      {"", kept_sets, ",Log!$A$2:$A$" + L + ",\"<\"&" + start + kept_log}, ek);
      std::string f = "=IF(" + own + ">0,ROUND(" + own + ",1),";
      if (variation && ex.parent) {
        const std::string parent = col_name(col) + std::to_string(row_of.at(*ex.parent));
        // N() turns an empty-string parent max into 0; without it the text would compare as
        // greater than 0 and the product would fail. A parent max of 100 with ratio 0.85 gives 85.
        f += "IF(N(" + parent + ")>0,ROUND(" + parent + "*$D" + rs + ",1),\"\"))";
      } else {
        f += "\"\")";
      }
      put(ws, col, row, Formula{f}, Style{}.fmt(WHOLE_FMT));
    }
    if (!jump)
      put(ws, 10, row, Formula{"=IF(PRs!C" + rs + ">0,\"logged\",IF($B" + rs + "=\"variation\",\"estimated\",\"\"))"});
  }
  const int n = static_cast<int>(CATALOG().size());
  put(ws, 1, n + 3,
      std::string("Training max = best estimated 1RM logged before the cycle starts (plyos: best height / distance). "
                  "Grey italics = estimated from the parent lift x ratio (no sets logged yet)."));
  widths(ws, {26, 10, 15, 7, 12, 12, 12, 12, 13, 10});

  lxw_format* grey = workbook_add_format(wb_);
  format_set_italic(grey);
  format_set_font_color(grey, GREY);
  lxw_conditional_format cf{};
  cf.type = LXW_CONDITIONAL_TYPE_FORMULA;
  // The rule is written for the top row of its range, and the row number shifts for the rows below
  // while column J stays fixed. The range counts from zero: rows 1 to n are sheet rows 2 to n + 1,
  // columns 4 to 8 are E to I. The text must match the "estimated" that the source formula yields.
  std::string rule = "=$J2=\"estimated\"";
  cf.value_string = rule.data();
  cf.format = grey;
  worksheet_conditional_format_range(ws.ws, 1, 4, static_cast<lxw_row_t>(n), 8, &cf);
}

// Mirrors each planned set into one flat table by formulas, so results typed into the plan sheets
// can be searched in one place. The order of sets_refs matters, because Maxes cuts the table off
// by row number.
void Book::sets_sheet() {
  Sheet& ws = sheet("Sets");
  const char* head[] = {"Date", "Exercise", "Weight", "Reps", "Est. 1RM"};
  for (int c = 0; c < 5; ++c) put(ws, c + 1, 1, std::string(head[c]));
  // Four formulas a row, about 250 bytes together.
  if (ws.cells) ws.cells->reserve(5 * sets_refs.size(), 256 * sets_refs.size());
  // Each formula is put together in one string whose room serves them all.
  std::string f;
  f.reserve(256);
  // The returned view points into f and is overwritten by the next call, so each formula must be
  // handed on before another is built.
  auto text = [&f](std::initializer_list<std::string_view> pieces) -> std::string_view {
    f.clear();
    for (std::string_view piece : pieces) f.append(piece);
    return f;
  };
  for (std::size_t p = 0; p < sets_refs.size(); ++p) {
    const SetRef& s = sets_refs[p];
    const int i = 2 + static_cast<int>(p);
    const std::string is = std::to_string(i);
    const std::string q = std::string("'").append(s.sheet).append("'!");
    const std::string r = std::to_string(s.row);
    // Plain cells: no format.
    put_formula(ws, 1, i, text({"=", q, "B", std::to_string(s.day_row)}), nullptr);
    put(ws, 2, i, std::string(s.exercise), nullptr);
    // A set counts only when column L holds something and the weight is a number above 0;
    // otherwise the cell is an empty string, which blanks the reps too.
    put_formula(ws, 3, i, text({"=IF(AND(", q, "L", r, "<>\"\",N(", q, "I", r, ")>0),", q, "I", r, ",\"\")"}), nullptr);
    // A counted set without a rep number is taken as one rep.
    put_formula(ws, 4, i, text({"=IF(C", is, "=\"\",\"\",IF(N(", q, "J", r, ")>0,", q, "J", r, ",1))"}), nullptr);
    put_formula(ws, 5, i, e1rm_formula("C" + is, "D" + is), nullptr);
  }
  worksheet_hide(ws.ws);
}

}  // namespace vantorq::excel
