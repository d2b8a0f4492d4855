#pragma once
// Text that comes from a server (error details, e-mail addresses, messages,
// release tags and addresses, the contents of received change records) is
// cleaned here before anything shows or stores it, so that it can never drive
// a terminal or a text widget: control characters and escape sequences go.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorq {

// `text` without control characters: C0 (U+0000 to U+001F), DEL, C1 (U+0080
// to U+009F), and whole escape sequences (ESC or a C1 introducer with what
// belongs to it: CSI parameters and final byte, OSC/DCS/SOS/PM/APC strings up
// to their terminator). Bytes that are not valid UTF-8 are dropped as well.
std::string clean_server_text(std::string_view text);

// Every string inside `value` (object member names included) cleaned.
void clean_server_json(nlohmann::json& value);

}  // namespace vantorq
