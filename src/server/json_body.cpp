/*
 * Parses a request body through nlohmann's event interface into a builder that counts levels and
 * values as they arrive. The first one over a limit makes the builder return false, which ends the
 * parse there, so an oversized document is never fully built. The builder's flag then tells that
 * refusal apart from plain bad JSON.
 */
#include "server/json_body.h"

#include "server/service.h"

namespace vantorq::server {

namespace {

using nlohmann::json;

// nlohmann's own document builder, stopped at the first level or value too many.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
  using Base = nlohmann::detail::json_sax_dom_parser<json>;

 public:
  explicit BoundedBuilder(json& out) : Base(out, false) {}
  bool over = false;

  // sax_parse is a template over the builder's type, so these methods hide the base's and are
  // called in their place. Object keys aren't counted.
  bool null() { return count() && Base::null(); }
  bool boolean(bool v) { return count() && Base::boolean(v); }
  bool number_integer(json::number_integer_t v) { return count() && Base::number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return count() && Base::number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return count() && Base::number_float(v, s); }
  bool string(json::string_t& v) { return count() && Base::string(v); }
  bool binary(json::binary_t& v) { return count() && Base::binary(v); }
  bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
  bool end_object() { return --depth_, Base::end_object(); }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_array() { return --depth_, Base::end_array(); }

 private:
  bool count() {
    if (++values_ > MAX_JSON_VALUES) over = true;
    return !over;
  }
  // A container counts both as a level and as a value. With a limit of 8, the ninth one open at
  // once is refused; siblings don't add up, as each end lowers depth_.
  bool enter() {
    if (++depth_ > MAX_JSON_DEPTH) over = true;
    return count();
  }
  int depth_ = 0;
  std::size_t values_ = 0;
};

}  // namespace

json json_object_body(std::string_view text) {
  json out = json::object();
  if (text.empty()) return out;
  BoundedBuilder builder(out);
  const bool ok = json::sax_parse(text, &builder, json::input_format_t::json, true);
  // Tested first, because going over also makes ok false.
  if (builder.over)
    throw ApiError(400, "The request is nested too deep or holds too many values for a Vantorq document.");
  if (!ok || builder.is_errored() || !out.is_object()) throw ApiError(400, "Send a JSON object.");
  return out;
}

}  // namespace vantorq::server
