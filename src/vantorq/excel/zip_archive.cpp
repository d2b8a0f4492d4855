/*
 * Reads a ZIP archive into parts with libzip, and builds a new one in memory from parts compressed
 * with libdeflate. Each added part puts its local header and data at the end of a growing mapped
 * buffer and its directory record into a separate string. Finishing appends that directory and the
 * end record, after which nothing more can be added. The resulting view points into the writer's
 * buffer, so it must be written out before the writer goes.
 */
#include "vantorq/excel/zip_archive.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace vantorq::excel {

namespace {

zip_uint64_t at(std::size_t index) { return static_cast<zip_uint64_t>(index); }

// An archive opened for reading, discarded when it goes.
struct ZipIn {
  zip_t* za = nullptr;
  ~ZipIn() { zip_discard(za); }
  // The exception copies the message before the destructor closes the archive that owns it.
  [[noreturn]] void fail() const { throw WorkbookError(zip_strerror(za)); }
};

// Sizes and offsets past the plain ZIP limits would need ZIP64 records.
std::uint32_t fits32(std::size_t v) {
  // The largest value itself is refused as well, because 0xFFFFFFFF in these fields marks a ZIP64
  // entry.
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
    // A failed open leaves no archive to ask, so the message comes from the code. It is copied
    // before zip_error_fini releases it.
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
      // MS-DOS dates begin in 1980, so an earlier time leaves the part's own defaults. Seconds are
      // halved to fit five bits: 2024-03-05 14:30:10 becomes time 29637 and date 44 << 9 | 3 << 5
      // | 5 = 22629.
      if (tm.tm_year >= 80) {
        p.dos_time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
        p.dos_date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
      }
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attrs = 0;
    // Attributes that cannot be read are no error; the part keeps its default.
    if (zip_file_get_external_attributes(in.za, at(i), 0, &opsys, &attrs) == 0) p.external_attrs = attrs;
    zip_file_t* f = zip_fopen_index(in.za, at(i), 0);
    if (!f) in.fail();
    p.data.assign(st.size, '\0');
    const zip_int64_t got = st.size ? zip_fread(f, p.data.data(), st.size) : 0;
    // Closed before the check, so that a short read does not leave the entry open when it throws.
    zip_fclose(f);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) throw WorkbookError("cannot read a workbook part");
  }
  return parts;
}

Deflater::Deflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {
  if (!compressor_) throw std::bad_alloc();
}

Deflater::~Deflater() { libdeflate_free_compressor(compressor_); }

// The worst-case size for this input; an output buffer of that size is large enough for compress
// to succeed.
std::size_t Deflater::bound(std::size_t size) const { return libdeflate_deflate_compress_bound(compressor_, size); }

std::size_t Deflater::compress(std::string_view data, char* out, std::size_t room) {
  const std::size_t n = libdeflate_deflate_compress(compressor_, data.data(), data.size(), out, room);
  // libdeflate returns 0 when the output does not fit. Even empty input yields a few bytes of
  // deflate stream, so 0 cannot be a real result.
  if (n == 0) throw WorkbookError("cannot compress a workbook part");
  return n;
}

// Compresses or copies a part without touching an archive, so add_packed can place it later. The
// checksum and raw size describe the uncompressed data, as ZIP headers require.
Packed pack(const Part& part, std::string_view data, Deflater& deflater) {
  Packed p;
  p.stored = part.store;
  p.raw_size = data.size();
  p.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
  if (part.store) {
    p.bytes.assign(data);
  } else {
    p.bytes.resize(deflater.bound(data.size()));
    // The compression runs first, into the worst-case room, and its result then trims the string
    // to the bytes used.
    p.bytes.resize(deflater.compress(data, p.bytes.data(), p.bytes.size()));
  }
  return p;
}

ArchiveWriter::ArchiveWriter(int level) : deflater_(level) {}

ArchiveWriter::~ArchiveWriter() = default;

MappedBytes::~MappedBytes() {
  if (out_) ::munmap(out_, capacity_);
}

