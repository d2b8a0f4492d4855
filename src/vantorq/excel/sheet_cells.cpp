/*
 * Gathers one sheet's cells, formulas, row heights and validation ranges, and puts them as XML
 * into the sheet text the writer produced. Cells go through add(), which widens the used range and
 * packs place and kind into one key; formula text lies escaped in one shared buffer that the cells
 * point into. prepare() then closes the sheet to new cells, sorts them, turns formats into style
 * numbers and works out the most bytes the data can take. append_sheet_data() writes through a
 * bare pointer on the strength of that bound, so prepare() has to come first. write_into() splices
 * the result in.
 */
#include "vantorq/excel/sheet_cells.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "vantorq/common/change_record.h"
#include "vantorq/excel/workbook_error.h"
#include "vantorq/excel/xml_text.h"

namespace vantorq::excel {

namespace {

using detail::BYTE_CLASS;
using detail::ESCAPE_BYTES;
using detail::escaped_bytes;
using detail::NOT_PLAIN;
using detail::ONES;
using detail::put_escaped;
using detail::put_text;
using detail::unplain_bytes;
using detail::word_at;
using detail::zero_bytes;

// The longest text a cell takes, in characters (the writer's and the spreadsheet's limit).
constexpr std::size_t MAX_CELL_TEXT = 32767;

[[noreturn]] void fail(lxw_error err) { throw WorkbookError(std::string("writing a cell: ") + lxw_strerror(err)); }

void append_int(std::string& out, long long v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// A1-style reference of a 0-based row and column.
void append_ref(std::string& out, int row, int col) {
  append_column(out, col);
  append_int(out, row + 1);
}

// Needs 20 bytes of room at `p`, the digits of the largest 64-bit value, so the conversion cannot
// run out and its error code is not looked at.
char* put_uint(char* p, std::uint64_t v) { return std::to_chars(p, p + 20, v).ptr; }

// A number as printf "%.16G" gives it (at most NUMBER_BYTES).
char* put_number(char* p, double v) {
  // Whole numbers below 1e15 take the faster integer way, which gives the same digits: 1500.0
  // becomes 1500. Negative zero is kept out because the cast would lose its sign; NaN and the
  // infinities fail the first test and go on below.
  if (std::fabs(v) < 1e15 && v == std::trunc(v) && !(v == 0 && std::signbit(v)))
    return std::to_chars(p, p + 20, static_cast<long long>(v)).ptr;
  // to_chars with a precision prints as printf "%.16g" does; "%G" differs in its capitals only.
  char* end = std::to_chars(p, p + 26, v, std::chars_format::general, 16).ptr;
  // Raises the exponent's letter, so that 1e20 comes out as 1E+20 and not 1e+20.
  for (char* c = p; c < end; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  return end;
}

// The most bytes put_number writes.
constexpr std::size_t NUMBER_BYTES = 26;
// The most bytes a row height takes: ht="H" customHeight="1".
constexpr std::size_t HEIGHT_BYTES = 5 + NUMBER_BYTES + 18;

// A cell's key holds the column in its low 16 bits, the row from bit 16 and the kind from bit 56.
// Row 2, column 3 gives 2 * 65536 + 3 = 131075 below the kind.
constexpr int ROW_SHIFT = 16;

// Takes the memory pages of [p, p + size) in one call where the system can,
// instead of one page fault a page as the sheet is written: a large sheet's
// room is fresh memory the first time, hundreds of pages.
void take_pages(char* p, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  // The start is rounded up and the end down, so the call touches just pages that lie wholly
  // inside the room. With 4096-byte pages, 10000 bytes from address 4100 leave the one page from
  // 8192 to 12288. If the call fails, the pages are taken one by one on first use.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
  const auto to = (reinterpret_cast<std::uintptr_t>(p) + size) / page * page;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // a hint
#else
  (void)p;
  (void)size;
#endif
}

// The mask takes the kind off the top, which would otherwise end up in the row.
int row_of(std::uint64_t key) { return static_cast<int>((key & ((std::uint64_t{1} << 56) - 1)) >> ROW_SHIFT); }
int col_of(std::uint64_t key) { return static_cast<int>(key & 0xffff); }

}  // namespace

// Column letters have no zero digit, hence the step down by one before each division. Column 27
// starts as c = 28: 27 % 26 = 1 gives B, then c = 1 gives A. The letters come out last first and
// are turned round to "AB".
void append_column(std::string& out, int col) {
  char letters[8];  // any int column fits in 7
  int n = 0;
  for (int c = col + 1; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) out.push_back(letters[--n]);
}

void append_number(std::string& out, double v) {
  char buf[32];
  out.append(buf, put_number(buf, v));
}

// One unsigned comparison covers both ends of the range 0x20 to 0x7E, since a smaller byte wraps
// round to a huge value. Tabs and line breaks are therefore not plain, while & and < are; escaping
// is a separate matter.
bool plain_cell_text(std::string_view text) {
  if (text.size() > MAX_CELL_TEXT) return false;
  unsigned bad = 0;
  for (const char c : text) bad |= static_cast<unsigned>(static_cast<unsigned char>(c) - 0x20U > 0x7EU - 0x20U);
  return bad == 0;
}

// Plain or unproblematic text comes back as it is. Other text is repaired and then cut to
// MAX_CELL_TEXT, counted in UTF-16 units and not in bytes.
std::string cell_text(std::string_view text) {
  if (plain_cell_text(text)) return std::string(text);
  // Nothing to do for almost every cell: short and clean (no byte count
  // below the limit can hold more UTF-16 units than bytes).
  if (text.size() <= MAX_CELL_TEXT && !text_problem(text, MAX_CELL_TEXT)) return std::string(text);
  std::string clean = repair_text(text, text.size());
  std::size_t units = 0, i = 0;
  while (i < clean.size()) {
    const auto c = static_cast<unsigned char>(clean[i]);
    // The lead byte tells how many bytes the character takes, which holds for well-formed UTF-8.
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::size_t u = len == 4 ? 2 : 1;  // a character beyond U+FFFF takes two
    // Stops before a character that does not fit, so none is split: with 32766 units taken, one
    // that needs two would make 32768 and is left out whole.
    if (units + u > MAX_CELL_TEXT) break;
    units += u;
    i += len;
  }
  clean.resize(i);
  return clean;
}

// A negative minimum stands for a sheet with nothing in it yet. The range check comes first, so a
// refused place leaves the used range as it was.
void SheetCells::extend(int row, int col) {
  if (row < 0 || row >= LXW_ROW_MAX || col < 0 || col >= LXW_COL_MAX) fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
  if (row_min_ < 0 || row < row_min_) row_min_ = row;
  if (row > row_max_) row_max_ = row;
  if (col_min_ < 0 || col < col_min_) col_min_ = col;
  if (col > col_max_) col_max_ = col;
}

// `at` and `len` count for the kinds other than number: a string cell keeps its shared string
// index in `at`, a formula cell the offset and length of its text in formulas_.
void SheetCells::add(int row, int col, Kind kind, lxw_format* format, double number, std::uint32_t at,
                     std::uint32_t len) {
  if (prepared_) throw std::logic_error("a cell written after its sheet was prepared");
  extend(row, col);
  if (cells_.capacity() == 0) cells_.reserve(1024);  // a small sheet without growing
  Cell& c = cells_.emplace_back();
  c.key = static_cast<std::uint64_t>(kind) << 56 | static_cast<std::uint64_t>(row) << ROW_SHIFT |
          static_cast<std::uint64_t>(col);
  c.look.format = format;
  if (kind == Kind::number) c.value.number = number;
  else c.value.text = {at, len};
}

void SheetCells::number(int row, int col, double value, lxw_format* format) {
  add(row, col, Kind::number, format, value, 0, 0);
}

void SheetCells::string(int row, int col, std::uint32_t sst_index, lxw_format* format) {
  add(row, col, Kind::string, format, 0, sst_index, 0);
}

void SheetCells::formula(int row, int col, std::string_view text, lxw_format* format) {
  // The file format holds a formula without its leading equals sign.
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  if (formulas_.capacity() < 4096) formulas_.reserve(std::size_t{16} << 10);
  const auto at = static_cast<std::uint32_t>(formulas_.size());
  // One pass over the builder's own formulas: printable ASCII, and the bytes
  // their escapes add.
  unsigned seen = 0;
  std::size_t escapes = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    const std::uint64_t w = word_at(text.data() + i);
    if (unplain_bytes(w)) seen |= NOT_PLAIN;
    // An escape makes & four bytes longer (&amp;) and < or > three (&lt;, &gt;). Ampersands are
    // taken out of the second mask so that they are not counted twice; the popcounts need one bit
    // set per matching byte.
    if (const std::uint64_t amp = zero_bytes(w ^ (ONES * '&')), angle = escaped_bytes(w) & ~amp; amp | angle)
      escapes += 4 * static_cast<std::size_t>(__builtin_popcountll(amp)) +
                 3 * static_cast<std::size_t>(__builtin_popcountll(angle));
  }
  for (; i < text.size(); ++i) {
    const unsigned k = BYTE_CLASS[static_cast<unsigned char>(text[i])];
    seen |= k;
    // The byte's class carries the length its escape adds in the ESCAPE_BYTES bits, beside the
    // NOT_PLAIN flag.
    escapes += k & ESCAPE_BYTES;
  }
  // Kept as the sheet data holds it, escaped once here.
  auto append_escaped = [this](std::string_view t, std::size_t more) {
    if (more == 0) {
      formulas_.append(t);
      return;
    }
    // The room is made first because put_escaped writes through a bare pointer. A1&B1 has 5 bytes
    // and `more` = 4, so 9 bytes are added for A1&amp;B1.
    const std::size_t from = formulas_.size();
    formulas_.resize(from + t.size() + more);
    char* const end = put_escaped(formulas_.data() + from, t);
    formulas_.resize(static_cast<std::size_t>(end - formulas_.data()));
  };
  // The length limit applies to the text before escaping. On the other branch the escapes are
  // counted afresh, since repair and cutting may have changed the text.
  if (!(seen & NOT_PLAIN) && text.size() <= MAX_CELL_TEXT) {
    append_escaped(text, escapes);
  } else {
    const std::string clean = cell_text(text);
    escapes = 0;
    for (const char c : clean) escapes += c == '&' ? 4 : c == '<' || c == '>' ? 3 : 0;
    append_escaped(clean, escapes);
  }
  add(row, col, Kind::formula, format, 0, at, static_cast<std::uint32_t>(formulas_.size() - at));
}

void SheetCells::reserve(std::size_t more, std::size_t formula_bytes) {
  cells_.reserve(cells_.size() + more);
  formulas_.reserve(formulas_.size() + formula_bytes);
}

void SheetCells::blank(int row, int col, lxw_format* format) {
  if (!format) return;  // the writer keeps no unformatted blank cell
  add(row, col, Kind::blank, format, 0, 0, 0);
}

// Widens the rows used but not the columns; on a sheet with nothing yet, column A counts as used.
// A second height for the same row replaces the first. prepare() counts the heights for its bound,
// so they are set before it.
void SheetCells::row_height(int row, double height) {
  extend(row, col_min_ < 0 ? 0 : col_min_);
  heights_[row] = height;
}

// Builds one validation's space-separated reference list, with a single cell written without a
// colon: {0,0,2,1} and {4,3,4,3} give "A1:B3 D5".
void SheetCells::validation(const std::vector<std::array<int, 4>>& ranges) {
  std::string cells;
  for (const auto& [r1, c1, r2, c2] : ranges) {
    if (!cells.empty()) cells.push_back(' ');
    append_ref(cells, r1, c1);
    if (r1 != r2 || c1 != c2) {
      cells.push_back(':');
      append_ref(cells, r2, c2);
    }
  }
  validations_.push_back(std::move(cells));
}

// Replaces the sqref value of the writer's validations in order, the first element taking the
// first stored list. The counts must agree, or this throws; `xml` is swapped at the very end, so
// it is unchanged then.
void SheetCells::write_validations(std::string& xml) const {
  if (validations_.empty()) return;
  // The space at the end keeps this from matching the enclosing dataValidations element.
  constexpr std::string_view element = "<dataValidation ";
  constexpr std::string_view sqref = " sqref=\"";
  const std::size_t block = xml.find("<dataValidations");
  std::size_t at = block;
  std::string out;
  std::size_t copied = 0;
  for (const std::string& cells : validations_) {
    at = at == std::string::npos ? at : xml.find(element, at);
    const std::size_t gt = at == std::string::npos ? at : xml.find('>', at);
    const std::size_t ref = at == std::string::npos ? at : xml.find(sqref, at);
    // A sqref found beyond the closing bracket belongs to a later element, so this one has none.
    if (ref == std::string::npos || ref > gt) throw WorkbookError("a sheet's validations are not the ones written");
    const std::size_t value = ref + sqref.size();
    out.append(xml, copied, value - copied);
    out.append(cells);
    copied = xml.find('"', value);
    at = gt;
  }
  // An element still left before the block's end means the writer has more validations than were
  // stored here.
  if (at != std::string::npos && xml.find(element, at) < xml.find("</dataValidations>", at))
    throw WorkbookError("a sheet's validations are not the ones written");
  out.append(xml, copied, std::string::npos);
  xml.swap(out);
}

void SheetCells::prepare() {
  // Row and column order; of two cells at one place the later one stays.
  auto by_place = [](const Cell& a, const Cell& b) { return a.place() < b.place(); };
  auto by_row = [](const Cell& a, const Cell& b) { return row_of(a.key) < row_of(b.key); };
  if (std::is_sorted(cells_.begin(), cells_.end(), by_row)) {
    // Mostly written row by row: each row's few cells put in column order on their own.
    for (std::size_t i = 1; i < cells_.size(); ++i) {
      const Cell c = cells_[i];
      std::size_t j = i;
      // The strict comparison leaves cells at the same place in the order they were written, which
      // the removal of duplicates below relies on. As the rows are already in order, no cell moves
      // past its own row.
      for (; j > 0 && c.place() < cells_[j - 1].place(); --j) cells_[j] = cells_[j - 1];
      cells_[j] = c;
    }
  } else {
    std::stable_sort(cells_.begin(), cells_.end(), by_place);
  }
  // Compacts in place: A1=1, A1=2, B1=3 becomes A1=2, B1=3, the second A1 overwriting the first.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (kept > 0 && cells_[kept - 1].place() == cells_[i].place()) cells_[kept - 1] = cells_[i];
    else cells_[kept++] = cells_[i];
  }
  cells_.resize(kept);
  // Room the sheet data takes at most: each row's and each cell's markup at
  // its longest for this sheet's last row, last column and styles.
  auto digits = [](std::uint64_t v) {
    std::size_t n = 1;
    for (; v >= 10; v /= 10) ++n;
    return n;
  };
  std::size_t letters = 0;
  for (int col = col_max_ + 1; col > 0; col = (col - 1) / 26) ++letters;
  const std::size_t row_digits = digits(static_cast<std::uint64_t>(std::max(row_max_, 0)) + 1);
  const std::size_t col_digits = digits(static_cast<std::uint64_t>(std::max(col_max_, 0)) + 1);
  // <row r="R" spans="C:C">...</row>, and ht="H" customHeight="1" on a row of its own height.
  std::size_t bound = 32 + (heights_.size() + 1) * (8 + row_digits + 9 + 2 * col_digits + 2 + 1 + 6 + HEIGHT_BYTES);
  // Neighbouring cells mostly share a format: its index is asked for once a run.
  lxw_format* last_format = nullptr;
  std::int64_t last_style = 0;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    Cell& c = cells_[i];
    lxw_format* const format = c.look.format;
    if (format != last_format) {
      last_format = format;
      last_style = format ? lxw_format_get_xf_index(format) : 0;
    }
    c.look.style = last_style;
    if (i == 0 || row_of(c.key) != row_of(cells_[i - 1].key)) bound += 8 + row_digits + 9 + 2 * col_digits + 2 + 1 + 6;
    // <c r="A1" s="S"/>, then the value's own markup.
    bound +=
        6 + letters + row_digits + 1 + (c.look.style ? 5 + digits(static_cast<std::uint32_t>(c.look.style)) + 1 : 0);
    // The sums follow the markup in append_sheet_data(): a number takes 4 bytes for its opening,
    // up to NUMBER_BYTES digits and 8 to close. A change to the text written there needs the same
    // change here, or the writing may run past its room.
    switch (c.kind()) {
      case Kind::number:
        bound += 4 + NUMBER_BYTES + 8;
        break;
      case Kind::string:
        bound += 10 + digits(c.value.text.at) + 8;
        break;
      case Kind::formula:
        bound += 4 + 8;
        break;
      case Kind::blank:
        bound += 2;
        break;
    }
  }
  // Formula text is added once for the whole sheet. It still includes the text of replaced cells,
  // which makes the bound larger than needed but not too small.
  data_bound_ = bound + formulas_.size();
  prepared_ = true;
}

