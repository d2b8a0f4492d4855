/*
 * Turns a module's file name and an entry name into an address through dlopen and dlsym.
 * module_entry() keeps one handle per file name in a process-wide map and calls open_module()
 * while that handle is null, so a failed load is tried again on the next call. One mutex covers
 * both loading and lookup.
 */
#include "vantorq/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "vantorq/assets.h"

namespace vantorq {

namespace fs = std::filesystem;

namespace {

// Opens `file_name` from the first place that holds it; null with `why` set otherwise.
void* open_module(const std::string& file_name, std::string& why) {
  const fs::path exe_dir = executable_dir();
  std::error_code ec;
  if (!exe_dir.empty()) {
    for (const fs::path& dir : {exe_dir, exe_dir / VANTORQ_MODULES_FROM_BIN}) {
      const fs::path file = dir / file_name;
      // With the error_code overload, a missing or unreadable path moves on to the next folder
      // instead of throwing.
      if (!fs::is_regular_file(file, ec)) continue;
      if (void* handle = ::dlopen(file.lexically_normal().c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
      // A file that exists but won't load ends the search, so its own error is reported.
      why = ::dlerror();
      return nullptr;
    }
  }
  if (void* handle = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  why = ::dlerror();
  return nullptr;
}

}  // namespace

void* module_entry(const std::string& file_name, const char* entry) {
  static std::mutex mutex;
  static std::map<std::string, void*, std::less<>> handles;
  std::lock_guard lock(mutex);
  void*& handle = handles[file_name];
  if (!handle) {
    std::string why;
    handle = open_module(file_name, why);
    if (!handle) throw ModuleError("the program's module " + file_name + " could not be loaded: " + why);
  }
  ::dlerror();
  void* address = ::dlsym(handle, entry);
  if (!address) throw ModuleError("the program's module " + file_name + " has no entry " + entry);
  return address;
}

}  // namespace vantorq
