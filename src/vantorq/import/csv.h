#pragma once
// CSV reading and writing over libcsv (RFC 4180 quoting: separators, quotes
// and line breaks inside quoted fields). Ours: the UTF-8 byte-order mark, the
// separator (comma, semicolon or tab, from the header line), the line numbers
// of records, and quoting a field only when it needs it.

#include <cstddef>
#include <functional>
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

// Reads every record of `text` (BOM, CRLF or LF, no final line break, blank
// lines ignored) and calls `on_record(line, fields)` for each, the header
// first; `line` is the 1-based line where the record starts. `progress`, when
// set, is called now and then with the bytes read so far and the total.
// Returns the separator used. Throws CsvError for broken quoting.
using RecordFn = std::function<void(int line, const std::vector<std::string>& fields)>;
using ProgressFn = std::function<void(std::size_t done, std::size_t total)>;
char read_csv(std::string_view text, const RecordFn& on_record, const ProgressFn& progress = {});

// One field as written into a comma-separated file: as it is, or quoted (with
// inner quotes doubled) when it holds a comma, a quote, a line break or
// surrounding blanks.
std::string csv_field(std::string_view value);
// Fields joined by commas, ended by "\r\n".
std::string csv_line(const std::vector<std::string>& fields);

}  // namespace vantorq::import
