/*
 * Checks, converts and escapes the text of CSV cells. One strict decoder, utf8_sequence, stands
 * behind both the validity check and the escaping for messages, so the two agree on what counts as
 * UTF-8. Single-byte text is converted byte by byte through append_utf8. Adding and removing the
 * formula guard rest on the same test, needs_guard, which lets stripping undo guarding exactly.
 * Nothing is kept between calls.
 */
#include "vantorq/import/text.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace vantorq::import {

namespace {

// Length of the well-formed UTF-8 sequence at `pos` and its code point, or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t pos, char32_t& cp) {
  // pos must lie inside s, since the first byte is read unchecked. On a return of 0, cp may hold a
  // half-built value and must not be used.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07, min = 0x10000;
  else return 0;
  if (pos + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte can't rule out every bad form: E0 80 80 decodes to 0, below its minimum of
  // 0x800, and F4 90 80 80 to 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void append_utf8(std::string& out, char32_t cp) {
  // Writes at most three bytes, enough for the callers here, whose largest code point is U+2122;
  // U+20AC becomes E2 82 AC. Anything above U+FFFF would not fit.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows-1252's bytes 0x80-0x9F; the others are Latin-1's.
constexpr std::array<char16_t, 32> CP1252_HIGH{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool formula_start(char ch) { return ch == '=' || ch == '+' || ch == '-' || ch == '@' || ch == '\t' || ch == '\r'; }

// Apostrophes, then a character that starts a formula.
bool needs_guard(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '\'') ++i;
  return i < text.size() && formula_start(text[i]);
}

// Characters a terminal would act on or that reorder the line around them.
bool hidden_or_reordering(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x200E && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string_view encoding_key(Encoding e) {
  switch (e) {
    case Encoding::automatic:
      return "auto";
    case Encoding::utf8:
      return "utf-8";
    case Encoding::windows_1252:
      return "windows-1252";
    case Encoding::latin_1:
      return "latin-1";
  }
  return "";
}

std::optional<Encoding> encoding_from_key(std::string_view key) {
  std::string k(key);
  for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (k == "auto") return Encoding::automatic;
  if (k == "utf-8" || k == "utf8") return Encoding::utf8;
  if (k == "windows-1252" || k == "cp1252") return Encoding::windows_1252;
  if (k == "latin-1" || k == "latin1" || k == "iso-8859-1") return Encoding::latin_1;
  return std::nullopt;
}

std::size_t first_invalid_utf8(std::string_view text) {
  char32_t cp;
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t n = utf8_sequence(text, pos, cp);
    // The position is that of the sequence's first byte, counted from 1 so that 0 can mean valid:
    // a broken sequence after one ASCII letter gives 2.
    if (n == 0) return pos + 1;
    pos += n;
  }
  return 0;
}

bool valid_utf8(std::string_view text) { return first_invalid_utf8(text) == 0; }

std::size_t utf8_chars(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

bool plain_ascii(std::string_view text) {
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

std::string windows_1252_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) {
    const unsigned char b = static_cast<unsigned char>(ch);
    // Only 0x80 to 0x9F need the table: 0x80 becomes U+20AC, while 0xE9 is already the code point
    // U+00E9.
    append_utf8(out, b >= 0x80 && b <= 0x9F ? CP1252_HIGH[b - 0x80] : b);
  }
  return out;
}

std::string latin_1_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) append_utf8(out, static_cast<unsigned char>(ch));
  return out;
}

std::string guard_formula(std::string_view text) {
  if (!needs_guard(text)) return std::string(text);
  std::string out = "'";
  out += text;
  return out;
}

std::string strip_formula_guard(std::string_view text) {
  // Takes off one apostrophe, and only where guarding could have put it: "'=A1" becomes "=A1" and
  // "''=A1" becomes "'=A1", while "'90s" stays whole.
  if (!text.empty() && text[0] == '\'' && needs_guard(text.substr(1))) text.remove_prefix(1);
  return std::string(text);
}

std::string shown(std::string_view text) {
  constexpr std::size_t MAX_SHOWN = 80;
  std::string out;
  std::size_t chars = 0, pos = 0;
  char buf[16];
  while (pos < text.size()) {
    // Tested before the next character is read, so a text of exactly 80 gets no dots. An escape
    // counts as one character, whatever its length.
    if (chars == MAX_SHOWN) {
      out += "...";
      break;
    }
    char32_t cp = 0;
    const std::size_t n = utf8_sequence(text, pos, cp);
    if (n == 0) {
      // Only one byte is passed over, so valid text right after a bad byte is still shown as it
      // is.
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(text[pos]));
      out += buf;
      ++pos;
    } else if (cp == '\n') {
      out += "\\n";
      pos += n;
    } else if (cp == '\r') {
      out += "\\r";
      pos += n;
    } else if (cp == '\t') {
      out += "\\t";
      pos += n;
    } else if (hidden_or_reordering(cp)) {
      std::snprintf(buf, sizeof buf, cp < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(cp));
      out += buf;
      pos += n;
    } else {
      out.append(text.substr(pos, n));
      pos += n;
    }
    ++chars;
  }
  return out;
}

}  // namespace vantorq::import
