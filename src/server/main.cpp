// vantorq-server: the self-hosted backup and sync server.
#include <iostream>
#include <string>
#include <vector>

#include "server/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vantorq::server::run_command(args, std::cin, std::cout, std::cerr);
}
