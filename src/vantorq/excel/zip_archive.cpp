#include "vantorq/excel/zip_archive.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>

namespace vantorq::excel {

namespace {

zip_uint64_t at(std::size_t index) { return static_cast<zip_uint64_t>(index); }

// An archive opened for reading, discarded when it goes.
struct ZipIn {
  zip_t* za = nullptr;
  ~ZipIn() { zip_discard(za); }
  [[noreturn]] void fail() const { throw WorkbookError(zip_strerror(za)); }
};

void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// Sizes and offsets past the plain ZIP limits would need ZIP64 records.
std::uint32_t fits32(std::size_t v) {
  if (v >= std::numeric_limits<std::uint32_t>::max()) throw WorkbookError("the workbook is too large");
  return static_cast<std::uint32_t>(v);
}

constexpr std::uint32_t LOCAL_SIG = 0x04034b50, CENTRAL_SIG = 0x02014b50, END_SIG = 0x06054b50;
constexpr std::uint32_t VERSION = 20;  // 2.0: deflate, MS-DOS attributes
constexpr std::uint32_t DEFLATED = 8, STORED = 0;

}  // namespace

std::vector<Part> read_archive(const std::filesystem::path& path) {
  ZipIn in;
  int err = 0;
  in.za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!in.za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw WorkbookError(msg);
  }
  const zip_int64_t n = zip_get_num_entries(in.za, 0);
  std::vector<Part> parts(n < 0 ? 0 : static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    zip_stat_t st;
    if (zip_stat_index(in.za, at(i), 0, &st) != 0) in.fail();
    Part& p = parts[i];
    p.name = st.name;
    p.store = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
    if (st.valid & ZIP_STAT_MTIME) {
      std::tm tm{};
      localtime_r(&st.mtime, &tm);
      if (tm.tm_year >= 80) {
        p.dos_time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
        p.dos_date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
      }
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attrs = 0;
    if (zip_file_get_external_attributes(in.za, at(i), 0, &opsys, &attrs) == 0) p.external_attrs = attrs;
    zip_file_t* f = zip_fopen_index(in.za, at(i), 0);
    if (!f) in.fail();
    p.data.assign(st.size, '\0');
    const zip_int64_t got = st.size ? zip_fread(f, p.data.data(), st.size) : 0;
    zip_fclose(f);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) throw WorkbookError("cannot read a workbook part");
  }
  return parts;
}

ArchiveWriter::ArchiveWriter(int level) : deflater_(libdeflate_alloc_compressor(level)) {
  if (!deflater_) throw std::bad_alloc();
}

ArchiveWriter::~ArchiveWriter() { libdeflate_free_compressor(deflater_); }

void ArchiveWriter::add(const Part& part) {
  if (count_ + 1 >= 0xffff) throw WorkbookError("the workbook has too many parts");
  if (part.name.size() > 0xffff) throw WorkbookError("a workbook part name is too long");
  std::string_view bytes = part.data;
  if (!part.store) {
    const std::size_t cap = libdeflate_deflate_compress_bound(deflater_, part.data.size());
    if (scratch_.size() < cap) scratch_.resize(cap);
    const std::size_t n =
        libdeflate_deflate_compress(deflater_, part.data.data(), part.data.size(), scratch_.data(), cap);
    if (n == 0) throw WorkbookError("cannot compress a workbook part");
    bytes = std::string_view(scratch_.data(), n);
  }
  const std::uint32_t offset = fits32(out_.size());
  std::string head;  // the fields the local and the central header share
  put32(head, VERSION);  // version needed (16 bits) and flags (16 bits, none)
  put16(head, part.store ? STORED : DEFLATED);
  put16(head, part.dos_time);
  put16(head, part.dos_date);
  put32(head, static_cast<std::uint32_t>(libdeflate_crc32(0, part.data.data(), part.data.size())));
  put32(head, fits32(bytes.size()));
  put32(head, fits32(part.data.size()));
  put16(head, static_cast<std::uint32_t>(part.name.size()));
  put16(head, 0);  // extra field length

  const std::size_t need = out_.size() + 4 + head.size() + part.name.size() + bytes.size();
  if (out_.capacity() < need) out_.reserve(std::max(need, 2 * out_.capacity()));
  put32(out_, LOCAL_SIG);
  out_ += head;
  out_ += part.name;
  out_ += bytes;

  put32(central_, CENTRAL_SIG);
  put16(central_, VERSION);  // version made by: 2.0, MS-DOS
  central_ += head;
  put16(central_, 0);  // comment length
  put16(central_, 0);  // disk number
  put16(central_, 0);  // internal attributes
  put32(central_, part.external_attrs);
  put32(central_, offset);
  central_ += part.name;
  ++count_;
}

std::string ArchiveWriter::finish() {
  const std::uint32_t central_at = fits32(out_.size());
  out_ += central_;
  put32(out_, END_SIG);
  put32(out_, 0);  // this disk, the disk with the central directory
  put16(out_, static_cast<std::uint32_t>(count_));
  put16(out_, static_cast<std::uint32_t>(count_));
  put32(out_, fits32(central_.size()));
  put32(out_, central_at);
  put16(out_, 0);  // comment length
  central_.clear();
  count_ = 0;
  return std::move(out_);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
  int err = 0;
  std::size_t done = 0;
  while (done < bytes.size() && err == 0) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) err = errno;
    else if (n == 0) err = EIO;
  }
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) {
    std::error_code ignore;
    std::filesystem::remove(path, ignore);
    throw std::system_error(err, std::generic_category(), path.string());
  }
}

}  // namespace vantorq::excel
