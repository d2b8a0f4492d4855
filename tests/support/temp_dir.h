#pragma once
// A fresh directory under the system temp folder, removed with everything in it.

#include <filesystem>
#include <string>

namespace vantorq::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Reads a whole file; empty when missing.
std::string read_text(const std::filesystem::path& p);

// Runs a shell command line, returning its exit code and standard output.
struct CommandResult {
  int code = -1;
  std::string out;
};
CommandResult run_command(const std::string& command_line);

// `s` as one word for /bin/sh: in single quotes, with its own quotes escaped.
std::string shell_quote(const std::string& s);
inline std::string shell_quote(const std::filesystem::path& p) { return shell_quote(p.string()); }

// Path of the vantorq-cli built with the tests (from VANTORQ_CLI).
std::string cli_path();

}  // namespace vantorq::testing
