#pragma once
// The workbook builder: one Book per export writes the lifter's whole year as
// a standalone XLSX workbook in which everything that depends on the lifter's
// entries is a live formula.

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <xlsxwriter.h>

#include "vantorq/assets.h"
#include "vantorq/excel/finish.h"
#include "vantorq/excel/input.h"
#include "vantorq/excel/sheet_cells.h"
#include "vantorq/excel/styles.h"
#include "vantorq/excel/workbook_error.h"
#include "vantorq/program.h"

namespace vantorq::excel {

// Writes the whole workbook to `path` (its folder is created when missing) and
// returns the path. Without a record the workbook is empty, ready to be filled
// in by hand. File-system failures throw std::system_error carrying the
// system's message; no half-written file is left at `path`.
std::filesystem::path build_workbook(const std::filesystem::path& path,
                                     const std::optional<WorkbookData>& data = std::nullopt);

inline constexpr int INTAKE_FIRST = 5;
inline constexpr int BASE_FIRST = 19;
inline constexpr int BASE_ROWS = 40;
inline constexpr int LOG_ROWS = 1000;
inline constexpr std::string_view SH = "'Start Here'";

// "Baseline" for month 0, else "Month 01" to "Month 13".
std::string month_sheet(int month);
// Column letters of a 1-based column number.
std::string col_name(int col);
// A1-style reference of a 1-based column and row.
std::string cell_ref(int col, int row);
// Whole number from a prescription's reps text ("Max" -> 1, first run of digits), or nullopt.
std::optional<int> reps_number(std::string_view reps);
// Epley formula over a weight and a reps cell reference of the same row.
std::string e1rm_formula(const std::string& w, const std::string& r);
// 'Start Here'!$B${row} of an intake key.
std::string intake_ref(std::string_view key);

struct Formula {
  std::string text;  // with the leading "="
};
using CellValue = std::variant<std::monostate, double, std::string, Date, Formula>;

struct Sheet {
  lxw_worksheet* ws = nullptr;
  std::string name;
  // The sheet's cells when the builder writes its data itself; null when the
  // writer keeps them (the sheets that charts read, whose cached chart data
  // the writer takes from its cells).
  SheetCells* cells = nullptr;
};

// One set row of a month sheet, as the hidden "Sets" sheet gathers it; the
// names are the Book's own sheet's and session's.
struct SetRef {
  std::string_view sheet;
  int row = 0;
  int day_row = 0;
  std::string_view exercise;
};

// A list validation (dropdown only: blanks allowed, no error alert). Cells and
// ranges are added to it; consecutive cells of one column merge into a range.
class ListValidation {
 public:
  ListValidation(Sheet sheet, std::string list) : sheet_(std::move(sheet)), list_(std::move(list)) {}
  void add(int col, int row) { add(col, row, col, row); }
  void add(int first_col, int first_row, int last_col, int last_row);
  // Hands the validation to the writer, one element per range; nothing
  // once it was handed over.
  void write();
  const Sheet& sheet() const { return sheet_; }

 private:
  struct Range {
    int c1, r1, c2, r2;
  };
  Sheet sheet_;
  std::string list_;
  std::vector<Range> ranges_;
  bool written_ = false;
};

class Book {
 public:
  // Creates the workbook (written to `file` when saved) with its 22 sheets in
  // their final order and fills the hidden "Lists" sheet.
  Book(const std::optional<WorkbookData>& record, const std::string& file);
  ~Book();
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  // Every sheet operation, in build order. Each sheet whose cells the
  // builder keeps is prepared for writing as soon as its operation is over
  // (style indices taken in build order, which is sheet order for them).
  void build();
  // Called with a sheet's position and the writer's XML for it as soon as
  // its operation is over, for each sheet the writer saves as it stands then
  // (the builder's cells, no drawing): see PartFinisher::add_early.
  void on_sheet_done(std::function<void(int, std::string)> sink) { sheet_sink_ = std::move(sink); }
  // The cells the builder keeps, by sheet position; the Book goes on
  // writing into them and prepares them. Called once, before build().
  BookCells take_cells() { return std::move(cells_); }
  // The writer's worksheets handed to the sink so far.
  const std::vector<const void*>& sheets_handed_over() const { return handed_over_; }
  // Writes the file; throws WorkbookError with the writer's message on failure.
  void save();

