#pragma once
// The commands' "--name value" and "--name=value" options, read one way by
// every command.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace vantorq::cli {

// Reads the option `name` at args[i], as "--name value" or "--name=value",
// into `value` and advances `i` past what it used. False (nothing read, `i`
// unchanged) when args[i] is another argument or the value is missing.
bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name, std::string& value);

// Reads every argument from `first` on as one of the options `allowed` into
// `out` (by name). False on anything else: a plain argument, an option outside
// `allowed`, a missing value.
bool read_options(const std::vector<std::string>& args, std::size_t first, const std::vector<std::string>& allowed,
                  std::map<std::string, std::string>& out);

}  // namespace vantorq::cli
