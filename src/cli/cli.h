#pragma once
// Command registry of vantorq-cli. Each cmd_*.cpp registers its commands with
// a static `const bool registered = register_command({...});`.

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

}  // namespace vantorq::cli
