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

// Bytes in anonymous mapped memory of their own, grown at their end: pages are
// only taken as they are written (in huge pages where the system gives them),
// and growing moves no byte.
class MappedBytes {
 public:
  MappedBytes() = default;
  ~MappedBytes();
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;

  // Room for `more` bytes past the end; nothing is zeroed.
  char* room(std::size_t more);
  // Counts `n` bytes written into room() as used.
  void grow(std::size_t n) { size_ += n; }
  char* data() const { return out_; }
  std::size_t size() const { return size_; }

 private:
  char* out_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

// A part deflated ahead of its place in an archive: its compressed bytes in
// a MappedBytes, with what its headers need.
struct Deflated {
  std::size_t at = 0;    // offset in the MappedBytes
  std::size_t size = 0;  // compressed bytes
  std::uint32_t crc = 0;
  std::size_t raw_size = 0;
};

// A raw-deflate compressor at one level.
class Deflater {
 public:
  explicit Deflater(int level = PART_LEVEL);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The most bytes compress() writes for `size` bytes.
  std::size_t bound(std::size_t size) const;
  // Deflates `data` into `out` (room for bound() bytes); the bytes written.
  std::size_t compress(std::string_view data, char* out, std::size_t room);

 private:
  ::libdeflate_compressor* compressor_;
};

// A part's data as an archive stores it, made on any thread, for
// ArchiveWriter::add_packed().
struct Packed {
  std::string bytes;
  std::uint32_t crc = 0;
  std::size_t raw_size = 0;
  bool stored = false;
};
// `data` of `part`, deflated unless `part.store`.
Packed pack(const Part& part, std::string_view data, Deflater& deflater);

// Builds an archive in memory, each part compressed as it is added, straight
// into the archive's own buffer.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(int level = PART_LEVEL);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Adds `part`, its data deflated unless `part.store`.
  void add(const Part& part) { add(part, part.data); }
  // The same with `data` in place of `part.data`.
  void add(const Part& part, std::string_view data);
  // Deflates `data` as add() would, at the end of `into`, for add_deflated().
  Deflated deflate(std::string_view data, MappedBytes& into);
  // Adds `part` (its data not read) with the bytes deflate() gave for it.
  void add_deflated(const Part& part, const Deflated& d, const MappedBytes& from);
  // Adds `part` (its data not read) with the bytes pack() gave for it.
  void add_packed(const Part& part, const Packed& packed);
  // The archive's bytes: the parts in order, then the central directory.
  // They stay valid until the writer goes; nothing is added after this.
  std::string_view finish();

 private:
  // Throws when one more entry named `name` does not fit.
  void check_entry(const std::string& name) const;
  // The headers of an entry whose `stored` bytes stand after its local header's room.
  void put_headers(const Part& part, bool deflated, std::size_t stored, std::uint32_t crc, std::size_t raw_size);

  // Copies `bytes` behind a new entry's local header, and its headers.
  void add_bytes(const Part& part, std::string_view bytes, bool deflated, std::uint32_t crc, std::size_t raw_size);

  Deflater deflater_;
  MappedBytes out_;
  std::string central_;
  std::size_t count_ = 0;
  bool finished_ = false;
};

// Writes `bytes` to `path` (created or truncated, 0644 before the umask);
// a partly written file is removed.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vantorq::excel
