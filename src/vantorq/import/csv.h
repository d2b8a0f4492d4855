#pragma once
// CSV reading and writing over libcsv (RFC 4180 quoting: separators, quotes
// and line breaks inside quoted fields). Ours: the UTF-8 byte-order mark, the
// separator (comma, semicolon or tab, from the header line), the line numbers
// of records, and quoting a field only when it needs it.

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantorq::import {

// A file whose quoting is broken; line() is the 1-based line where the bad
// record starts.
class CsvError : public std::runtime_error {
 public:
  CsvError(const std::string& message, int line) : std::runtime_error(message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// The separator of a header line: whichever of ',', ';' and tab occurs most
// often outside quotes (',' when none does).
char detect_separator(std::string_view header_line);

// Reads every record of `text` (BOM, CRLF, LF or CR, no final line break,
// blank lines ignored) and calls `on_record(line, fields)` for each, the
// header first; `line` is the 1-based line where the record starts. `progress`,
// when set, is called now and then with the bytes read so far and the total.
// Returns the separator used. Throws CsvError for broken quoting.
using RecordFn = std::function<void(int line, const std::vector<std::string>& fields)>;
using ProgressFn = std::function<void(std::size_t done, std::size_t total)>;
char read_csv(std::string_view text, const RecordFn& on_record, const ProgressFn& progress = {});

// The same, fed piece by piece (pieces of any size, split anywhere), so that
// a file is read without being held whole: memory stays at the longest record.
class CsvReader {
 public:
  // A record spanning more bytes than this is refused (a quote never closed).
  static constexpr std::size_t MAX_RECORD_BYTES = std::size_t{1} << 20;

  explicit CsvReader(RecordFn on_record);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  void feed(std::string_view bytes);
  // Ends the text: the last record without a line break, and the check for a
  // quoted field never closed.
  void finish();
  // The separator, known once the first line is read.
  char separator() const { return separator_; }
  // Whether the text began with a UTF-8 byte-order mark.
  bool had_bom() const { return bom_; }

 private:
  struct Parser;
  void start(std::string_view head);
  void parse_lines(std::string_view bytes);
  void parse_piece(std::string_view piece, bool counts);
  [[noreturn]] void parse_failed();

  RecordFn on_record_;
  std::unique_ptr<Parser> parser_;
  std::string head_;  // the first line, until its end shows the separator
  char separator_ = ',';
  bool bom_ = false;
  bool started_ = false;
  bool line_start_ = true;   // the next byte begins a new line
  bool pending_cr_ = false;  // the last piece ended in CR: an LF next belongs to it
  int line_no_ = 0;
  std::size_t record_bytes_ = 0;
};

// One field as written into a comma-separated file: as it is, or quoted (with
// inner quotes doubled) when it holds a comma, a quote, a line break or
// begins or ends with white space (a reader would drop it otherwise).
std::string csv_field(std::string_view value);
// Fields joined by commas, ended by "\r\n".
std::string csv_line(const std::vector<std::string>& fields);

}  // namespace vantorq::import
