/*
 * Asks the operating system for the running program's path, then tries two folders relative to it.
 * An empty path stands for failure and is passed on from step to step, so a caller has one value
 * to test.
 */
#include "vantorq/assets.h"

#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>

#include <vector>
#endif

namespace vantorq {

namespace fs = std::filesystem;

fs::path executable_dir() {
  std::error_code ec;
#if defined(_WIN32)
  wchar_t buf[32768];
  // A path that doesn't fit is cut and reported as the full buffer size, hence the test for n at
  // or above it.
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  if (n == 0 || n >= std::size(buf)) return {};
  fs::path exe(std::wstring(buf, n));
#elif defined(__APPLE__)
  uint32_t size = 0;
  // With no buffer this call only stores the needed size.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buf(size + 1, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return {};
  fs::path exe = fs::weakly_canonical(fs::path(buf.data()), ec);
  if (ec) return {};
#else
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
#endif
  return exe.parent_path();
}

fs::path find_assets(const fs::path& exe_dir) {
  if (exe_dir.empty()) return {};
  std::error_code ec;
  for (const fs::path& dir : {exe_dir / "assets", exe_dir / VANTORQ_ASSETS_FROM_BIN}) {
    if (fs::is_directory(dir, ec)) return dir.lexically_normal();
  }
  return {};
}

fs::path asset_file(const std::string& name) {
  fs::path dir = find_assets(executable_dir());
  return dir.empty() ? fs::path() : dir / name;
}

}  // namespace vantorq
