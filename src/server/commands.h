#pragma once
// The commands of vantorq-server: serve, and the administration of accounts.

#include <iosfwd>
#include <string>
#include <vector>

namespace vantorq::server {

// Runs the program with its arguments (without the program name); returns
// the exit code: 0 done, 1 failed, 2 wrong usage.
int run_command(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace vantorq::server
