#include "vantorq/excel/part_capture.h"
#include "vantorq/excel/writer_hooks.h"

#include <dlfcn.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

extern "C" bool vantorq_writer_hooks_linked;

namespace vantorq::excel {
namespace {
thread_local PartCapture* active = nullptr;
}

PartCapture::PartCapture() : previous_(active) {
  vantorq_writer_hooks_linked = true;  // keeps writer_hooks.cpp in every program that captures
  active = this;
}
PartCapture::~PartCapture() { active = previous_; }

bool PartCapture::skips(const void* worksheet) const {
  return archive_open_ && !complete_ && std::find(ahead_.begin(), ahead_.end(), worksheet) != ahead_.end();
}

void PartCapture::open_entry(Part entry) {
  close_entry();
  parts_.push_back(std::move(entry));
  open_ = true;
}

void PartCapture::append(const void* data, unsigned size) {
  if (open_) pending_.append(static_cast<const char*>(data), size);
}

void PartCapture::close_entry() {
  if (!open_) return;
  open_ = false;
  Part& part = parts_.back();
  if (!sink_) {
    part.data.append(pending_);
    pending_.clear();
    return;
  }
  // The sink works on the pending room itself, which then serves the next entry.
  part.data.swap(pending_);
  struct Recycle {
    PartCapture* self;
    ~Recycle() {
      self->pending_.swap(self->parts_.back().data);
      self->pending_.clear();
      self->parts_.pop_back();
    }
  } recycle{this};
  sink_(part);
}

}  // namespace vantorq::excel

