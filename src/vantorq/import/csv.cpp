/*
 * Turns CSV bytes into records with their starting lines, and fields into CSV text. CsvReader
 * holds back the first line until its separator can be detected, then sets up libcsv and passes it
 * one physical line at a time through parse_lines and parse_piece. libcsv answers through on_field
 * and on_end, which fill the shared Collector and call the record function. Calls must run feed,
 * any number of times, then finish, which delivers a last record that has no line break.
 */
#include "vantorq/import/csv.h"

#include <csv.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <utility>

namespace vantorq::import {

// The parser's callbacks and what they collect (named, as CsvReader::Parser holds one).
namespace csv_detail {

struct Collector {
  std::vector<std::string> fields;  // strings kept between records, so their buffers are reused
  std::size_t count = 0;            // fields of the current record
  const RecordFn* on_record = nullptr;
  int record_line = 0;       // line where the current record started, 0 between records
  std::exception_ptr error;  // thrown by on_record; rethrown outside the C parser
};

// Overwrites a string left from the previous record where there is one and adds a new one
// otherwise; `count`, not the vector's size, tells how many fields are current.
void on_field(void* data, std::size_t len, void* self) {
  auto* c = static_cast<Collector*>(self);
  const char* text = data ? static_cast<const char*>(data) : "";
  if (c->count < c->fields.size()) c->fields[c->count].assign(text, data ? len : 0);
  else c->fields.emplace_back(text, data ? len : 0);
  ++c->count;
}

// Cuts off strings left from a longer record before the fields are handed out. An exception must
// not unwind through libcsv's C frames, so it is stored here and thrown again once csv_parse or
// csv_fini has returned.
void on_end(int, void* self) {
  auto* c = static_cast<Collector*>(self);
  c->fields.resize(c->count);
  if (!c->error) {
    try {
      (*c->on_record)(c->record_line, c->fields);
    } catch (...) {
      c->error = std::current_exception();
    }
  }
  c->count = 0;
  c->record_line = 0;
}

bool blank_line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char ch) { return ch == '\r' || ch == '\n'; });
}

}  // namespace csv_detail

using namespace csv_detail;

// A doubled quote inside a quoted field flips `quoted` twice and so changes nothing. On a tie the
// comma wins over both others, and the semicolon over the tab: 2 semicolons, 2 tabs and 1 comma
// give ';'.
char detect_separator(std::string_view line) {
  std::size_t comma = 0, semicolon = 0, tab = 0;
  bool quoted = false;
  for (char ch : line) {
    if (ch == '"') quoted = !quoted;
    else if (quoted) continue;
    else if (ch == ',') ++comma;
    else if (ch == ';') ++semicolon;
    else if (ch == '\t') ++tab;
  }
  if (semicolon > comma && semicolon >= tab) return ';';
  if (tab > comma && tab > semicolon) return '\t';
  return ',';
}

struct CsvReader::Parser {
  csv_parser parser{};
  // Set once csv_init has succeeded, so that the destructor frees only an initialised parser.
  bool ready = false;
  Collector c;
  ~Parser() {
    if (ready) csv_free(&parser);
  }
};

CsvReader::CsvReader(RecordFn on_record) : on_record_(std::move(on_record)), parser_(std::make_unique<Parser>()) {
  // The collector points at this object's own member, which holds because CsvReader cannot be
  // copied.
  parser_->c.on_record = &on_record_;
}

CsvReader::~CsvReader() = default;