// Returns the position behind the used bytes with room for more, but leaves the used size alone:
// the caller writes and then calls grow. The buffer may move, so pointers from earlier calls are
// no longer valid.
char* MappedBytes::room(std::size_t more) {
  const std::size_t need = size_ + more;
  if (need > capacity_) {
    // Mapped memory of its own: pages are only taken as they are written, and
    // the mapping grows in place or is moved without copying, whichever thread
    // adds the part.
    constexpr std::size_t page = 1 << 16;
    // At least doubles the capacity, starts at 4 MiB and rounds up to 64 KiB. From 4 MiB, a need
    // of 5 MiB gives 8 MiB and a need of 9 MiB gives 9 MiB.
    const std::size_t cap = (std::max({need, 2 * capacity_, std::size_t{4} << 20}) + page - 1) / page * page;
    void* grown = MAP_FAILED;
    if (!out_) {
      grown = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    } else {
#ifdef __linux__
      grown = ::mremap(out_, capacity_, cap, MREMAP_MAYMOVE);
#else
      grown = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (grown != MAP_FAILED) {
        std::memcpy(grown, out_, size_);
        ::munmap(out_, capacity_);
      }
#endif
    }
    // The old mapping and its fields are still unchanged here, so the bytes written so far survive
    // a failure.
    if (grown == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(grown, cap, MADV_HUGEPAGE);  // a hint: fewer page faults where huge pages are given
#endif
    out_ = static_cast<char*>(grown);
    capacity_ = cap;
  }
  return out_ + size_;
}

namespace {

// ZIP numbers are little-endian. Writing byte by byte gives that order on any processor.
char* put16(char* p, std::uint32_t v) {
  p[0] = static_cast<char>(v & 0xff);
  p[1] = static_cast<char>((v >> 8) & 0xff);
  return p + 2;
}

char* put32(char* p, std::uint32_t v) { return put16(put16(p, v & 0xffff), v >> 16); }

constexpr std::size_t LOCAL_HEAD = 30;  // a local header without its name

}  // namespace

void ArchiveWriter::check_entry(const std::string& name) const {
  if (finished_) throw std::logic_error("the archive is finished");
  // A count of 0xffff marks a ZIP64 archive, so 65534 parts is the most accepted.
  if (count_ + 1 >= 0xffff) throw WorkbookError("the workbook has too many parts");
  if (name.size() > 0xffff) throw WorkbookError("a workbook part name is too long");
}

void ArchiveWriter::add(const Part& part, std::string_view data) {
  check_entry(part.name);
  // The data goes behind a header not yet written: with a 20-character name it starts 50 bytes in.
  const std::size_t data_at = LOCAL_HEAD + part.name.size();
  std::size_t stored = data.size();
  if (part.store) {
    std::memcpy(out_.room(data_at + stored) + data_at, data.data(), stored);
  } else {
    // Compressed straight behind the header, which is filled in afterwards.
    const std::size_t cap = deflater_.bound(data.size());
    stored = deflater_.compress(data, out_.room(data_at + cap) + data_at, cap);
  }
  put_headers(part, !part.store, stored, static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size())),
              data.size());
}

Deflated ArchiveWriter::deflate(std::string_view data, MappedBytes& into) {
  Deflated d;
  // Kept as an offset, not a pointer, because the buffer can move when a later part is added.
  // add_deflated must be given the same buffer.
  d.at = into.size();
  const std::size_t cap = deflater_.bound(data.size());
  d.size = deflater_.compress(data, into.room(cap), cap);
  into.grow(d.size);
  d.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
  d.raw_size = data.size();
  return d;
}

void ArchiveWriter::add_deflated(const Part& part, const Deflated& d, const MappedBytes& from) {
  add_bytes(part, {from.data() + d.at, d.size}, true, d.crc, d.raw_size);
}

void ArchiveWriter::add_packed(const Part& part, const Packed& packed) {
  // The packed data's own flag decides the method, so the header matches the bytes even if the
  // part's store setting has changed since.
  add_bytes(part, packed.bytes, !packed.stored, packed.crc, packed.raw_size);
}

