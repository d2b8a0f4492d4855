#include "vantorq/excel/sheet_cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "vantorq/common/change_record.h"
#include "vantorq/excel/workbook_error.h"

namespace vantorq::excel {

namespace {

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

// Element text with "&", "<" and ">" escaped, as the writer escapes it.
void append_escaped(std::string& out, std::string_view text) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '&' && c != '<' && c != '>') continue;
    out.append(text.substr(from, i - from));
    out.append(c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;");
    from = i + 1;
  }
  out.append(text.substr(from));
}

constexpr int ROW_SHIFT = 16;

int row_of(std::uint64_t key) { return static_cast<int>(key >> ROW_SHIFT); }
int col_of(std::uint64_t key) { return static_cast<int>(key & 0xffff); }

}  // namespace

void append_column(std::string& out, int col) {
  char letters[8];  // any int column fits in 7
  int n = 0;
  for (int c = col + 1; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) out.push_back(letters[--n]);
}

void append_number(std::string& out, double v) {
  // Whole numbers print as integers under "%.16G" too; the rest goes through printf.
  if (std::fabs(v) < 1e15 && v == std::trunc(v) && !(v == 0 && std::signbit(v))) {
    append_int(out, static_cast<long long>(v));
    return;
  }
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%.16G", v);
  out.append(buf, static_cast<std::size_t>(std::max(0, n)));
}

std::string cell_text(std::string_view text) {
  // Nothing to do for almost every cell: short and clean (no byte count
  // below the limit can hold more UTF-16 units than bytes).
  if (text.size() <= MAX_CELL_TEXT && !text_problem(text, MAX_CELL_TEXT)) return std::string(text);
  std::string clean = repair_text(text, text.size());
  std::size_t units = 0, i = 0;
  while (i < clean.size()) {
    const auto c = static_cast<unsigned char>(clean[i]);
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::size_t u = len == 4 ? 2 : 1;  // a character beyond U+FFFF takes two
    if (units + u > MAX_CELL_TEXT) break;
    units += u;
    i += len;
  }
  clean.resize(i);
  return clean;
}

void SheetCells::extend(int row, int col) {
  if (row < 0 || row >= LXW_ROW_MAX || col < 0 || col >= LXW_COL_MAX) fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
  if (row_min_ < 0 || row < row_min_) row_min_ = row;
  if (row > row_max_) row_max_ = row;
  if (col_min_ < 0 || col < col_min_) col_min_ = col;
  if (col > col_max_) col_max_ = col;
}

void SheetCells::add(int row, int col, Kind kind, lxw_format* format, double number, std::uint32_t at,
                     std::uint32_t len) {
  extend(row, col);
  const std::uint64_t key = static_cast<std::uint64_t>(row) << ROW_SHIFT | static_cast<std::uint64_t>(col);
  cells_.push_back({key, format, 0, number, at, len, kind});
}

void SheetCells::number(int row, int col, double value, lxw_format* format) {
  add(row, col, Kind::number, format, value, 0, 0);
}

void SheetCells::string(int row, int col, std::uint32_t sst_index, lxw_format* format) {
  add(row, col, Kind::string, format, 0, sst_index, 0);
}

void SheetCells::formula(int row, int col, std::string_view text, lxw_format* format) {
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  const std::string clean = cell_text(text);
  const auto at = static_cast<std::uint32_t>(formulas_.size());
  formulas_.append(clean);
  add(row, col, Kind::formula, format, 0, at, static_cast<std::uint32_t>(clean.size()));
}

void SheetCells::blank(int row, int col, lxw_format* format) {
  if (!format) return;  // the writer keeps no unformatted blank cell
  add(row, col, Kind::blank, format, 0, 0, 0);
}

void SheetCells::row_height(int row, double height) {
  extend(row, col_min_ < 0 ? 0 : col_min_);
  heights_[row] = height;
}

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

void SheetCells::write_validations(std::string& xml) const {
  if (validations_.empty()) return;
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
    if (ref == std::string::npos || ref > gt) throw WorkbookError("a sheet's validations are not the ones written");
    const std::size_t value = ref + sqref.size();
    out.append(xml, copied, value - copied);
    out.append(cells);
    copied = xml.find('"', value);
    at = gt;
  }
  if (at != std::string::npos && xml.find(element, at) < xml.find("</dataValidations>", at))
    throw WorkbookError("a sheet's validations are not the ones written");
  out.append(xml, copied, std::string::npos);
  xml.swap(out);
}

