// vantorq-cli: headless and scripting access to the training model and store.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/output.h"
#include "vantorq/storage.h"

namespace vantorq::cli {

namespace {
// Collects the commands, picks one from the command line and runs it with the standard streams.
// Command files add themselves to the list during static initialisation, so main only searches it
// by name. Output goes through the checked buffer installed first, and finish_output settles the
// exit code after a command has run.
std::vector<Command>& registry() {
  // Built on first use, so a registration from another file finds it ready whatever the order of
  // static initialisation.
  static std::vector<Command> all;
  return all;
}

void print_usage(std::ostream& os) {
  os << "usage: vantorq-cli [--db PATH] COMMAND [ARGS...]\n"
        "       vantorq-cli --help | --version\n\ncommands:\n";
  auto sorted = registry();
  std::sort(sorted.begin(), sorted.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  for (const auto& c : sorted) os << "  " << c.usage << "\n      " << c.summary << "\n";
  os << "\noptions:\n  --db PATH   database file (default: the edition's file under ~/.vantorq)\n";
}
}  // namespace

bool register_command(Command command) {
  registry().push_back(std::move(command));
  return true;
}

const std::vector<Command>& commands() { return registry(); }

std::filesystem::path store_path(const Context& ctx) {
  return ctx.db_path.empty() ? DEFAULT_PATH() : std::filesystem::path(ctx.db_path);
}

}  // namespace vantorq::cli

int main(int argc, char** argv) {
  using namespace vantorq::cli;
  check_standard_output();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string db;
  size_t i = 0;
  // Global options count only before the command name. In "--db a add --db b", the second --db is
  // passed to add as an argument.
  while (i < args.size()) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      print_usage(std::cout);
      return finish_output(0);
    }
    if (a == "--version") {
      std::cout << VANTORQ_VERSION << "\n";
      return finish_output(0);
    }
    if (a == "--db") {
      if (i + 1 >= args.size()) {
        std::cerr << "vantorq-cli: --db needs a path\n";
        return 2;
      }
      db = args[i + 1];
      i += 2;
      continue;
    }
    // rfind from position 0 matches only at the start of the argument; 5 is the length of "--db=".
    if (a.rfind("--db=", 0) == 0) {
      db = a.substr(5);
      ++i;
      continue;
    }
    break;
  }
  if (i >= args.size()) {
    print_usage(std::cerr);
    return 2;
  }
  const std::string name = args[i];
  for (const auto& c : commands()) {
    if (c.name == name) {
      Context ctx{db, std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()), std::cin,
                  std::cout, std::cerr};
      // Stays 1 when the command throws, so an exception still reaches finish_output as a failure.
      int code = 1;
      try {
        code = c.run(ctx);
      } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
      }
      return finish_output(code);
    }
  }
  std::cerr << "vantorq-cli: unknown command '" << name << "'\n";
  print_usage(std::cerr);
  return 2;
}
