#pragma once
// The one way every file the program hands to the lifter is written (backups,
// workbooks, CSV exports): whole or not at all, and never through anything
// but a regular file at the target.
//
// The bytes go to a new temporary file beside the target, created
// exclusively (never through a link, owner-only), flushed to disk and renamed
// over the target; the folder is flushed so the rename lasts. A target that
// exists and is not a regular file (a device, a FIFO, a socket, a folder or a
// symbolic link) is refused and left as it is: a caller that wants standard
// output names "-" and writes there itself.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vantorq {

// Refusals that have no errno of their own.
enum class OutputFileErrc {
  not_regular = 1,  // a device, FIFO or socket stands at the target
  symlink,          // the target is a symbolic link
};
const std::error_category& output_file_category();
std::error_code make_error_code(OutputFileErrc e);

// Writes `bytes` to `target` as above. Throws std::system_error naming the
// target; the target is then untouched and no temporary file is left. An
// existing target keeps its permission bits; a new one is owner-only (0600).
// Temporaries that a killed earlier write to the same target left behind are
// removed first.
void write_file_whole(const std::filesystem::path& target, std::string_view bytes);

// Fails early, as write_file_whole would, when `target` cannot be written:
// not a regular file, or a folder that cannot take a new file.
void check_output_target(const std::filesystem::path& target);

// Removes the temporaries "{target}.tmp.XXXXXX" that no running write holds.
void clear_stale_temporaries(const std::filesystem::path& target);

namespace detail {
// Creates `path` as a new file for writing, 0600, failing with EEXIST when
// anything (a link included) is already there. Returns the descriptor or -1
// with errno set.
int create_exclusive(const std::filesystem::path& path);
}  // namespace detail

}  // namespace vantorq

template <>
struct std::is_error_code_enum<vantorq::OutputFileErrc> : std::true_type {};
