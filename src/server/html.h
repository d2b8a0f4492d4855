#pragma once
// Small pieces of the server's HTML pages: escaping, the page frame, form
// fields, and reading forms and cookies.

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace vantorq::server::html {

// Text safe inside HTML content and attribute values.
std::string esc(std::string_view text);

// HTML that is safe to insert as it is: a fragment built by fill() or
// hidden(), or markup of the program's own. Raw insertion is always spelled
// out with this type; every other value is escaped.
struct Markup {
  std::string html;
};

// A value for one placeholder of fill(): text (escaped) or Markup (as it is).
class Slot {
 public:
  Slot(std::string_view text) : html_(esc(text)) {}
  Slot(const std::string& text) : html_(esc(text)) {}
  Slot(const char* text) : html_(esc(text)) {}
  Slot(Markup markup) : html_(std::move(markup.html)) {}
  const std::string& html() const { return html_; }

 private:
  std::string html_;
};

// Fills the `{name}` placeholders of `tmpl` with their values, escaping every
// text value. A placeholder without a value is a programming error
// (std::logic_error); the template itself is trusted markup.
std::string fill(std::string_view tmpl, std::initializer_list<std::pair<std::string_view, Slot>> values);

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
