/*
 * Matches arguments against option names, one option at a time, and gathers the values in a map
 * where a repeated option keeps its last value.
 */
#include "cli/options.h"

namespace vantorq::cli {

bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name, std::string& value) {
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 >= args.size()) return false;
    value = args[++i];
    return true;
  }
  if (a.rfind(name + "=", 0) == 0) {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

bool read_options(const std::vector<std::string>& args, std::size_t first, const std::vector<std::string>& allowed,
                  std::map<std::string, std::string>& out) {
  // option_value leaves i on the last argument it used: for "--name x" at 2 and 3, i becomes 3 and
  // this step moves to 4.
  for (std::size_t i = first; i < args.size(); ++i) {
    bool read = false;
    for (const std::string& name : allowed) {
      std::string value;
      if (option_value(args, i, name, value)) {
        out[name] = value;
        read = true;
        break;
      }
    }
    if (!read) return false;
  }
  return true;
}

}  // namespace vantorq::cli
