#pragma once
// Command registry of vantorq-cli. Each cmd_*.cpp registers its commands with
// a static `const bool registered_<file> = register_command({...});` (one name
// per file, so that the files may also be compiled together).

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace vantorq::cli {

struct Context {
  std::string db_path;            // from --db; empty means the edition's default path
  std::vector<std::string> args;  // arguments after the command name
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

struct Command {
  std::string name;
  std::string usage;                 // one line, shown by --help, e.g. "add DATE EXERCISE WEIGHT REPS"
  std::string summary;               // what it does
  std::function<int(Context&)> run;  // exit code
};

bool register_command(Command command);
const std::vector<Command>& commands();

// The store a command works on: --db, or else the edition's default file.
std::filesystem::path store_path(const Context& ctx);

}  // namespace vantorq::cli
