#include "vantorq/excel/stored_parts.h"

#include <dlfcn.h>

#include <cstdlib>

namespace vantorq::excel {
namespace {
thread_local bool store_parts = false;
}

StoredParts::StoredParts() : previous_(store_parts) { store_parts = true; }
StoredParts::~StoredParts() { store_parts = previous_; }

}  // namespace vantorq::excel

// libxlsxwriter is linked against the system's minizip (a shared library) and
// opens each archive entry with this call, always asking for deflate. This
// definition takes the writer's calls (the program's own symbols come first in
// the dynamic lookup), asks for a stored entry while a StoredParts is active,
// and hands everything else to minizip unchanged. The types are minizip's:
// zipFile and zip_fileinfo are passed through untouched, uInt and uLong are
// zlib's unsigned int and unsigned long.
extern "C" int zipOpenNewFileInZip4_64(void* file, const char* filename, const void* zipfi,
                                       const void* extrafield_local, unsigned size_extrafield_local,
                                       const void* extrafield_global, unsigned size_extrafield_global,
                                       const char* comment, int method, int level, int raw, int window_bits,
                                       int mem_level, int strategy, const char* password,
                                       unsigned long crc_for_crypting, unsigned long version_made_by,
                                       unsigned long flag_base, int zip64) {
  using Open = int (*)(void*, const char*, const void*, const void*, unsigned, const void*, unsigned, const char*, int,
                       int, int, int, int, int, const char*, unsigned long, unsigned long, unsigned long, int);
  static const Open minizip = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
  if (!minizip) std::abort();  // only reached when minizip is linked in some other way
  if (vantorq::excel::store_parts && !raw && !password) {
    method = 0;  // stored
    level = 0;
  }
  return minizip(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                 size_extrafield_global, comment, method, level, raw, window_bits, mem_level, strategy, password,
                 crc_for_crypting, version_made_by, flag_base, zip64);
}
