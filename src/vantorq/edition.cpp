/*
 * Settles which edition runs: edition() fixes the key once, in a function-local static whose
 * initialisation is thread-safe, and the other functions compare against it.
 */
#include "vantorq/edition.h"

#include <cstdlib>

namespace vantorq {

const std::string& edition() {
  static const std::string key = [] {
    const char* v = std::getenv("VANTORQ_EDITION");
    return v ? std::string(v) : std::string(DEFAULT_EDITION);
  }();
  return key;
}

bool is_supertotal() { return edition() == "supertotal"; }

std::string app_name() {
  for (const auto& [key, name] : NAMES)
    if (key == edition()) return std::string(name);
  return "Vantorq";
}

}  // namespace vantorq
