/*
 * Builds the workbook and gives the sheet operations their cell helpers. The constructor creates
 * the sheets in their final order, build() fills them, and save() closes the file. Cell writes
 * through put() go one of two ways: into the builder's own SheetCells, or to the writer for the
 * two sheets that charts read. Both ways share the writer's string table and formats. A finished
 * sheet can be handed to the sink early, so its cells, validations and row heights must be
 * complete by then.
 */
#include "vantorq/excel/book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "vantorq/exercises.h"
#include "vantorq/tracking.h"

namespace vantorq::excel {

namespace fs = std::filesystem;

namespace {

// Final sheet order; the sheets are filled later, in build order.
std::vector<std::string> sheet_order() {
  // Gives 1 + 14 + 7 = 22 names. A name's place here is also the position that sheet_done() passes
  // to the sink.
  std::vector<std::string> names{"Start Here"};
  for (int m = 0; m <= MONTHS; ++m) names.push_back(month_sheet(m));
  for (const char* n : {"Log", "PRs", "Maxes", "Body", "Progress", "Sets", "Lists"}) names.emplace_back(n);
  return names;
}

// Spreadsheet serial day number (1900 date system).
double serial(const Date& d) {
  using namespace std::chrono;
  // Counting from 30 December 1899 allows for the 29 February 1900 that the date system counts but
  // the calendar lacks: 1 March 1900 gives 61, as a spreadsheet has it.
  return static_cast<double>((sys_days{d} - sys_days{year{1899} / December / 30}).count());
}

std::vector<std::string> split_list(const std::string& inline_list) {
  // "a,b,c" with its quotes -> items
  std::string body = inline_list.substr(1, inline_list.size() - 2);
  // Every comma separates, so an item cannot contain one, and "a,,c" yields an empty middle item.
  // For the last item the length is worked out from npos, which substr() cuts at the end of the
  // text.
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = body.find(',', start);
    items.push_back(body.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

void check(lxw_error err, const char* what) {
  if (err != LXW_NO_ERROR) throw WorkbookError(std::string(what) + ": " + lxw_strerror(err));
}

}  // namespace

// ---------------------------------------------------------------- helpers

std::string month_sheet(int month) {
  // Two digits keep the names of equal length; links and formulas must quote them because of the
  // space.
  if (month == 0) return "Baseline";
  char buf[16];
  std::snprintf(buf, sizeof buf, "Month %02d", month);
  return buf;
}

std::string col_name(int col) {
  std::string s;
  // append_column() counts from 0, so column 1 is passed as 0 and comes out as "A".
  append_column(s, col - 1);
  return s;
}

std::string cell_ref(int col, int row) { return col_name(col) + std::to_string(row); }

// Takes only the first run of digits, so a range such as "8-10" gives 8. "Max" must match exactly;
// other text without a digit gives nullopt.
std::optional<int> reps_number(std::string_view reps) {
  if (reps == "Max") return 1;
  auto it = std::find_if(reps.begin(), reps.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  if (it == reps.end()) return std::nullopt;
  int n = 0;
  for (; it != reps.end() && std::isdigit(static_cast<unsigned char>(*it)); ++it) n = n * 10 + (*it - '0');
  return n;
}

// A single rep returns the weight itself, since the formula would otherwise raise it by a
// thirtieth. 100 for 5 reps gives 100 * (1 + 5/30) = 116.7. If either cell is empty, the result is
// "".
std::string e1rm_formula(const std::string& w, const std::string& r) {
  std::string f;
  f.reserve(48 + 3 * w.size() + 4 * r.size());
  for (std::string_view piece :
       {std::string_view("=IF(OR("), std::string_view(w), std::string_view("=\"\","), std::string_view(r),
        std::string_view("=\"\"),\"\",IF("), std::string_view(r), std::string_view("=1,"), std::string_view(w),
        std::string_view(",ROUND("), std::string_view(w), std::string_view("*(1+"), std::string_view(r),
        std::string_view("/30),1)))")})
    f.append(piece);
  return f;
}

// A key's place in the list is its row, so the order must match the intake block: "start" is at
// index 3 and gives row 5 + 3 = 8. An unknown key throws instead of pointing at a wrong cell.
std::string intake_ref(std::string_view key) {
  static constexpr std::array<std::string_view, 10> KEYS{
      "name",          "units",          "increment", "start", "height", "bodyweight_start",
      "bodyfat_start", "bodyfat_method", "age",       "sex"};
  for (std::size_t i = 0; i < KEYS.size(); ++i)
    if (KEYS[i] == key) return std::string(SH) + "!$B$" + std::to_string(INTAKE_FIRST + static_cast<int>(i));
  throw std::invalid_argument("no intake key " + std::string(key));
}

// ---------------------------------------------------------------- validations

void ListValidation::add(int c1, int r1, int c2, int r2) {
  // Only the range added last can grow, and only downwards in a single column: C4 then C5 becomes
  // C4:C5, while C7 after that starts a new range. Cells are best added from top to bottom.
  if (!ranges_.empty()) {
    Range& last = ranges_.back();
    if (c1 == c2 && last.c1 == c1 && last.c2 == c2 && r1 == last.r2 + 1) {
      last.r2 = r2;
      return;
    }
  }
  ranges_.push_back({c1, r1, c2, r2});
}

void ListValidation::write() {
  // sheet_done() may have written this validation already, and save() goes through all of them
  // again; a second element would duplicate the first.
  if (written_) return;
  written_ = true;
  lxw_data_validation v{};
  std::vector<std::string> items;
  std::vector<char*> ptrs;
  std::string formula;
  // A leading quote marks a list given in place, such as "a,b"; anything else is taken as a range
  // reference, such as Lists!$A$1:$A$9.
  if (!list_.empty() && list_.front() == '"') {
    v.validate = LXW_VALIDATION_TYPE_LIST;
    items = split_list(list_);
    // The pointers lead into the strings of `items`, which must stay unchanged until the writer
    // has copied them below. The null pointer marks the end of the list.
    for (auto& s : items) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    v.value_list = ptrs.data();
  } else {
    v.validate = LXW_VALIDATION_TYPE_LIST_FORMULA;
    formula = "=" + list_;
    v.value_formula = formula.data();
  }
  v.ignore_blank = LXW_VALIDATION_ON;
  v.show_error = LXW_VALIDATION_OFF;
  v.dropdown = LXW_VALIDATION_ON;
  std::vector<Range> given = ranges_;
  if (sheet_.cells && !ranges_.empty()) {
    // The writer writes one element per range; the builder's sheet gets all
    // ranges in one element, in place of the first range's.
    std::vector<std::array<int, 4>> cells;
    for (const Range& r : ranges_) cells.push_back({r.r1 - 1, r.c1 - 1, r.r2 - 1, r.c2 - 1});
    sheet_.cells->validation(cells);
    // One element is enough for the writer here, because the builder puts all the ranges in its
    // place.
    given.resize(1);
  }
  for (const Range& r : given)
    check(worksheet_data_validation_range(sheet_.ws, static_cast<lxw_row_t>(r.r1 - 1), static_cast<lxw_col_t>(r.c1 - 1),
                                          static_cast<lxw_row_t>(r.r2 - 1), static_cast<lxw_col_t>(r.c2 - 1), &v),
          "data validation");
}

// ---------------------------------------------------------------- Book

Book::Book(const std::optional<WorkbookData>& record, const std::string& file) {
  if (record) data = *record;
  lxw_workbook_options options{};
  // Rows must stay in memory: link() looks up the cell it has just written, and sheets are not
  // filled strictly from top to bottom.
  options.constant_memory = LXW_FALSE;
  wb_ = workbook_new_opt(file.c_str(), &options);
  if (!wb_) throw WorkbookError("cannot create the workbook");
  styles_ = new Styles(wb_);
  for (const std::string& name : sheet_order()) {
    lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
    if (!ws) throw WorkbookError("cannot add sheet " + name);
    // The charts' cached data comes from the writer's cells of the sheets they read.
    const bool charted = name == "Body" || name == "Progress";
    // Each SheetCells lives in its own allocation, so the plain pointer kept in Sheet stays good
    // when take_cells() moves the list out. Whoever takes the list must keep it alive while the
    // Book writes.
    cells_.push_back(charted ? nullptr : std::make_unique<SheetCells>(arena_));
    sheets_.push_back({ws, name, cells_.back().get()});
  }

  // The hidden list sheet: catalogue names and body-fat methods.
  Sheet& lists = sheet("Lists");
  const Catalog& cat = CATALOG();
  for (std::size_t i = 0; i < cat.size(); ++i) put(lists, 1, static_cast<int>(i) + 1, cat[i].name);
  for (std::size_t i = 0; i < BODYFAT_METHODS.size(); ++i)
    put(lists, 2, static_cast<int>(i) + 1, std::string(BODYFAT_METHODS[i]));
  worksheet_hide(lists.ws);
  ex_list = "Lists!$A$1:$A$" + std::to_string(cat.size());
  method_list = "Lists!$B$1:$B$" + std::to_string(BODYFAT_METHODS.size());
  // The row on "Maxes" for each exercise, from row 2 because row 1 is left for the header.
  // emplace() keeps the first row if a name occurs twice.
  for (std::size_t i = 0; i < cat.size(); ++i) row_of.emplace(cat[i].name, 2 + static_cast<int>(i));
  // Leaves at least 200 free rows after the record's entries: 900 entries give 1100 rows, while
  // 100 entries stay at LOG_ROWS.
  log_rows = std::max(LOG_ROWS, static_cast<int>(data.log.size()) + 200);
  sessions = build_program();
}

// Closing also frees the workbook, so it happens here only if save() has not got that far. The
// formats in styles_ belong to that workbook.
Book::~Book() {
  if (!closed_ && wb_) workbook_close(wb_);
  delete styles_;
}

// The order matters: month_sheets() comes before the sheets that read what it gathers, such as
// bw_refs for "Body". "Body" and "Progress" have no sheet_done() call because the builder keeps no
// cells for them. "Lists" was filled in the constructor and only needs finishing.
void Book::build() {
  start_sheet();
  sheet_done(sheet("Start Here"));
  month_sheets();  // each month done as it is filled
  log_sheet();
  sheet_done(sheet("Log"));
  prs_sheet();
  sheet_done(sheet("PRs"));
  maxes_sheet();
  sheet_done(sheet("Maxes"));
  body_sheet();
  progress_sheet();
  sets_sheet();
  sheet_done(sheet("Sets"));
  sheet_done(sheet("Lists"));
  worksheet_activate(sheet("Start Here").ws);
  // Any kept sheet not done above, in sheet order.
  for (Sheet& s : sheets_)
    if (s.cells && !s.cells->prepared()) s.cells->prepare();
}

void Book::sheet_done(Sheet& ws) {
  // Preparing happens even without a sink; only the early hand-over below depends on one.
  if (!ws.cells) return;
  ws.cells->prepare();
  // "Start Here" holds the logo, whose drawing the writer only numbers when
  // it saves. The writer adds a frozen pane's selections to the sheet's own
  // (none here) as it writes the sheet; they are dropped again below, so
  // that its XML at saving is the same.
  lxw_selections* selections = ws.ws->selections;
  if (!sheet_sink_ || ws.name == "Start Here" || !STAILQ_EMPTY(selections)) return;
  // The assembled XML includes the validations, so this sheet's must reach the writer first. Those
  // of other sheets wait for their turn or for save().
  for (ListValidation& v : validations_)
    if (v.sheet().ws == ws.ws) v.write();
  char* text = nullptr;
  std::size_t size = 0;
  // The writer prints to a FILE, so the XML is caught in memory. `text` and `size` are only
  // complete once the stream is closed, and the buffer has to be freed here.
  FILE* file = open_memstream(&text, &size);
  if (!file) throw std::bad_alloc();
  ws.ws->file = file;
  lxw_worksheet_assemble_xml_file(ws.ws);
  // Cleared so that the worksheet does not keep a pointer to a stream closed a few lines on.
  ws.ws->file = nullptr;
  while (!STAILQ_EMPTY(selections)) {
    lxw_selection* first = STAILQ_FIRST(selections);
    STAILQ_REMOVE_HEAD(selections, list_pointers);
    std::free(first);
  }
  // A failed close means the buffer may be cut short, so nothing is handed over; the buffer is
  // still freed before the exception.
  const bool written = std::fclose(file) == 0;
  std::string xml = written ? std::string(text, size) : std::string();
  std::free(text);
  if (!written) throw std::bad_alloc();
  // Compares addresses, so `ws` must be the Book's own Sheet, as sheet() returns it, and not a
  // copy.
  const auto at = std::find_if(sheets_.begin(), sheets_.end(), [&ws](const Sheet& s) { return &s == &ws; });
  sheet_sink_(static_cast<int>(at - sheets_.begin()), std::move(xml));
  handed_over_.push_back(ws.ws);
}

namespace {

// Standard error sent to /dev/null while it lives. The writer prints its own
// lines ("[ERROR][...packager.c:...]") when the disk is full; the caller
// reports the failure in its own words instead.
class QuietStderr {
 public:
  // Flushes first so that text already waiting still reaches the real stderr. If either descriptor
  // cannot be had, stderr is left as it was. The switch affects the whole process, so the object
  // should live only briefly.
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  // Flushes while stderr still leads to /dev/null; after the switch back, buffered lines of the
  // writer would appear after all.
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  // A copy would restore and close the same saved descriptor a second time.
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

void Book::save() {
  for (ListValidation& v : validations_) v.write();
  // Set before closing because workbook_close() frees the workbook even when it fails, and the
  // destructor must not close it again.
  closed_ = true;
  lxw_error err = LXW_NO_ERROR;
  int e = 0;
  {
    // The inner scope ends before any exception is thrown, so stderr is restored by the time the
    // caller reports it.
    QuietStderr quiet;
    errno = 0;
    err = workbook_close(wb_);
    // Read at once, because restoring stderr makes system calls that may change errno.
    e = errno;
  }
  wb_ = nullptr;
  if (err != LXW_NO_ERROR) {
    // Only these errors come from file operations, where errno tells the cause, such as a full
    // disk. For the others the writer's own message is used.
    if (e != 0 && (err == LXW_ERROR_CREATING_XLSX_FILE || err == LXW_ERROR_CREATING_TMPFILE ||
                   err == LXW_ERROR_ZIP_FILE_OPERATION || err == LXW_ERROR_ZIP_CLOSE))
      throw std::system_error(e, std::generic_category());
    throw WorkbookError(lxw_strerror(err));
  }
}

// The reference stays good for the Book's life, since no sheet is added after the constructor. An
// unknown name throws.
Sheet& Book::sheet(std::string_view name) {
  for (Sheet& s : sheets_)
    if (s.name == name) return s;
  throw std::out_of_range("no sheet " + std::string(name));
}

// Validations sit in a deque, so a reference returned here survives later dv() calls; a vector
// could move them as it grows.
ListValidation& Book::dv(const Sheet& ws, std::string list) {
  validations_.emplace_back(ws, std::move(list));
  return validations_.back();
}

void Book::put(Sheet& ws, int col, int row, const CellValue& v, const Style& st) {
  put(ws, col, row, v, styles_->get(st));
}

// Column comes before row here, both from 1; the calls below take the row first and count from 0.
// An empty value without a format writes nothing to the writer's sheet, and an empty string is
// treated as a blank cell.
void Book::put(Sheet& ws, int col, int row, const CellValue& v, lxw_format* f) {
  if (ws.cells) {
    put_own(*ws.cells, col - 1, row - 1, v, f);
    return;
  }
  const auto r = static_cast<lxw_row_t>(row - 1);
  const auto c = static_cast<lxw_col_t>(col - 1);
  lxw_error err = LXW_NO_ERROR;
  if (std::holds_alternative<std::monostate>(v)) {
    if (f) err = worksheet_write_blank(ws.ws, r, c, f);
  } else if (auto* d = std::get_if<double>(&v)) {
    err = worksheet_write_number(ws.ws, r, c, *d, f);
  } else if (auto* s = std::get_if<std::string>(&v)) {
    err = s->empty() ? (f ? worksheet_write_blank(ws.ws, r, c, f) : LXW_NO_ERROR)
                     : worksheet_write_string(ws.ws, r, c, cell_text(*s).c_str(), f);
  } else if (auto* dt = std::get_if<Date>(&v)) {
    err = worksheet_write_number(ws.ws, r, c, serial(*dt), f);
  } else if (auto* fm = std::get_if<Formula>(&v)) {
    err = worksheet_write_formula(ws.ws, r, c, cell_text(fm->text).c_str(), f);
  }
  check(err, "writing a cell");
}

void Book::put_formula(Sheet& ws, int col, int row, std::string_view text, const Style& st) {
  put_formula(ws, col, row, text, styles_->get(st));
}

// Skips building a Formula when the builder keeps the cells, which spares a string copy for each
// cell; the writer's sheets go through put().
void Book::put_formula(Sheet& ws, int col, int row, std::string_view text, lxw_format* f) {
  if (!ws.cells) {
    put(ws, col, row, Formula{std::string(text)}, f);
    return;
  }
  ws.cells->formula(row - 1, col - 1, text, f);
}

void Book::put_own(SheetCells& cells, int c, int r, const CellValue& v, lxw_format* f) {
  if (std::holds_alternative<std::monostate>(v)) {
    cells.blank(r, c, f);
  } else if (auto* d = std::get_if<double>(&v)) {
    cells.number(r, c, *d, f);
  } else if (auto* s = std::get_if<std::string>(&v)) {
    // Empty text becomes a blank cell that keeps its format, so it takes no entry in the shared
    // strings.
    if (s->empty()) {
      cells.blank(r, c, f);
      return;
    }
    cells.string(r, c, plain_cell_text(*s) ? shared_string(*s) : shared_string(cell_text(*s)), f);
  } else if (auto* dt = std::get_if<Date>(&v)) {
    cells.number(r, c, serial(*dt), f);
  } else if (auto* fm = std::get_if<Formula>(&v)) {
    cells.formula(r, c, fm->text, f);
  }
}

std::uint32_t Book::shared_string(const std::string& text) {
  // The writer's shared-string table, so that every sheet's strings share
  // one table; a text met before is looked up here, and counted as the
  // writer counts every use.
  if (auto it = sst_index_.find(text); it != sst_index_.end()) {
    // The table counts every use as well as every distinct text, so a repeated text must still
    // raise the total.
    ++wb_->sst->string_count;
    return it->second;
  }
  const sst_element* e = lxw_get_sst_index(wb_->sst, text.c_str(), LXW_FALSE);
  if (!e) throw WorkbookError(std::string("writing a cell: ") + lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
  sst_index_.emplace(text, e->index);
  return e->index;
}

// The height goes to both sides: the writer and, where the builder keeps the rows, its own cells.
void Book::row_height(Sheet& ws, int row, double points) {
  check(worksheet_set_row(ws.ws, static_cast<lxw_row_t>(row - 1), points, nullptr), "setting a row height");
  if (ws.cells) ws.cells->row_height(row - 1, points);
}

void Book::header(Sheet& ws, int row, const std::vector<std::string>& headers, int first_col) {
  for (std::size_t i = 0; i < headers.size(); ++i)
    put(ws, first_col + static_cast<int>(i), row, headers[i], header_style());
}

void Book::widths(Sheet& ws, const std::vector<double>& w, int first_col) {
  for (std::size_t i = 0; i < w.size(); ++i) {
    // First and last column are the same, so each width covers one column; w[0] belongs to
    // first_col.
    const auto c = static_cast<lxw_col_t>(first_col - 1 + static_cast<int>(i));
    worksheet_set_column(ws.ws, c, c, w[i], nullptr);
  }
}

// Changes its own copy of the style: fill and box are replaced, while the rest of `st`, such as a
// number format, is kept.
void Book::input(Sheet& ws, int col, int row, const CellValue& v, Style st) {
  st.fill = INPUT_COLOR;
  st.box = true;
  put(ws, col, row, v, st);
}

void Book::link(Sheet& ws, int col, int row, const std::variant<std::string, double>& text, const std::string& target,
                Style st) {
  // Only fill, box and alignment are taken over from `st`; font and number format come from the
  // link style.
  Style ls = link_style();
  ls.fill = st.fill;
  ls.box = st.box;
  ls.halign = st.halign;
  lxw_format* f = styles_->get(ls);
  const std::string url = "internal:'" + target + "'!A1";
  // The writer's link call stores text in the cell. Week 7 is therefore first written as text and
  // then overwritten with the number 7, so that formulas can compare it.
  const bool is_number = std::holds_alternative<double>(text);
  const std::string shown = is_number ? fmt_num(std::get<double>(text)) : std::get<std::string>(text);
  check(worksheet_write_url_opt(ws.ws, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(col - 1), url.c_str(), f,
                                shown.c_str(), nullptr),
        "writing a link");
  if (ws.cells) {
    // The writer's cell holds the text's entry in the shared strings; the cell
    // is written with the builder's own ones.
    const lxw_cell* cell = lxw_worksheet_find_cell_in_row(
        lxw_worksheet_find_row(ws.ws, static_cast<lxw_row_t>(row - 1)), static_cast<lxw_col_t>(col - 1));
    if (!cell || cell->type != STRING_CELL) throw WorkbookError("writing a link: no text cell");
    ws.cells->string(row - 1, col - 1, static_cast<std::uint32_t>(cell->u.string_id), f);
  }
  // The link itself is kept apart from the cell, so a number can replace the text.
  if (is_number) put(ws, col, row, std::get<double>(text), ls);
}

// ---------------------------------------------------------------- sources

std::string Book::sources(const std::array<char, 3>& cols, const std::string& ex_ref,
                          const std::array<std::string, 3>& extra, std::optional<int> sets_end) const {
  // By default the last filled row of "Sets": data starts in row 2, so 10 set rows end in row 11.
  // A caller passes `sets_end` to look only at earlier sets.
  const int S = sets_end.value_or(sets_rows() + 1);
  const std::string L = std::to_string(log_rows + 1);
  const std::string c1(1, cols[0]), c2(1, cols[1]), c3(1, cols[2]);
  // Rows 19 to 58 are the BASE_ROWS = 40 rows from BASE_FIRST. The _xlfn. prefix is how the file
  // format stores functions newer than itself; without it the cell shows a name error.
  std::string parts =
      "_xlfn.MAXIFS('Start Here'!$" + c1 + "$19:$" + c1 + "$58,'Start Here'!$A$19:$A$58," + ex_ref + extra[0] + ")";
  // With no set rows S is 1, and a range from row 2 to row 1 would take in the header, so the
  // whole term is left out.
  if (S >= 2) {
    const std::string s = std::to_string(S);
    parts += ",_xlfn.MAXIFS(Sets!$" + c2 + "$2:$" + c2 + "$" + s + ",Sets!$B$2:$B$" + s + "," + ex_ref + extra[1] + ")";
  }
  parts += ",_xlfn.MAXIFS(Log!$" + c3 + "$2:$" + c3 + "$" + L + ",Log!$B$2:$B$" + L + "," + ex_ref + extra[2] + ")";
  return "MAX(" + parts + ")";
}

// Finds the heaviest weight done for n reps or more: with n = 5 the criterion is ">=5", so a set
// of 8 counts too. The reps ranges must have the same rows as those in sources(), as MAXIFS
// rejects ranges of unequal size. Call it once sets_refs is complete, since the range ends at its
// present count.
std::string Book::rep_max(const std::string& ex_ref, int n) const {
  const std::string crit = ",\">=" + std::to_string(n) + "\"";
  const std::string S = std::to_string(sets_rows() + 1);
  const std::string L = std::to_string(log_rows + 1);
  return sources({'B', 'C', 'C'}, ex_ref,
                 {",'Start Here'!$C$19:$C$58" + crit, ",Sets!$D$2:$D$" + S + crit, ",Log!$D$2:$D$" + L + crit});
}

}  // namespace vantorq::excel
