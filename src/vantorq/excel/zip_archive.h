#pragma once
// The workbook's ZIP container: every part held uncompressed in memory, read
// from a saved archive (libzip) or added to a new one (each part deflated in
// one call) that is written out once. ZIP failures throw WorkbookError, file-system failures std::system_error.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vantorq/excel/workbook_error.h"

struct libdeflate_compressor;

namespace vantorq::excel {

// One archive entry, uncompressed.
struct Part {
  std::string name;
  std::string data;
  std::uint16_t dos_time = 0;     // MS-DOS time and date fields, as the ZIP headers hold them
  std::uint16_t dos_date = 0x21;  // 1980-01-01
  std::uint32_t external_attrs = 0;
  bool store = false;  // written uncompressed
};

// Every entry of the archive at `path`, in archive order.
std::vector<Part> read_archive(const std::filesystem::path& path);

// Deflate level of the parts written (1 fastest .. 12 smallest). On a 30-week
// workbook level 1 takes about 50 ms less than level 5 for a file about 15%
// larger (700 KB against 600 KB), still smaller than zlib's level 1 made it.
inline constexpr int PART_LEVEL = 1;

// Builds an archive in memory, each part compressed as it is added, straight
// into the archive's own buffer.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(int level = PART_LEVEL);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Adds `part`, its data deflated unless `part.store`.
  void add(const Part& part);
  // The archive's bytes: the parts in order, then the central directory.
  // They stay valid until the writer goes; nothing is added after this.
  std::string_view finish();

 private:
  // Room for `more` bytes past the end of the archive; nothing is zeroed.
  char* room(std::size_t more);

  ::libdeflate_compressor* deflater_;
  char* out_ = nullptr;  // mapped memory
  std::size_t size_ = 0, capacity_ = 0;
  std::string central_;
  std::size_t count_ = 0;
  bool finished_ = false;
};

// Writes `bytes` to `path` (created or truncated, 0644 before the umask);
// a partly written file is removed.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vantorq::excel