void SheetCells::append_dimension(std::string& out) const {
  if (row_min_ < 0) {
    out.append("A1");
    return;
  }
  append_ref(out, row_min_, col_min_);
  if (row_min_ != row_max_ || col_min_ != col_max_) {
    out.push_back(':');
    append_ref(out, row_max_, col_max_);
  }
}

void SheetCells::append_sheet_data(std::string& x) const {
  if (cells_.empty() && heights_.empty()) {
    x.append("<sheetData/>");
    return;
  }
  if (!prepared_) throw std::logic_error("sheet cells written before they are prepared");
  const std::size_t start = x.size();
  // Takes the full bound up front, as the writing below does no checks of its own; the last line
  // cuts the string back to what was written.
  x.resize(start + data_bound_);
  char* p = x.data() + start;
  p = put_text(p, "<sheetData>");
  char row_text[24];
  std::size_t row_len = 0;
  auto row_head = [&](int row) {
    p = put_text(p, "<row r=\"");
    row_len = static_cast<std::size_t>(std::to_chars(row_text, row_text + sizeof row_text, row + 1).ptr - row_text);
    std::memcpy(p, row_text, row_len);
    p += row_len;
    *p++ = '"';
  };
  auto height_attrs = [&](int row) {
    auto h = heights_.find(row);
    // A row at the default height gets no height attributes.
    if (h == heights_.end() || h->second == LXW_DEF_ROW_HEIGHT) return;
    p = put_text(p, " ht=\"");
    p = put_number(p, h->second);
    p = put_text(p, "\" customHeight=\"1\"");
  };
  auto heights = heights_.begin();
  // Rows that have a height and no cell, before `row`.
  auto bare_rows_before = [&](int row) {
    for (; heights != heights_.end() && heights->first < row; ++heights) {
      row_head(heights->first);
      height_attrs(heights->first);
      p = put_text(p, "/>");
    }
    // This row has cells, so its height goes into its own tag through height_attrs, and the walk
    // steps over it to avoid writing the row twice.
    if (heights != heights_.end() && heights->first == row) ++heights;
  };

  const auto& cells = cells_;
  const std::string_view formulas = formulas_;
  int block = -1;
  char spans[24];
  std::size_t spans_len = 0;
  for (std::size_t i = 0; i < cells.size();) {
    const int row = row_of(cells[i].key);
    bare_rows_before(row);
    // The same spans for each block of 16 rows: the first to the last column used in it.
    if (row / 16 != block) {
      block = row / 16;
      int lo = col_of(cells[i].key), hi = lo;
      // The rows are sorted, so `i` is the block's first cell and the scan ends with the block.
      // Columns are in order just within a row, so each cell is looked at. With A to C used in row
      // 1 and E in row 2, both rows get 1:5.
      for (std::size_t j = i; j < cells.size() && row_of(cells[j].key) / 16 == block; ++j) {
        lo = std::min(lo, col_of(cells[j].key));
        hi = std::max(hi, col_of(cells[j].key));
      }
      char* s = put_uint(spans, static_cast<std::uint64_t>(lo + 1));
      *s++ = ':';
      spans_len = static_cast<std::size_t>(put_uint(s, static_cast<std::uint64_t>(hi + 1)) - spans);
    }
    row_head(row);
    p = put_text(p, " spans=\"");
    std::memcpy(p, spans, spans_len);
    p += spans_len;
    *p++ = '"';
    height_attrs(row);
    *p++ = '>';
    for (; i < cells.size() && row_of(cells[i].key) == row; ++i) {
      const Cell& c = cells[i];
      p = put_text(p, "<c r=\"");
      char letters[8];
      int n = 0;
      for (int col = col_of(c.key) + 1; col > 0; col = (col - 1) / 26)
        letters[n++] = static_cast<char>('A' + (col - 1) % 26);
      while (n > 0) *p++ = letters[--n];
      std::memcpy(p, row_text, row_len);
      p += row_len;
      *p++ = '"';
      // Style 0 is the default and is left out.
      if (c.look.style) {
        p = put_text(p, " s=\"");
        p = put_uint(p, static_cast<std::uint32_t>(c.look.style));
        *p++ = '"';
      }
      switch (c.kind()) {
        case Kind::number:
          p = put_text(p, "><v>");
          p = put_number(p, c.value.number);
          p = put_text(p, "</v></c>");
          break;
        case Kind::string:
          p = put_text(p, " t=\"s\"><v>");
          p = put_uint(p, c.value.text.at);
          p = put_text(p, "</v></c>");
          break;
        case Kind::formula:
          p = put_text(p, "><f>");
          std::memcpy(p, formulas.data() + c.value.text.at, c.value.text.len);
          p += c.value.text.len;
          p = put_text(p, "</f></c>");
          break;
        case Kind::blank:
          p = put_text(p, "/>");
          break;
      }
    }
    p = put_text(p, "</row>");
  }
  // extend() refuses rows from LXW_ROW_MAX on, so this writes the remaining rows that have a
  // height and no cell.
  bare_rows_before(LXW_ROW_MAX);
  p = put_text(p, "</sheetData>");
  x.resize(static_cast<std::size_t>(p - x.data()));
}

