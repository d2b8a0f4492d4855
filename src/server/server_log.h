#pragma once
// The server's log: lines on standard error (the journal under systemd).
// Never given a token, a password, a cookie or a mail's text.

#include <string>
#include <string_view>

namespace vantorq::server {

// Writes "vantorq-server: TEXT" as one whole line, also when several threads log at once.
void log_line(std::string_view text);

// One line per answered request, unless turned off (--quiet).
void set_request_lines(bool on);
void log_request(std::string_view method, std::string_view target, int status, double ms, std::string_view address);

// The path of a request target for the log: no query, control and non-ASCII
// bytes escaped as %XX, cut to 200 characters.
std::string loggable_path(std::string_view target);

}  // namespace vantorq::server
