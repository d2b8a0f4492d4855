#pragma once
// Reading a request's JSON body with its shape bounded while it is parsed: a
// document nested deeper than ours, or with more values than the largest sync
// holds, is refused before it is built.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorq::server {

// Our documents are four levels deep (a sync: the body, its changes, a record, its data).
inline constexpr int MAX_JSON_DEPTH = 8;
// A full sync (2000 records of a few dozen values each) holds well under this.
inline constexpr std::size_t MAX_JSON_VALUES = 400'000;

// The body as a JSON object. Throws ApiError 400 when it isn't one, or is
// nested too deep or holds too many values.
nlohmann::json json_object_body(std::string_view text);

}  // namespace vantorq::server
