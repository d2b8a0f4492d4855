#include "vantorq/excel/zip_archive.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <memory>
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

void patch32(std::string& s, std::size_t pos, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[pos + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Sizes and offsets past the plain ZIP limits would need ZIP64 records.
std::uint32_t fits32(std::size_t v) {
  if (v >= std::numeric_limits<std::uint32_t>::max()) throw WorkbookError("the workbook is too large");
  return static_cast<std::uint32_t>(v);
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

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

std::string archive_bytes(const std::vector<Part>& parts, int level) {
  std::unique_ptr<libdeflate_compressor, CompressorFree> deflater(libdeflate_alloc_compressor(level));
  if (!deflater) throw std::bad_alloc();
  std::size_t bound = 22;
  for (const Part& p : parts)
    bound += 76 + 2 * p.name.size() + libdeflate_deflate_compress_bound(deflater.get(), p.data.size());
  std::string out, central;
  out.reserve(bound);
  for (const Part& p : parts) {
    const std::uint32_t offset = fits32(out.size());
    const std::uint32_t size = fits32(p.data.size());
    if (p.name.size() > 0xffff) throw WorkbookError("a workbook part name is too long");
    const auto crc = static_cast<std::uint32_t>(libdeflate_crc32(0, p.data.data(), p.data.size()));
    const std::uint32_t method = p.store ? STORED : DEFLATED;
    std::string head;  // the fields the local and the central header share
    put32(head, VERSION);  // version needed (16 bits) and flags (16 bits, none)
    put16(head, method);
    put16(head, p.dos_time);
    put16(head, p.dos_date);
    put32(head, crc);
    put32(head, 0);  // compressed size, set below
    put32(head, size);
    put16(head, static_cast<std::uint32_t>(p.name.size()));
    put16(head, 0);  // extra field length

    put32(out, LOCAL_SIG);
    const std::size_t local_head = out.size();
    out += head;
    out += p.name;
    const std::size_t data_at = out.size();
    if (p.store) {
      out += p.data;
    } else {
      const std::size_t cap = libdeflate_deflate_compress_bound(deflater.get(), p.data.size());
      out.resize(data_at + cap);
      const std::size_t n = libdeflate_deflate_compress(deflater.get(), p.data.data(), p.data.size(), out.data() + data_at, cap);
      if (n == 0) throw WorkbookError("cannot compress a workbook part");
      out.resize(data_at + n);
    }
    const std::uint32_t compressed = fits32(out.size() - data_at);
    patch32(out, local_head + 14, compressed);

    put32(central, CENTRAL_SIG);
    put16(central, VERSION);  // version made by: 2.0, MS-DOS
    const std::size_t central_head = central.size();
    central += head;
    patch32(central, central_head + 14, compressed);
    put16(central, 0);  // comment length
    put16(central, 0);  // disk number
    put16(central, 0);  // internal attributes
    put32(central, p.external_attrs);
    put32(central, offset);
    central += p.name;
  }
  if (parts.size() >= 0xffff) throw WorkbookError("the workbook has too many parts");
  const std::uint32_t central_at = fits32(out.size());
  out += central;
  put32(out, END_SIG);
  put32(out, 0);  // this disk, the disk with the central directory
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put32(out, fits32(central.size()));
  put32(out, central_at);
  put16(out, 0);  // comment length
  return out;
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
