#pragma once
// E-mail addresses of accounts: which texts are accepted, and the one normal
// form they are stored in and compared in, so that "Éva@Example.com",
// "éva@example.com" and its decomposed spelling name one account.

#include <optional>
#include <string>

namespace vantorq::server {

// The address in its normal form (blanks around removed, Unicode NFC with
// full case folding) when the text can be an address; nullopt for invalid
// UTF-8, control or format characters (bidi overrides, zero-width marks),
// separators, unassigned code points, the characters < > " , ; \ and blanks,
// anything but exactly one "@" with text on both sides, or more than 254
// bytes.
std::optional<std::string> clean_email(const std::string& email);

// The form earlier versions stored an address in (blanks around removed,
// ASCII letters in lower case), for an acceptable address; nullopt otherwise.
// An account created then whose normal form was already taken by another
// keeps it, and is found by it.
std::optional<std::string> legacy_email(const std::string& email);

// The text as it may be shown on a terminal: bytes that aren't UTF-8 as
// "\xNN", control and format characters (escape sequences, bidi overrides)
// as "\u{NNNN}", everything else as it is.
std::string printable(const std::string& text);

}  // namespace vantorq::server
