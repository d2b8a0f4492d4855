#include "vantorq/net/server_text.h"

#include <cstdint>
#include <utility>

namespace vantorq {

namespace {

constexpr char32_t ESC = 0x1B, BEL = 0x07;
constexpr char32_t INVALID = 0xFFFFFFFF;

// Next code point of `s` from `i` (advanced past it); INVALID for a byte that
// does not start a well-formed UTF-8 sequence (only that byte is consumed).
char32_t next(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07, min = 0x10000;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return INVALID;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return INVALID;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return INVALID;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Skips a control string (OSC, DCS, SOS, PM, APC) up to and including its
// terminator: BEL, ST (ESC \ or U+009C); an unterminated one runs to the end.
void skip_string(std::string_view s, std::size_t& i) {
  while (i < s.size()) {
    const char32_t c = next(s, i);
    if (c == BEL || c == 0x9C) return;
    if (c == ESC) {
      if (i < s.size() && s[i] == '\\') ++i;
      return;
    }
  }
}

// Skips CSI parameters and intermediates (0x20 to 0x3F) and the final byte
// (0x40 to 0x7E); stops early at anything else, which is then judged alone.
void skip_csi(std::string_view s, std::size_t& i) {
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b <= 0x3F) {
      ++i;
    } else {
      if (b >= 0x40 && b <= 0x7E) ++i;
      return;
    }
  }
}

// After ESC: the rest of the sequence.
void skip_escape(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return;
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == '[') {
    ++i;
    skip_csi(s, i);
  } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
    ++i;
    skip_string(s, i);
  } else {
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) <= 0x2F) ++i;
    if (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x30 && static_cast<unsigned char>(s[i]) <= 0x7E) ++i;
  }
}

}  // namespace

std::string clean_server_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = next(text, i);
    if (c == INVALID) continue;
    if (c == ESC) {
      skip_escape(text, i);
    } else if (c == 0x9B) {
      skip_csi(text, i);
    } else if (c == 0x9D || c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F) {
      skip_string(text, i);
    } else if (!is_control(c)) {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

void clean_server_json(nlohmann::json& value) {
  if (value.is_string()) {
    value = clean_server_text(value.get_ref<const std::string&>());
  } else if (value.is_array()) {
    for (auto& item : value) clean_server_json(item);
  } else if (value.is_object()) {
    nlohmann::json cleaned = nlohmann::json::object();
    for (auto& [key, item] : value.items()) {
      clean_server_json(item);
      cleaned[clean_server_text(key)] = std::move(item);
    }
    value = std::move(cleaned);
  }
}

}  // namespace vantorq
