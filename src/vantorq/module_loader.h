#pragma once
// The program's shared modules: parts with large library stacks (the network
// client on libcurl and OpenSSL, the workbook writer on libxlsxwriter and
// libzip) are built as modules and loaded the first time they are needed, so
// that starting a program does not map and relocate those stacks.
//
// A module is looked for beside the running executable, then in the installed
// modules folder relative to it (for /usr/bin/vantorq that is
// /usr/lib/vantorq), then by the dynamic loader's own search, which in a build
// tree finds the build's modules folder through the executables' build run
// path. Installed programs never look into a build tree: installing drops that
// run path.

#include <stdexcept>
#include <string>

// Marks the entry a module exports (everything else in a module stays hidden).
#define VANTORQ_MODULE_ENTRY __attribute__((visibility("default")))

namespace vantorq {

// A module that can't be loaded, or lacks its entry.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The address of `entry` (a function taking nothing and returning a pointer
// to the module's table of calls) in the module file `file_name`, loaded once
// per process and never unloaded. Throws ModuleError. Thread-safe.
void* module_entry(const std::string& file_name, const char* entry);

// Calls the module's entry and returns its table, checking its version: the
// table's first member is an int that must equal `version` (a module of
// another build is refused).
template <class Calls>
const Calls& module_calls(const std::string& file_name, const char* entry, int version) {
  using Entry = const Calls* (*)();
  const Calls* calls = reinterpret_cast<Entry>(module_entry(file_name, entry))();
  if (!calls || calls->version != version) throw ModuleError(file_name + " belongs to another version of the program");
  return *calls;
}

}  // namespace vantorq
