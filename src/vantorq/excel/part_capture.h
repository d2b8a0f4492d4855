#pragma once
// The writer zips every part it writes into a file, and the finishing pass
// rewrites most of them. While a PartCapture lives on a thread, the writer's
// archive on that thread is kept in memory instead, and so are the temporary
// files it writes each part to first: no file is written, and the finishing
// pass compresses and writes each part once.

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "vantorq/excel/zip_archive.h"

namespace vantorq::excel {

class PartCapture {
 public:
  PartCapture();
  ~PartCapture();
  PartCapture(const PartCapture&) = delete;
  PartCapture& operator=(const PartCapture&) = delete;

  // True once the writer has closed an archive here; false when the writer
  // wrote its file as usual.
  bool complete() const { return complete_; }
  // The captured entries, uncompressed, in the writer's order.
  std::vector<Part>& parts() { return parts_; }
  // Hands every entry to `sink` as soon as the writer closes it, instead of
  // keeping it in parts(); the entry is gone once `sink` returns. `sink` may
  // throw; the writer then reports an error.
  void send_to(std::function<void(Part&)> sink) { sink_ = std::move(sink); }

  // Worksheets (the writer's lxw_worksheet) whose XML the finishing pass
  // already has: while the writer saves its archive here, it writes nothing
  // for them, and their parts reach the sink empty.
  void written_ahead(std::vector<const void*> worksheets) { ahead_ = std::move(worksheets); }
  bool skips(const void* worksheet) const;

  // What a call from the writer threw (the writer itself only sees an error
  // code), or null.
  std::exception_ptr failure() const { return failure_; }

  // The writer's archive calls, while this capture is active.
  void open_archive() { archive_open_ = true; }
  void open_entry(Part entry);
  void append(const void* data, unsigned size);
  void close_entry();
  void close() { complete_ = true; }
  void fail(std::exception_ptr e) {
    if (!failure_) failure_ = std::move(e);
  }

 private:
  PartCapture* previous_;
  std::vector<Part> parts_;
  // The open entry's data as it comes; its room is kept from entry to entry.
  std::string pending_;
  bool open_ = false;
  std::function<void(Part&)> sink_;
  bool complete_ = false;
  bool archive_open_ = false;
  std::vector<const void*> ahead_;
  std::exception_ptr failure_;
};

}  // namespace vantorq::excel
