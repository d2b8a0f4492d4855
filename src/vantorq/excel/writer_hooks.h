#pragma once
// What the writer's archive and temporary-file calls do (part_capture.cpp):
// the capture active on the thread takes them, anything else is handed on to
// minizip or to the writer's own lxw_tmpfile. writer_hooks.cpp defines the
// C symbols that route the writer's calls here.

#include <cstdio>

namespace vantorq::excel::writer_hooks {

std::FILE* writer_tmpfile(char* tmpdir);
void* zip_open(const char* path, int append);
int zip_open_entry(void* file, const char* filename, const void* zipfi, const void* extrafield_local,
                   unsigned size_extrafield_local, const void* extrafield_global, unsigned size_extrafield_global,
                   const char* comment, int method, int level, int raw, int window_bits, int mem_level, int strategy,
                   const char* password, unsigned long crc_for_crypting, unsigned long version_made_by,
                   unsigned long flag_base, int zip64);
int zip_write(void* file, const void* buf, unsigned len);
int zip_close_entry(void* file);
int zip_close(void* file, const char* global_comment);
// The writer's XML for one worksheet, written to the sheet's file.
void assemble_worksheet(void* worksheet);

}  // namespace vantorq::excel::writer_hooks
