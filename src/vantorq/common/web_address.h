#pragma once
// The rules for web addresses and certificate fingerprints that the desktop's
// network client and the server both apply: what counts as a web address,
// its origin, whether it names this computer, and the "AB:CD:..." form of a
// SHA-256 fingerprint. Plain text work, no network.

#include <string>
#include <string_view>

namespace vantorq::http {

// A SHA-256 fingerprint typed as 64 hex digits, with or without ':' or
// blanks between them, in any case, as "AB:CD:..."; empty for anything else.
std::string normalize_fingerprint(std::string_view text);

// A digest as upper-case hex pairs joined by ':' (the fingerprint form).
inline std::string hex_fingerprint(const unsigned char* md, unsigned int n) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    if (i) out += ':';
    out += HEX[md[i] >> 4];
    out += HEX[md[i] & 15];
  }
  return out;
}

// "scheme://host:port" of an http:// or https:// address, lower case, the
// default port filled in; empty for anything else.
std::string origin_of(std::string_view address);

// True for an address that may be handed to a browser: http:// or https://
// (letter case of the scheme ignored) followed by something.
bool is_web_address(std::string_view address);

// True when the address is http:// or https:// and its host is a loopback
// name or address (localhost, 127.0.0.0/8, ::1).
bool is_loopback_address(std::string_view address);

}  // namespace vantorq::http
