#pragma once
// Where the program finds its image files (logo.png, logo_96.png, icon.ico) at
// run time: always relative to the running executable, never in the source tree.

#include <filesystem>
#include <string>

namespace vantorq {

// Folder of the running executable; empty when the system doesn't tell.
std::filesystem::path executable_dir();

// The assets folder of an executable that lives in `exe_dir`: "assets" beside it
// (build trees, the portable Windows and macOS layouts), else the installed data
// folder relative to it (for /usr/bin/vantorq that is /usr/share/vantorq/assets).
// Empty when neither exists.
std::filesystem::path find_assets(const std::filesystem::path& exe_dir);

// The file `name` in the running executable's assets folder, or empty when there
// is no assets folder (a missing file is the caller's to notice).
std::filesystem::path asset_file(const std::string& name);

}  // namespace vantorq
