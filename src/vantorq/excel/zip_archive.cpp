#include "vantorq/excel/zip_archive.h"

#include <zip.h>

#include <cerrno>
#include <system_error>

namespace vantorq::excel {

namespace {

[[noreturn]] void fail(zip_t* za) { throw WorkbookError(zip_strerror(za)); }

zip_uint64_t at(std::size_t index) { return static_cast<zip_uint64_t>(index); }

}  // namespace

ZipReader::ZipReader(const std::filesystem::path& path) {
  int err = 0;
  za_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (za_) return;
  zip_error_t ze;
  zip_error_init_with_code(&ze, err);
  std::string msg = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  throw WorkbookError(msg);
}

ZipReader::~ZipReader() { zip_discard(za_); }

std::size_t ZipReader::size() const {
  const zip_int64_t n = zip_get_num_entries(za_, 0);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

void ZipReader::stat(std::size_t index, zip_stat_t& st) const {
  if (zip_stat_index(za_, at(index), 0, &st) != 0) fail(za_);
}

std::string ZipReader::read(std::size_t index, std::size_t size) const {
  zip_file_t* f = zip_fopen_index(za_, at(index), 0);
  if (!f) fail(za_);
  std::string data(size, '\0');
  const zip_int64_t got = size ? zip_fread(f, data.data(), size) : 0;
  zip_fclose(f);
  if (got < 0 || static_cast<std::size_t>(got) != size) throw WorkbookError("cannot read a workbook part");
  return data;
}

ZipWriter::ZipWriter(const std::filesystem::path& path) : path_(path) {
  int err = 0;
  za_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za_) throw std::system_error(errno ? errno : EIO, std::generic_category(), path.string());
}

ZipWriter::~ZipWriter() {
  if (!za_) return;
  zip_discard(za_);
  std::error_code ignore;
  std::filesystem::remove(path_, ignore);
}

std::size_t ZipWriter::add_source(const std::string& name, zip_source_t* src) {
  if (!src) fail(za_);
  const zip_int64_t idx = zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    fail(za_);
  }
  return static_cast<std::size_t>(idx);
}

void ZipWriter::set_level(std::size_t index, int level) {
  const bool store = level < 0;
  if (zip_set_file_compression(za_, at(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                               store ? 0 : static_cast<zip_uint32_t>(level)) != 0)
    fail(za_);
}

std::size_t ZipWriter::add(const std::string& name, std::string data, int level) {
  buffers_.push_back(std::move(data));
  const std::string& text = buffers_.back();
  const std::size_t index = add_source(name, zip_source_buffer(za_, text.data(), text.size(), 0));
  set_level(index, level);
  return index;
}

std::size_t ZipWriter::add_copy(const std::string& name, const ZipReader& from, std::size_t index, bool raw,
                                int level) {
  const std::size_t added =
      add_source(name, zip_source_zip(za_, from.handle(), at(index), raw ? ZIP_FL_COMPRESSED : 0, 0, -1));
  if (!raw) set_level(added, level);
  return added;
}

void ZipWriter::copy_metadata(std::size_t to, const ZipReader& from, std::size_t index, const zip_stat_t& st) {
  if (st.valid & ZIP_STAT_MTIME) zip_file_set_mtime(za_, at(to), st.mtime, 0);
  zip_uint8_t opsys = 0;
  zip_uint32_t attrs = 0;
  if (zip_file_get_external_attributes(from.handle(), at(index), 0, &opsys, &attrs) == 0)
    zip_file_set_external_attributes(za_, at(to), 0, opsys, attrs);
}

void ZipWriter::commit() {
  if (zip_close(za_) != 0) fail(za_);  // the destructor discards it and removes the file
  za_ = nullptr;
}

}  // namespace vantorq::excel
