/*
 * Validates and normalizes account addresses, and separately makes text fit for display. Both
 * address functions trim first and then apply the same acceptance test, so they refuse the same
 * input with nullopt. clean_email goes on to fold case and compose Unicode, then tests the result
 * again. printable stands apart: it refuses nothing and rewrites what it can't show.
 */
#include "server/email.h"

#include <unicase.h>
#include <unictype.h>
#include <uninorm.h>
#include <unistr.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vantorq::server {

namespace {

constexpr std::size_t MAX_EMAIL = 254;

// Text of blanks alone comes back empty, because the second loop stops at b.
std::string trimmed(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

// One "@" with text on both sides, within the length, and no character an
// address can't hold.
bool acceptable(const std::string& text) {
  // Sizes are in bytes, so "é" counts as two. The shortest text that passes is like "a@b".
  if (text.size() < 3 || text.size() > MAX_EMAIL) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  // Must come before the loop below: u8_mbtouc hands back a replacement character for malformed
  // input instead of reporting it.
  if (u8_check(s, text.size()) != nullptr) return false;
  const std::size_t at = text.find('@');
  if (at == 0 || at == std::string::npos || at == text.size() - 1 || text.find('@', at + 1) != std::string::npos)
    return false;
  for (std::size_t i = 0; i < text.size();) {
    ucs4_t c = 0;
    const int n = u8_mbtouc(&c, s + i, text.size() - i);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
    if (c == '<' || c == '>' || c == '"' || c == ',' || c == ';' || c == '\\' || c == 0x7f || c <= 0x20) return false;
    // Control, format (bidi overrides, zero-width marks), surrogate, private
    // and unassigned code points, and every kind of space or line separator.
    if (uc_is_general_category_withtable(c, UC_CATEGORY_MASK_C | UC_CATEGORY_MASK_Z)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> clean_email(const std::string& email) {
  const std::string text = trimmed(email);
  if (!acceptable(text)) return std::nullopt;
  std::size_t length = 0;
  // With no buffer passed, the library allocates the result with malloc, hence the free below. It
  // isn't NUL-terminated, so only length tells where it ends.
  uint8_t* folded =
      u8_casefold(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, UNINORM_NFC, nullptr, &length);
  if (!folded) return std::nullopt;
  std::unique_ptr<uint8_t, decltype(&std::free)> owner(folded, std::free);
  std::string out(reinterpret_cast<const char*>(folded), length);
  // Folding can lengthen a text ("ß" becomes "ss") or join an "@" with what follows it.
  if (!acceptable(out)) return std::nullopt;
  return out;
}

std::optional<std::string> legacy_email(const std::string& email) {
  std::string text = trimmed(email);
  if (!acceptable(text)) return std::nullopt;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string printable(const std::string& text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  std::string out;
  char code[16];
  for (std::size_t i = 0; i < text.size();) {
    ucs4_t c = 0;
    const int n = u8_mbtoucr(&c, s + i, text.size() - i);
    // Malformed and cut-off sequences both give a negative count. Skipping just one byte lets
    // decoding pick up again at the next valid character.
    if (n <= 0) {
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(s[i]));
      out += code;
      ++i;
      continue;
    }
    if (uc_is_general_category_withtable(c, UC_CATEGORY_MASK_Cc | UC_CATEGORY_MASK_Cf)) {
      std::snprintf(code, sizeof code, "\\u{%04X}", static_cast<unsigned>(c));
      out += code;
    } else {
      out.append(text, i, static_cast<std::size_t>(n));
    }
    i += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace vantorq::server