void ArchiveWriter::add_bytes(const Part& part, std::string_view bytes, bool deflated, std::uint32_t crc,
                              std::size_t raw_size) {
  check_entry(part.name);
  const std::size_t data_at = LOCAL_HEAD + part.name.size();
  std::memcpy(out_.room(data_at + bytes.size()) + data_at, bytes.data(), bytes.size());
  put_headers(part, deflated, bytes.size(), crc, raw_size);
}

// Completes an entry whose data already lies behind the space for its header. The size checks come
// before grow, so a part that is too large leaves the archive as it was.
void ArchiveWriter::put_headers(const Part& part, bool deflated, std::size_t stored, std::uint32_t crc,
                                std::size_t raw_size) {
  const std::uint32_t offset = fits32(out_.size());
  // The fields the local and the central header share.
  char head[26];
  char* h = put32(head, VERSION);  // version needed (16 bits) and flags (16 bits, none)
  h = put16(h, deflated ? DEFLATED : STORED);
  h = put16(h, part.dos_time);
  h = put16(h, part.dos_date);
  h = put32(h, crc);
  h = put32(h, fits32(stored));
  h = put32(h, fits32(raw_size));
  h = put16(h, static_cast<std::uint32_t>(part.name.size()));
  put16(h, 0);  // extra field length

  char* local = out_.data() + out_.size();
  std::memcpy(put32(local, LOCAL_SIG), head, sizeof head);
  std::memcpy(local + LOCAL_HEAD, part.name.data(), part.name.size());
  out_.grow(LOCAL_HEAD + part.name.size() + stored);

  char fixed[20];
  char* c = put32(fixed, CENTRAL_SIG);
  put16(c, VERSION);  // version made by: 2.0, MS-DOS
  // Six bytes here, the 26 shared ones and the 14 below make up the 46-byte fixed part of a
  // directory record.
  central_.append(fixed, 6);
  central_.append(head, sizeof head);
  c = put16(fixed, 0);  // comment length
  c = put16(c, 0);      // disk number
  c = put16(c, 0);      // internal attributes
  c = put32(c, part.external_attrs);
  c = put32(c, offset);
  central_.append(fixed, static_cast<std::size_t>(c - fixed));
  central_ += part.name;
  ++count_;
}

// A second call returns the same bytes again. An archive without parts is just the 22-byte end
// record.
std::string_view ArchiveWriter::finish() {
  if (finished_) return {out_.data(), out_.size()};
  const std::uint32_t central_at = fits32(out_.size());
  const std::uint32_t central_size = fits32(central_.size());
  char* p = out_.room(central_.size() + 22);
  std::memcpy(p, central_.data(), central_.size());
  p += central_.size();
  p = put32(p, END_SIG);
  p = put32(p, 0);  // this disk, the disk with the central directory
  // Written twice: the entries on this disk and the entries in total.
  p = put16(p, static_cast<std::uint32_t>(count_));
  p = put16(p, static_cast<std::uint32_t>(count_));
  p = put32(p, central_size);
  p = put32(p, central_at);
  put16(p, 0);  // comment length
  out_.grow(central_.size() + 22);
  std::string().swap(central_);
  finished_ = true;
  return {out_.data(), out_.size()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
  int err = 0;
  std::size_t done = 0;
  while (done < bytes.size() && err == 0) {
    // A write may take only some of the bytes, so the loop goes on from there and repeats
    // interrupted calls. A result of 0 becomes EIO, which keeps it from looping forever.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) err = errno;
    else if (n == 0) err = EIO;
  }
  // Some file systems report a failed write only on close. An earlier error is kept, since it is
  // the cause.
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) {
    std::error_code ignore;
    // A partly written file is removed, so a failure leaves no truncated workbook behind.
    std::filesystem::remove(path, ignore);
    throw std::system_error(err, std::generic_category(), path.string());
  }
}

}  // namespace vantorq::excel
