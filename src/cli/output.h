#pragma once
// Output that is checked: standard output flushed and closed before the exit
// code is decided, and files written whole or not at all.

#include <filesystem>
#include <string_view>

namespace vantorq::cli {

// Sends std::cout straight to file descriptor 1 through a buffer that
// remembers the first failed write and its reason. Call once, first thing.
void check_standard_output();

// Flushes and closes standard output. When anything written to it was lost
// (a full disk, /dev/full, a closed pipe), prints why on standard error and
// turns a zero exit code into 1; other codes are kept.
int finish_output(int code);

// Writes `text` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so the file is either the whole text or untouched.
// Throws std::system_error (naming `path`) on any failure; the temporary file
// is then removed.
void write_file_whole(const std::filesystem::path& path, std::string_view text);

}  // namespace vantorq::cli