void CsvReader::start(std::string_view head) {
  // The mark is removed before parsing, or it would become part of the first column's name.
  if (head.substr(0, 3) == "\xEF\xBB\xBF") {
    bom_ = true;
    head.remove_prefix(3);
  }
  const std::size_t first_end = std::min(head.find_first_of("\r\n"), head.size());
  separator_ = detect_separator(head.substr(0, first_end));
  if (csv_init(&parser_->parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
  parser_->ready = true;
  csv_set_delim(&parser_->parser, static_cast<unsigned char>(separator_));
  started_ = true;
  parse_lines(head);
}

void CsvReader::feed(std::string_view bytes) {
  if (!started_) {
    // The first line is kept until its end (or 64 KiB of it) has been seen.
    const std::size_t room = (std::size_t{1} << 16) - std::min(head_.size(), std::size_t{1} << 16);
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos && bytes.size() < room) {
      head_.append(bytes);
      return;
    }
    // Takes the line break along with the line. If that is the CR of a CRLF, parse_lines notes it
    // as pending and joins the LF that comes next. With 10 bytes already held and no break in
    // sight, `room` is 65526.
    const std::size_t take = end == std::string_view::npos ? room : end + 1;
    head_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    std::string head = std::move(head_);
    head_.clear();
    start(head);
  }
  parse_lines(bytes);
}

void CsvReader::parse_failed() {
  Collector& c = parser_->c;
  // The start of the open record is more useful than the current line, which may lie far below
  // inside a quoted field.
  const int at = c.record_line ? c.record_line : line_no_;
  throw CsvError("line " + std::to_string(at) + ": " +
                     (csv_error(&parser_->parser) == CSV_EPARSE
                          ? std::string("a quote in the wrong place (a field holding quotes must be quoted "
                                        "as a whole, its inner quotes doubled)")
                          : std::string(csv_strerror(csv_error(&parser_->parser)))),
                 at);
}

// One piece of a physical line: `counts` when it may begin a record.
void CsvReader::parse_piece(std::string_view piece, bool counts) {
  Collector& c = parser_->c;
  if (line_start_ && counts) ++line_no_;
  if (counts && c.record_line == 0 && !blank_line(piece)) {
    c.record_line = line_no_;
    record_bytes_ = 0;
  }
  record_bytes_ += piece.size();
  if (c.record_line != 0 && record_bytes_ > MAX_RECORD_BYTES)
    throw CsvError("line " + std::to_string(c.record_line) + ": a record of more than 1 MiB (is a quote never closed?)",
                   c.record_line);
  if (csv_parse(&parser_->parser, piece.data(), piece.size(), on_field, on_end, &c) != piece.size()) parse_failed();
  // Emptied before it is thrown, so the same exception is not raised a second time by a later
  // call.
  if (c.error) std::rethrow_exception(std::exchange(c.error, nullptr));
  if (!piece.empty()) {
    const char last = piece.back();
    line_start_ = last == '\n' || last == '\r';
    pending_cr_ = last == '\r';
  }
}

// Fed one physical line at a time (LF, CRLF or a lone CR ends one), so the
// parser's records can be given the line where they began.
void CsvReader::parse_lines(std::string_view bytes) {
  if (bytes.empty()) return;
  if (pending_cr_ && bytes.front() == '\n') {
    // The LF of a CRLF split between two pieces: no new line.
    parse_piece(bytes.substr(0, 1), false);
    bytes.remove_prefix(1);
  }
  pending_cr_ = false;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    else if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') end += 2;
    else ++end;
    parse_piece(bytes.substr(pos, end - pos), true);
    pos = end;
  }
}

void CsvReader::finish() {
  if (!started_) {
    std::string head = std::move(head_);
    head_.clear();
    start(head);
  }
  Collector& c = parser_->c;
  // The strict mode set in start makes csv_fini fail on an open quote; otherwise it delivers the
  // last record through the same callbacks.
  if (csv_fini(&parser_->parser, on_field, on_end, &c) != 0)
    throw CsvError("line " + std::to_string(c.record_line) + ": a quoted field is never closed", c.record_line);
  if (c.error) std::rethrow_exception(std::exchange(c.error, nullptr));
}

char read_csv(std::string_view text, const RecordFn& on_record, const ProgressFn& progress) {
  CsvReader reader(on_record);
  constexpr std::size_t PIECE = std::size_t{1} << 18;
  // Text of 600 KiB goes in as 256, 256 and 88 KiB. The progress call after finish repeats the
  // total, and for empty text it is the only one.
  for (std::size_t pos = 0; pos < text.size(); pos += PIECE) {
    reader.feed(text.substr(pos, PIECE));
    if (progress) progress(std::min(pos + PIECE, text.size()), text.size());
  }
  reader.finish();
  if (progress) progress(text.size(), text.size());
  return reader.separator();
}

std::string csv_field(std::string_view value) {
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f'; };
  const bool plain = value.find_first_of(",\"\r\n") == std::string_view::npos &&
                     (value.empty() || (!blank(value.front()) && !blank(value.back())));
  if (plain) return std::string(value);
  // The worst case is a value of nothing but quotes, each doubled, plus the two around it. `a"b`
  // gets 8 bytes and is cut to the 6 of `"a""b"`.
  std::string out(value.size() * 2 + 2, '\0');
  out.resize(csv_write(out.data(), out.size(), value.data(), value.size()));
  return out;
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += csv_field(fields[i]);
  }
  out += "\r\n";
  return out;
}

}  // namespace vantorq::import
