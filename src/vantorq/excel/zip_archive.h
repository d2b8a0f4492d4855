#pragma once
// The workbook's ZIP container: every part held uncompressed in memory, read
// from a saved archive (libzip) or written out once, each part deflated in one
// call. ZIP failures throw WorkbookError, file-system failures std::system_error.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vantorq/excel/workbook_error.h"

namespace vantorq::excel {

// One archive entry, uncompressed.
struct Part {
  std::string name;
  std::string data;
  std::uint16_t dos_time = 0;  // MS-DOS time and date fields, as the ZIP headers hold them
  std::uint16_t dos_date = 0x21;  // 1980-01-01
  std::uint32_t external_attrs = 0;
  bool store = false;  // written uncompressed
};

// Every entry of the archive at `path`, in archive order.
std::vector<Part> read_archive(const std::filesystem::path& path);

// Deflate level of the parts written (1 fastest .. 12 smallest).
inline constexpr int PART_LEVEL = 5;

// The archive's bytes: the parts in order, deflated at `level` unless stored.
std::string archive_bytes(const std::vector<Part>& parts, int level = PART_LEVEL);

// Writes `bytes` to `path` (created or truncated, 0644 before the umask);
// a partly written file is removed.
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vantorq::excel