void SheetCells::prepare() {
  // Row and column order; of two cells at one place the later one stays.
  auto by_place = [](const Cell& a, const Cell& b) { return a.key < b.key; };
  auto by_row = [](const Cell& a, const Cell& b) { return row_of(a.key) < row_of(b.key); };
  if (std::is_sorted(cells_.begin(), cells_.end(), by_row)) {
    // Mostly written row by row: each row's few cells put in column order on their own.
    for (std::size_t i = 1; i < cells_.size(); ++i) {
      const Cell c = cells_[i];
      std::size_t j = i;
      for (; j > 0 && c.key < cells_[j - 1].key; --j) cells_[j] = cells_[j - 1];
      cells_[j] = c;
    }
  } else {
    std::stable_sort(cells_.begin(), cells_.end(), by_place);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (kept > 0 && cells_[kept - 1].key == cells_[i].key) cells_[kept - 1] = cells_[i];
    else cells_[kept++] = cells_[i];
  }
  cells_.resize(kept);
  for (Cell& c : cells_) c.style = c.format ? lxw_format_get_xf_index(c.format) : 0;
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
  x.append("<sheetData>");
  auto row_attrs = [&](int row) {
    x.append("<row r=\"");
    append_int(x, row + 1);
    x.push_back('"');
  };
  auto height_attrs = [&](int row) {
    auto h = heights_.find(row);
    if (h == heights_.end() || h->second == LXW_DEF_ROW_HEIGHT) return;
    x.append(" ht=\"");
    append_number(x, h->second);
    x.append("\" customHeight=\"1\"");
  };
  auto heights = heights_.begin();
  // Rows that have a height and no cell, before `row`.
  auto bare_rows_before = [&](int row) {
    for (; heights != heights_.end() && heights->first < row; ++heights) {
      row_attrs(heights->first);
      height_attrs(heights->first);
      x.append("/>");
    }
    if (heights != heights_.end() && heights->first == row) ++heights;
  };

  const std::vector<Cell>& cells = cells_;
  int block = -1;
  std::string spans;
  for (std::size_t i = 0; i < cells.size();) {
    const int row = row_of(cells[i].key);
    bare_rows_before(row);
    // The same spans for each block of 16 rows: the first to the last column used in it.
    if (row / 16 != block) {
      block = row / 16;
      int lo = col_of(cells[i].key), hi = lo;
      for (std::size_t j = i; j < cells.size() && row_of(cells[j].key) / 16 == block; ++j) {
        lo = std::min(lo, col_of(cells[j].key));
        hi = std::max(hi, col_of(cells[j].key));
      }
      spans.clear();
      append_int(spans, lo + 1);
      spans.push_back(':');
      append_int(spans, hi + 1);
    }
    row_attrs(row);
    x.append(" spans=\"").append(spans).push_back('"');
    height_attrs(row);
    x.push_back('>');
    for (; i < cells.size() && row_of(cells[i].key) == row; ++i) {
      const Cell& c = cells[i];
      x.append("<c r=\"");
      append_ref(x, row, col_of(c.key));
      x.push_back('"');
      if (c.style) {
        x.append(" s=\"");
        append_int(x, c.style);
        x.push_back('"');
      }
      switch (c.kind) {
        case Kind::number:
          x.append("><v>");
          append_number(x, c.number);
          x.append("</v></c>");
          break;
        case Kind::string:
          x.append(" t=\"s\"><v>");
          append_int(x, c.text_at);
          x.append("</v></c>");
          break;
        case Kind::formula:
          x.append("><f>");
          append_escaped(x, std::string_view(formulas_).substr(c.text_at, c.text_len));
          x.append("</f></c>");
          break;
        case Kind::blank:
          x.append("/>");
          break;
      }
    }
    x.append("</row>");
  }
  bare_rows_before(LXW_ROW_MAX);
  x.append("</sheetData>");
}

void SheetCells::write_into(std::string& xml, std::string& spare) const {
  constexpr std::string_view dim = "<dimension ref=\"";
  const std::size_t d = xml.find(dim);
  const std::size_t d_end = d == std::string::npos ? d : xml.find('"', d + dim.size());
  const std::size_t begin = xml.find("<sheetData");
  if (d_end == std::string::npos || begin == std::string::npos || begin < d_end) return;
  std::size_t end = std::string::npos;
  if (xml.compare(begin, 12, "<sheetData/>") == 0) {
    end = begin + 12;
  } else {
    end = xml.find("</sheetData>", begin);
    if (end != std::string::npos) end += 12;
  }
  if (end == std::string::npos) return;
  spare.clear();
  spare.reserve(xml.size() + cells_.size() * 48 + formulas_.size() + 64);
  spare.append(xml, 0, d + dim.size());
  append_dimension(spare);
  spare.append(xml, d_end, begin - d_end);
  append_sheet_data(spare);
  spare.append(xml, end, std::string::npos);
  xml.swap(spare);
}

}  // namespace vantorq::excel
