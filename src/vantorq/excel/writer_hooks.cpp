// The C symbols through which libxlsxwriter's calls to minizip and to its own
// lxw_tmpfile reach writer_hooks.h: a program's or a module's own definitions
// come first in the dynamic lookup. They are exported explicitly, so that the
// workbook module, which exports nothing else of its libraries, still takes
// the writer's calls; the module compiles this file itself for that.

#include "vantorq/excel/writer_hooks.h"

#define VANTORQ_WRITER_HOOK extern "C" __attribute__((visibility("default")))

// Referenced by PartCapture, so that this file is linked wherever a capture is.
extern "C" {
__attribute__((visibility("default"))) bool vantorq_writer_hooks_linked = false;
}

namespace hooks = vantorq::excel::writer_hooks;

VANTORQ_WRITER_HOOK std::FILE* lxw_tmpfile(char* tmpdir) { return hooks::writer_tmpfile(tmpdir); }

VANTORQ_WRITER_HOOK void* zipOpen(const char* path, int append) { return hooks::zip_open(path, append); }

VANTORQ_WRITER_HOOK int zipOpenNewFileInZip4_64(void* file, const char* filename, const void* zipfi,
                                                const void* extrafield_local, unsigned size_extrafield_local,
                                                const void* extrafield_global, unsigned size_extrafield_global,
                                                const char* comment, int method, int level, int raw, int window_bits,
                                                int mem_level, int strategy, const char* password,
                                                unsigned long crc_for_crypting, unsigned long version_made_by,
                                                unsigned long flag_base, int zip64) {
  return hooks::zip_open_entry(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                               size_extrafield_global, comment, method, level, raw, window_bits, mem_level, strategy,
                               password, crc_for_crypting, version_made_by, flag_base, zip64);
}

VANTORQ_WRITER_HOOK int zipWriteInFileInZip(void* file, const void* buf, unsigned len) {
  return hooks::zip_write(file, buf, len);
}

VANTORQ_WRITER_HOOK int zipCloseFileInZip(void* file) { return hooks::zip_close_entry(file); }

VANTORQ_WRITER_HOOK int zipClose(void* file, const char* global_comment) {
  return hooks::zip_close(file, global_comment);
}

VANTORQ_WRITER_HOOK void lxw_worksheet_assemble_xml_file(void* worksheet) { hooks::assemble_worksheet(worksheet); }
