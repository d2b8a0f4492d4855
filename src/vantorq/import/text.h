#pragma once
// The texts of CSV files: their encoding (UTF-8, or the Windows-1252 and
// Latin-1 of older exports), the lengths the store takes, spreadsheet
// formula guards, and field texts made safe to show in a message.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vantorq/common/change_record.h"

namespace vantorq::import {

// The longest texts a set may carry, in characters (Unicode code points):
// the store's own limits, checked while reading so a refusal names the line.
using vantorq::MAX_EXERCISE_CHARS;
using vantorq::MAX_NOTE_CHARS;

enum class Encoding {
  automatic,     // UTF-8, or Windows-1252 when the file is not UTF-8
  utf8,          // UTF-8 only: anything else is a malformed row
  windows_1252,  // the Western European code page of Windows
  latin_1,       // ISO 8859-1
};

// "auto", "utf-8", "windows-1252", "latin-1" (the --encoding names).
std::string_view encoding_key(Encoding e);
// Also "utf8", "cp1252", "latin1", "iso-8859-1" (any case); nullopt otherwise.
std::optional<Encoding> encoding_from_key(std::string_view key);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool valid_utf8(std::string_view text);
// The 1-based position (in bytes) of the first byte that breaks UTF-8, or 0.
std::size_t first_invalid_utf8(std::string_view text);
// Code points in well-formed UTF-8 text.
std::size_t utf8_chars(std::string_view text);
// True when every byte is below 0x80.
bool plain_ascii(std::string_view text);

// Single-byte text as UTF-8. Windows-1252's five unassigned bytes read as the
// control characters of the same number, as browsers read them.
std::string windows_1252_to_utf8(std::string_view text);
std::string latin_1_to_utf8(std::string_view text);

// A text cell that a spreadsheet would run as a formula (it begins with =, +,
// -, @, tab or carriage return) gets a leading apostrophe, the usual guard;
// so does one whose apostrophes already stand before such a character, so
// that strip_formula_guard gives back exactly the original text.
std::string guard_formula(std::string_view text);
std::string strip_formula_guard(std::string_view text);

// A field's text as a message shows it: control characters, characters that
// reorder a line and bytes that are not UTF-8 written as escapes (\n, \t,
// \x1B, \u202E), and anything past about 80 characters cut off with "...".
std::string shown(std::string_view text);

}  // namespace vantorq::import
