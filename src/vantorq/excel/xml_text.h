#pragma once
// Text as the sheet data holds it: element text escaped as the writer
// escapes it, and the tests for printable ASCII, eight bytes at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vantorq::excel::detail {

// Writers for the sheet data: they put bytes at `p` and return the next
// position; the caller has made room for them.
template <std::size_t N>
inline char* put_text(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// Eight bytes at a time: a mask with the high bit of each byte that is...
constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGHS = 0x8080808080808080ULL, LOWS = ~HIGHS;

inline std::uint64_t word_at(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// ... zero.
inline std::uint64_t zero_bytes(std::uint64_t w) { return ~(((w & LOWS) + LOWS) | w | LOWS); }
// ... "&", "<" or ">", each of which the sheet data escapes.
inline std::uint64_t escaped_bytes(std::uint64_t w) {
  return zero_bytes(w ^ (ONES * '&')) | zero_bytes(w ^ (ONES * '<')) | zero_bytes(w ^ (ONES * '>'));
}
// ... not printable ASCII (below 0x20, 0x7F, or above).
inline std::uint64_t unplain_bytes(std::uint64_t w) {
  return (w & HIGHS) | (~(((w & LOWS) + ONES * (0x80 - 0x20)) | w) & HIGHS) | zero_bytes(w ^ (ONES * 0x7F));
}

// Element text with "&", "<" and ">" escaped, as the writer escapes it.
inline char* put_escaped(char* p, std::string_view text) {
  const char* in = text.data();
  const char* const end = in + text.size();
  // A whole word at once while it holds nothing to escape; the output has at
  // least as much room left as the input.
  while (end - in >= 8) {
    const std::uint64_t w = word_at(in);
    const std::uint64_t hits = escaped_bytes(w);
    if (hits == 0) {
      std::memcpy(p, &w, sizeof w);
      p += 8;
      in += 8;
      continue;
    }
    const int plain = __builtin_ctzll(hits) / 8;
    std::memcpy(p, in, static_cast<std::size_t>(plain));
    p += plain;
    in += plain;
    const char c = *in++;
    p = c == '&' ? put_text(p, "&amp;") : c == '<' ? put_text(p, "&lt;") : put_text(p, "&gt;");
  }
  for (; in < end; ++in) {
    switch (*in) {
      case '&':
        p = put_text(p, "&amp;");
        break;
      case '<':
        p = put_text(p, "&lt;");
        break;
      case '>':
        p = put_text(p, "&gt;");
        break;
      default:
        *p++ = *in;
    }
  }
  return p;
}

// Per byte: NOT_PLAIN for anything but printable ASCII, else the bytes its
// escape adds ("&amp;" 4, "&lt;" and "&gt;" 3).
constexpr unsigned NOT_PLAIN = 0x80, ESCAPE_BYTES = 0x7;
constexpr std::array<std::uint8_t, 256> BYTE_CLASS = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c)
    t[c] = c < 0x20 || c > 0x7E ? NOT_PLAIN : c == '&' ? 4 : c == '<' || c == '>' ? 3 : 0;
  return t;
}();

}  // namespace vantorq::excel::detail
