#pragma once
// Small pieces of the server's HTML pages: escaping, the page frame, form
// fields, and reading forms and cookies.

#include <map>
#include <string>
#include <string_view>

namespace vantorq::server::html {

// Text safe inside HTML content and attribute values.
std::string esc(std::string_view text);

// A whole page: title, then the body's HTML (already escaped by the caller).
std::string page(std::string_view title, std::string_view body);

// A hidden form field.
std::string hidden(std::string_view name, std::string_view value);

// Decodes an application/x-www-form-urlencoded body (or a query string).
std::map<std::string, std::string> parse_form(std::string_view body);

// Value of one cookie of a Cookie header; "" when absent.
std::string cookie(std::string_view header, std::string_view name);

// The style sheet served at /static/site.css.
extern const char* const STYLE;

}  // namespace vantorq::server::html