// libxlsxwriter is linked against the system's minizip (a shared library) and
// writes its archive through the five calls below. These definitions take the
// writer's calls (the program's own symbols come first in the dynamic lookup):
// an archive opened while a PartCapture is active on the thread is that
// capture, every other archive is handed to minizip unchanged. The types are
// minizip's: zipFile is an opaque pointer, uInt and uLong are zlib's unsigned
// int and unsigned long, and zip_fileinfo is laid out as below. The writer's
// own lxw_tmpfile, called through the same lookup, is taken the same way.
// The symbols themselves are defined in writer_hooks.cpp.
namespace {

using vantorq::excel::active;
using vantorq::excel::PartCapture;

constexpr int ZIP_OK = 0;
constexpr int ZIP_PARAMERROR = -102;
constexpr int ZIP_INTERNALERROR = -104;

// Runs a call on capture `c`; no exception crosses into the writer's C code.
template <typename Fn>
int guarded(PartCapture* c, Fn fn) {
  try {
    fn();
    return ZIP_OK;
  } catch (...) {
    c->fail(std::current_exception());
    return ZIP_INTERNALERROR;
  }
}

struct ZipFileInfo {
  unsigned tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year;
  unsigned long dos_date;
  unsigned long internal_fa;
  unsigned long external_fa;
};

// minizip's own function of the same name.
template <typename Fn>
Fn next(const char* name) {
  Fn fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
  if (!fn) std::abort();  // only reached when minizip is linked in some other way
  return fn;
}

// The capture behind an archive handle, or null when minizip owns it.
PartCapture* capture_of(void* file) { return file && file == active ? active : nullptr; }

// The entry's MS-DOS date and time as minizip derives them.
void set_time(vantorq::excel::Part& p, const ZipFileInfo* fi) {
  unsigned long dos = 0;
  if (fi && fi->dos_date != 0) {
    dos = fi->dos_date;
  } else if (fi) {
    unsigned long year = fi->tm_year;
    if (year >= 1980) year -= 1980;
    else if (year >= 80) year -= 80;
    dos = ((fi->tm_mday + 32 * (fi->tm_mon + 1) + 512 * year) << 16) |
          (fi->tm_sec / 2 + 32 * fi->tm_min + 2048 * static_cast<unsigned long>(fi->tm_hour));
  }
  p.dos_time = static_cast<std::uint16_t>(dos & 0xffff);
  p.dos_date = static_cast<std::uint16_t>((dos >> 16) & 0xffff);
}

// A temporary file of the writer's, kept in memory: the writer writes each
// part to one, reads it back and closes it.
struct MemoryFile {
  std::string data;
  std::size_t at = 0;
};

ssize_t memory_read(void* cookie, char* buf, size_t size) {
  auto* f = static_cast<MemoryFile*>(cookie);
  const std::size_t n = f->at < f->data.size() ? std::min(size, f->data.size() - f->at) : 0;
  std::memcpy(buf, f->data.data() + f->at, n);
  f->at += n;
  return static_cast<ssize_t>(n);
}

ssize_t memory_write(void* cookie, const char* buf, size_t size) {
  auto* f = static_cast<MemoryFile*>(cookie);
  try {
    if (f->at == f->data.size()) {
      f->data.append(buf, size);
    } else {
      if (f->at + size > f->data.size()) f->data.resize(f->at + size);
      std::memcpy(f->data.data() + f->at, buf, size);
    }
  } catch (...) {
    errno = ENOMEM;
    return 0;  // an error, to the stream
  }
  f->at += size;
  return static_cast<ssize_t>(size);
}

int memory_seek(void* cookie, off64_t* offset, int whence) {
  auto* f = static_cast<MemoryFile*>(cookie);
  const off64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off64_t>(f->at)
                       : whence == SEEK_END ? static_cast<off64_t>(f->data.size())
                                            : -1;
  if (base < 0 || base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  f->at = static_cast<std::size_t>(base + *offset);
  *offset = static_cast<off64_t>(f->at);
  return 0;
}

int memory_close(void* cookie) {
  delete static_cast<MemoryFile*>(cookie);
  return 0;
}

}  // namespace

namespace vantorq::excel::writer_hooks {

// The writer's temporary files: in memory while a capture is active on the
// thread, since the parts never reach a file then; real files otherwise.
FILE* writer_tmpfile(char* tmpdir) {
  if (active && !active->complete()) {
    auto* f = new (std::nothrow) MemoryFile;
    if (!f) return nullptr;
    FILE* file = fopencookie(f, "w+", {memory_read, memory_write, memory_seek, memory_close});
    if (!file) delete f;
    return file;
  }
  static const auto writer = next<FILE* (*)(char*)>("lxw_tmpfile");
  return writer(tmpdir);
}

void* zip_open(const char* path, int append) {
  if (active && !active->complete()) {
    active->open_archive();
    return active;
  }
  static const auto minizip = next<void* (*)(const char*, int)>("zipOpen");
  return minizip(path, append);
}

int zip_open_entry(void* file, const char* filename, const void* zipfi, const void* extrafield_local,
                   unsigned size_extrafield_local, const void* extrafield_global, unsigned size_extrafield_global,
                   const char* comment, int method, int level, int raw, int window_bits, int mem_level, int strategy,
                   const char* password, unsigned long crc_for_crypting, unsigned long version_made_by,
                   unsigned long flag_base, int zip64) {
  if (PartCapture* c = capture_of(file)) {
    if (raw || password || !filename) return ZIP_PARAMERROR;  // the writer asks for neither
    return guarded(c, [&] {
      vantorq::excel::Part p;
      p.name = filename;
      const auto* fi = static_cast<const ZipFileInfo*>(zipfi);
      set_time(p, fi);
      p.external_attrs = fi ? static_cast<std::uint32_t>(fi->external_fa) : 0;
      p.store = method == 0;
      c->open_entry(std::move(p));
    });
  }
  using Open = int (*)(void*, const char*, const void*, const void*, unsigned, const void*, unsigned, const char*, int,
                       int, int, int, int, int, const char*, unsigned long, unsigned long, unsigned long, int);
  static const auto minizip = next<Open>("zipOpenNewFileInZip4_64");
  return minizip(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                 size_extrafield_global, comment, method, level, raw, window_bits, mem_level, strategy, password,
                 crc_for_crypting, version_made_by, flag_base, zip64);
}

int zip_write(void* file, const void* buf, unsigned len) {
  if (PartCapture* c = capture_of(file)) return guarded(c, [&] { c->append(buf, len); });
  static const auto minizip = next<int (*)(void*, const void*, unsigned)>("zipWriteInFileInZip");
  return minizip(file, buf, len);
}

int zip_close_entry(void* file) {
  if (PartCapture* c = capture_of(file)) return guarded(c, [&] { c->close_entry(); });
  static const auto minizip = next<int (*)(void*)>("zipCloseFileInZip");
  return minizip(file);
}

int zip_close(void* file, const char* global_comment) {
  if (PartCapture* c = capture_of(file)) {
    return guarded(c, [&] {
      c->close_entry();
      c->close();
    });
  }
  static const auto minizip = next<int (*)(void*, const char*)>("zipClose");
  return minizip(file, global_comment);
}

void assemble_worksheet(void* worksheet) {
  if (active && active->skips(worksheet)) return;
  static const auto writer = next<void (*)(void*)>("lxw_worksheet_assemble_xml_file");
  writer(worksheet);
}

}  // namespace vantorq::excel::writer_hooks
