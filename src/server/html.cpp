/*
 * Builds HTML text and takes apart the form and cookie text that browsers send back. On the way
 * out, values pass through esc, either directly or when a Slot is constructed, and fill or page
 * then joins the pieces without escaping them again. On the way in, the text is split at its
 * separators before anything is decoded. The functions share no state; fill throws on a bad
 * template, while the parsers accept malformed input.
 */
#include "server/html.h"

#include <cctype>
#include <stdexcept>

namespace vantorq::server::html {

// Each input character is looked at once, so the "&" of an entity just written isn't escaped
// again. Text that is already escaped does change: "&lt;" becomes "&amp;lt;".
std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Only the template is scanned, never the output, so a value containing "{name}" is inserted
// literally and can't pull in another value. For "Hi {who}!" with who set to "A&B", the result is
// "Hi A&amp;B!".
std::string fill(std::string_view tmpl, std::initializer_list<std::pair<std::string_view, Slot>> values) {
  std::string out;
  out.reserve(tmpl.size());
  while (!tmpl.empty()) {
    // Every "{" opens a placeholder and there is no escape for it, so a template can't hold
    // literal CSS or script blocks; those have to come in as Markup values.
    const auto open = tmpl.find('{');
    out += tmpl.substr(0, open);
    if (open == std::string_view::npos) break;
    const auto close = tmpl.find('}', open);
    if (close == std::string_view::npos) throw std::logic_error("unclosed placeholder in a page template");
    const std::string_view name = tmpl.substr(open + 1, close - open - 1);
    // A linear search in which the first of two equal names wins. Values that no placeholder uses
    // are ignored.
    const auto* value = values.begin();
    while (value != values.end() && value->first != name) ++value;
    if (value == values.end()) throw std::logic_error("no value for {" + std::string(name) + "} in a page template");
    out += value->second.html();
    tmpl.remove_prefix(close + 1);
  }
  return out;
}

std::string page(std::string_view title, std::string_view body) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<link rel=\"stylesheet\" href=\"/static/site.css\"><title>";
  out += esc(title);
  out += " - Vantorq</title></head><body><main><h1>";
  out += esc(title);
  out += "</h1>\n";
  // Inserted raw, unlike the title, so user text must be escaped before it gets here.
  out += body;
  out += "\n</main></body></html>\n";
  return out;
}

// The quotes around both attributes matter: esc replaces quotes but not blanks, so an unquoted
// value would end at its first blank.
std::string hidden(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + esc(name) + "\" value=\"" + esc(value) + "\">";
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> parse_form(std::string_view body) {
  std::map<std::string, std::string> out;
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    // Moves past this pair before the checks below, so that continue can't loop forever on an
    // empty pair such as the one in "a=1&&b=2".
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // Decoding comes after the split, so an encoded "%26" or "%3D" ends up in the text instead of
    // acting as a separator. A name without "=" gets an empty value.
    std::string key = decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
    out.emplace(std::move(key), std::move(value));  // the first of repeated names counts
  }
  return out;
}

// Returns the first match, with its value neither decoded nor unquoted. A cookie that is present
// but empty looks the same as an absent one.
std::string cookie(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return {};
}

// The raw string ends only at its CSS delimiter, so quotes and parentheses need no escaping. The
// server's default Content-Security-Policy allows styles from its own origin only, so rules belong
// here and not in style attributes.
const char* const STYLE = R"CSS(
*{box-sizing:border-box}
body{margin:0;font:16px/1.5 system-ui,-apple-system,"Segoe UI",sans-serif;background:#f6f1e7;color:#2b2118}
main{max-width:34rem;margin:0 auto;padding:1.2rem}
h1{font-size:1.5rem;color:#4b2a6b}
h2{font-size:1.15rem;margin-top:1.6rem;color:#4b2a6b}
form{margin:.8rem 0;padding:.8rem;background:#fff;border:1px solid #d9ccb8;border-radius:.5rem}
form.inline{display:inline;margin:0;padding:0;border:0;background:none}
label{display:block;margin:.5rem 0 .2rem;font-weight:600}
input[type=email],input[type=password],input[type=text]{width:100%;padding:.6rem;font-size:1rem;border:1px solid #b9a98f;border-radius:.35rem}
button{margin-top:.8rem;padding:.6rem 1rem;font-size:1rem;font-weight:600;border:0;border-radius:.35rem;background:#4b2a6b;color:#fff;cursor:pointer}
button.danger{background:#9b1c1c}
button.small{margin:0;padding:.25rem .6rem;font-size:.9rem}
.code{font:700 2rem/1.2 ui-monospace,monospace;letter-spacing:.2rem;background:#fff;border:2px dashed #4b2a6b;padding:.5rem;text-align:center}
.note{color:#6b5a45}
.error{background:#fde8e8;border:1px solid #9b1c1c;padding:.6rem;border-radius:.35rem}
.ok{background:#e6f4ea;border:1px solid #2e7d32;padding:.6rem;border-radius:.35rem}
table{width:100%;border-collapse:collapse}
td,th{text-align:left;padding:.3rem;border-bottom:1px solid #e3d8c6;vertical-align:top}
)CSS";

}  // namespace vantorq::server::html
