#pragma once
// The cells of a sheet, kept by the builder instead of the writer's cell
// tree, and their sheet data XML. The writer formats every cell with
// printf-style calls; here a sheet's data is written once, straight into one
// string, in the same form the writer gives it: the same rows, spans, style
// indices and shared strings (strings still go through the writer's
// shared-string table), and formulas without a cached result, in place of
// the writer's sheet data, as the finishing pass hands each sheet over.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <xlsxwriter.h>

#include "vantorq/excel/cell_arena.h"

namespace vantorq::excel {

class SheetCells {
 public:
  SheetCells() = default;
  // The cells and formula texts kept in `arena` (the heap once it is used up).
  explicit SheetCells(std::shared_ptr<CellArena> arena)
      : cells_(ArenaAllocator<Cell>(arena)), formulas_(ArenaAllocator<char>(arena)) {}

  // Rows and columns are 0-based, as the writer counts them. Writing a cell
  // where one was already written replaces it. Out-of-range positions, and
  // strings longer than the writer accepts, throw WorkbookError.
  void number(int row, int col, double value, lxw_format* format);
  // A string cell holding entry `sst_index` of the writer's shared-string table.
  void string(int row, int col, std::uint32_t sst_index, lxw_format* format);
  // `text` with or without its leading "=".
  void formula(int row, int col, std::string_view text, lxw_format* format);
  void blank(int row, int col, lxw_format* format);
  // Room for `more` cells and `formula_bytes` more bytes of formula text, so
  // that a large sheet's cells are not copied as they grow.
  void reserve(std::size_t more, std::size_t formula_bytes);
  // A row of custom height (points).
  void row_height(int row, double height);
  // The cells of the sheet's next list validation, as [first row, first
  // column, last row, last column] ranges; the writer is given only the first
  // range, and write_validations() puts all of them in.
  void validation(const std::vector<std::array<int, 4>>& ranges);

  // Puts the cells in row and column order and asks the writer for each
  // format's style index in that order, as the writer does when it writes a
  // sheet. Called once, before the writer writes its first sheet; no cell
  // is written after it.
  void prepare();
  bool prepared() const { return prepared_; }
  // Puts the sheet data (and its used range in place of the <dimension>
  // reference) in place of the writer's <sheetData> element of `sheet_xml`,
  // which is unchanged without them. `spare` is room for the result, swapped
  // with `sheet_xml`, so that its memory serves the next sheet. Returns
  // whether it was swapped.
  bool write_into(std::string& sheet_xml, std::string& spare) const;
  // Puts the cells of every validation given to validation() in place of the
  // ones the writer wrote, in order; throws WorkbookError when the sheet's
  // validations are not the ones given.
  void write_validations(std::string& sheet_xml) const;

 private:
  enum class Kind : std::uint8_t { number, string, formula, blank };
  // 24 bytes: a large sheet has tens of thousands.
  struct Cell {
    std::uint64_t key;  // kind << 56 | row << 16 | col
    union {
      lxw_format* format;  // as written
      std::int64_t style;  // the format's style index, once prepared
    } look;
    struct Text {
      std::uint32_t at;   // formula: offset in formulas_; string: shared-string index
      std::uint32_t len;  // formula: length, escaped
    };
    union {
      double number;
      Text text;
    } value;
    // Row and column, for their order.
    std::uint64_t place() const { return key & ((std::uint64_t{1} << 56) - 1); }
    Kind kind() const { return static_cast<Kind>(key >> 56); }
  };
  void add(int row, int col, Kind kind, lxw_format* format, double number, std::uint32_t at, std::uint32_t len);
  void extend(int row, int col);
  void append_dimension(std::string& out) const;
  void append_sheet_data(std::string& out) const;

  std::vector<Cell, ArenaAllocator<Cell>> cells_;
  // Every formula's text, one after another, escaped as the sheet data holds it.
  std::basic_string<char, std::char_traits<char>, ArenaAllocator<char>> formulas_;
  std::size_t data_bound_ = 0;  // the most bytes of the sheet data, once prepared
  bool prepared_ = false;
  std::map<int, double> heights_;
  std::vector<std::string> validations_;  // each one's cells, as the sqref attribute holds them
  int row_min_ = -1, row_max_ = -1, col_min_ = -1, col_max_ = -1;
};

// The cells the builder keeps, by sheet position; null for a sheet whose
// cells the writer keeps.
using BookCells = std::vector<std::unique_ptr<SheetCells>>;

// A text as a cell can hold it, whatever is stored: bytes that are not UTF-8
// and characters XML forbids become U+FFFD, and the text is cut to the
// spreadsheet's 32,767 characters (UTF-16 units, as Excel counts them).
std::string cell_text(std::string_view text);
// Whether `text` is printable ASCII short enough for a cell, which cell_text()
// gives back unchanged; the quick test the builder's own texts pass.
bool plain_cell_text(std::string_view text);
// The letters of a 0-based column ("A", ..., "Z", "AA", ...; nothing below 0).
void append_column(std::string& out, int col);
// The text of a number as the writer writes it (printf "%.16G").
void append_number(std::string& out, double value);

}  // namespace vantorq::excel