// Builds the new sheet in `spare` and swaps it in. Where the dimension or the sheet data is not
// found in the expected order, it returns false with both strings untouched.
bool SheetCells::write_into(std::string& xml, std::string& spare) const {
  constexpr std::string_view dim = "<dimension ref=\"";
  const std::size_t d = xml.find(dim);
  const std::size_t d_end = d == std::string::npos ? d : xml.find('"', d + dim.size());
  const std::size_t begin = xml.find("<sheetData");
  if (d_end == std::string::npos || begin == std::string::npos || begin < d_end) return false;
  std::size_t end = std::string::npos;
  // Both the empty element and the closing tag are 12 characters long, and `end` is the place just
  // after either.
  if (xml.compare(begin, 12, "<sheetData/>") == 0) {
    end = begin + 12;
  } else {
    end = xml.find("</sheetData>", begin);
    if (end != std::string::npos) end += 12;
  }
  if (end == std::string::npos) return false;
  spare.clear();
  const char* const before = spare.data();
  spare.reserve(xml.size() + data_bound_);
  // A changed address means the string got new room, whose pages are worth taking at once; room
  // kept from an earlier sheet is not asked for again.
  if (spare.data() != before) take_pages(spare.data(), spare.capacity());
  spare.append(xml, 0, d + dim.size());
  append_dimension(spare);
  spare.append(xml, d_end, begin - d_end);
  append_sheet_data(spare);
  spare.append(xml, end, std::string::npos);
  // `spare` now holds the writer's old text; the true result tells the caller to swap the larger
  // room back once the sheet is compressed.
  xml.swap(spare);
  return true;
}

}  // namespace vantorq::excel