  // Bookkeeping.
  WorkbookData data;
  std::string ex_list;
  std::string method_list;
  std::map<std::string, int, std::less<>> row_of;
  std::vector<SetRef> sets_refs;
  int sets_rows() const { return static_cast<int>(sets_refs.size()); }
  std::map<int, std::string> bw_refs;
  int log_rows = LOG_ROWS;
  std::vector<Session> sessions;
  std::map<std::pair<std::string, std::string>, std::string> jump_targets;
  std::map<int, int> cycle_first_set;
  // The image placed on "Start Here"; nothing is placed when it cannot be read.
  std::filesystem::path logo = asset_file("logo.png");
  // Charts that get a second value axis in the finishing pass.
  std::vector<SecondAxis> second_axes;

  // Sheet operations.
  void start_sheet();
  void month_sheets();
  int session_rows(Sheet& ws, const Session& s, int row, ListValidation& done_dv, ListValidation& rpe_dv);
  // Room for a month sheet's cells, so that they are not copied as they grow.
  void reserve_month(SheetCells& cells, const std::vector<int>& weeks) const;
  void log_sheet();
  void prs_sheet();
  void maxes_sheet();
  void sets_sheet();
  void body_sheet();
  void progress_sheet();

  // Source formula (without "=") over "Start Here", "Sets" and "Log".
  // `extra` holds, per source, text appended inside its MAXIFS (",range,criterion").
  std::string sources(const std::array<char, 3>& cols, const std::string& ex_ref,
                      const std::array<std::string, 3>& extra = {}, std::optional<int> sets_end = std::nullopt) const;
  std::string rep_max(const std::string& ex_ref, int n) const;

  ListValidation& dv(const Sheet& ws, std::string list);

  // Cell helpers (1-based column and row).
  Sheet& sheet(std::string_view name);
  void put(Sheet& ws, int col, int row, const CellValue& v, const Style& st = {});
  // The same with the format a style gave (nullptr: the plain style).
  void put(Sheet& ws, int col, int row, const CellValue& v, lxw_format* f);
  void blank(Sheet& ws, int col, int row, const Style& st) { put(ws, col, row, std::monostate{}, st); }
  // Blank cells of one style from `first_col` to `last_col` of a row.
  void blanks(Sheet& ws, int first_col, int last_col, int row, const Style& st) {
    lxw_format* const f = look(st);
    for (int c = first_col; c <= last_col; ++c) put(ws, c, row, std::monostate{}, f);
  }
  // A formula cell (`text` with its leading "="), as put() writes a Formula.
  void put_formula(Sheet& ws, int col, int row, std::string_view text, const Style& st = {});
  void put_formula(Sheet& ws, int col, int row, std::string_view text, lxw_format* f);
  // The format of a style, for cells written many times over in one look.
  lxw_format* look(const Style& st) { return styles_->get(st); }
  void header(Sheet& ws, int row, const std::vector<std::string>& headers, int first_col = 1);
  void widths(Sheet& ws, const std::vector<double>& widths, int first_col = 1);
  void row_height(Sheet& ws, int row, double points);
  // An input cell: the value when given, INPUT_FILL and BOX over `st`.
  void input(Sheet& ws, int col, int row, const CellValue& v, Style st = {});
  // An internal link to '{sheet}'!A1 showing `text` (a number stays a number).
  void link(Sheet& ws, int col, int row, const std::variant<std::string, double>& text, const std::string& target,
            Style st = {});

 private:
  void put_own(SheetCells& cells, int col0, int row0, const CellValue& v, lxw_format* f);
  // The index of `text` (as a cell holds it) in the writer's shared strings.
  std::uint32_t shared_string(const std::string& text);
  // The end of `ws`'s operation: its cells prepared, and the sheet handed to
  // the sink when the writer can give its XML already.
  void sheet_done(Sheet& ws);

  lxw_workbook* wb_ = nullptr;
  Styles* styles_ = nullptr;
  std::deque<Sheet> sheets_;
  std::shared_ptr<CellArena> arena_ = std::make_shared<CellArena>();
  BookCells cells_;
  std::deque<ListValidation> validations_;
  std::function<void(int, std::string)> sheet_sink_;
  std::vector<const void*> handed_over_;
  std::unordered_map<std::string, std::uint32_t> sst_index_;
  bool closed_ = false;
};

}  // namespace vantorq::excel
