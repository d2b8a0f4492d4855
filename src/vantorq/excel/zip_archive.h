#pragma once
// Owning handles over libzip for the finishing pass: an archive opened for
// reading, and one being written that is discarded (and its file removed)
// unless it is committed. Every libzip failure throws WorkbookError.

#include <deque>
#include <filesystem>
#include <string>

#include "vantorq/excel/workbook_error.h"

struct zip;
struct zip_stat;
struct zip_source;

namespace vantorq::excel {

class ZipReader {
 public:
  explicit ZipReader(const std::filesystem::path& path);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  ::zip* handle() const { return za_; }
  std::size_t size() const;
  void stat(std::size_t index, struct zip_stat& st) const;
  // The whole uncompressed content of entry `index`.
  std::string read(std::size_t index, std::size_t size) const;

 private:
  ::zip* za_ = nullptr;
};

class ZipWriter {
 public:
  // Creates (or truncates) `path`; file-system failures throw std::system_error.
  explicit ZipWriter(const std::filesystem::path& path);
  ~ZipWriter();  // discards the archive and removes its file unless committed
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds `data` as entry `name` (deflated at `level`, or stored when level < 0).
  std::size_t add(const std::string& name, std::string data, int level);
  // Adds entry `index` of `from`, its compressed bytes copied as they are
  // when `raw`, else recompressed at `level` (stored when level < 0).
  std::size_t add_copy(const std::string& name, const ZipReader& from, std::size_t index, bool raw, int level);
  // Carries the modification time and file attributes of `from`'s entry.
  void copy_metadata(std::size_t to, const ZipReader& from, std::size_t index, const struct zip_stat& st);
  // Writes the archive; `from` must still be open (copied entries are read now).
  void commit();

 private:
  std::size_t add_source(const std::string& name, ::zip_source* src);
  void set_level(std::size_t index, int level);

  ::zip* za_ = nullptr;
  std::filesystem::path path_;
  std::deque<std::string> buffers_;  // the added texts, read at commit
};

}  // namespace vantorq::excel
