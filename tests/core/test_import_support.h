#pragma once
// The other apps' exports in data/import that the import tests read.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vantorq::testing {

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(std::getenv("VANTORQ_TEST_DATA")) / "import" / name;
}

}  // namespace vantorq::testing
