#include "vantorq/import/csv.h"

#include <csv.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace vantorq::import {

namespace {

struct Collector {
  std::vector<std::string> fields;  // strings kept between records, so their buffers are reused
  std::size_t count = 0;            // fields of the current record
  const RecordFn* on_record = nullptr;
  int record_line = 0;       // line where the current record started, 0 between records
  std::exception_ptr error;  // thrown by on_record; rethrown outside the C parser
};

void on_field(void* data, std::size_t len, void* self) {
  auto* c = static_cast<Collector*>(self);
  const char* text = data ? static_cast<const char*>(data) : "";
  if (c->count < c->fields.size()) c->fields[c->count].assign(text, data ? len : 0);
  else c->fields.emplace_back(text, data ? len : 0);
  ++c->count;
}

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

struct ParserDeleter {
  void operator()(csv_parser* p) const {
    csv_free(p);
    delete p;
  }
};

}  // namespace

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

char read_csv(std::string_view text, const RecordFn& on_record, const ProgressFn& progress) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::size_t first_end = std::min(text.find_first_of("\r\n"), text.size());
  const char separator = detect_separator(text.substr(0, first_end));

  std::unique_ptr<csv_parser, ParserDeleter> parser(new csv_parser);
  if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI) != 0) throw CsvError("out of memory", 0);
  csv_set_delim(parser.get(), static_cast<unsigned char>(separator));
  Collector c;
  c.on_record = &on_record;

  // Fed one physical line at a time, so the parser's records can be given
  // the line where they began.
  int line_no = 0;
  std::size_t pos = 0, next_report = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(pos, end - pos);
    ++line_no;
    if (c.record_line == 0 && !blank_line(line)) c.record_line = line_no;
    if (csv_parse(parser.get(), line.data(), line.size(), on_field, on_end, &c) != line.size()) {
      const int at = c.record_line ? c.record_line : line_no;
      throw CsvError("line " + std::to_string(at) + ": " +
                         (csv_error(parser.get()) == CSV_EPARSE
                              ? std::string("a quote in the wrong place (a field holding quotes must be quoted "
                                            "as a whole, its inner quotes doubled)")
                              : std::string(csv_strerror(csv_error(parser.get())))),
                     at);
    }
    if (c.error) std::rethrow_exception(c.error);
    pos = end;
    if (progress && pos >= next_report) {
      progress(pos, text.size());
      next_report = pos + (1 << 18);
    }
  }
  if (csv_fini(parser.get(), on_field, on_end, &c) != 0)
    throw CsvError("line " + std::to_string(c.record_line) + ": a quoted field is never closed", c.record_line);
  if (c.error) std::rethrow_exception(c.error);
  if (progress) progress(text.size(), text.size());
  return separator;
}

std::string csv_field(std::string_view value) {
  const bool plain = value.find_first_of(",\"\r\n") == std::string_view::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain) return std::string(value);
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
