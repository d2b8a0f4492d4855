#pragma once
// The finishing pass over the workbook's parts: as soon as the writer hands a
// part over, a thread of its own rewrites it (finish.h) and compresses it
// once, while the writer goes on with the next part; at most a few parts
// wait in memory for it. A sheet whose cells are all in may be handed over
// before the writer saves anything, so that its data is written and
// compressed while the builder fills the next sheets. The archive is written beside the
// target as "{target}.tmp" and moved into place with one rename.

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vantorq/excel/finish.h"
#include "vantorq/excel/sheet_cells.h"
#include "vantorq/excel/zip_archive.h"

namespace vantorq::excel {

class PartFinisher {
 public:
  // `cells` holds, by sheet position, the prepared cells whose data takes the
  // place of the writer's sheet data (a null entry keeps the writer's).
  explicit PartFinisher(std::vector<SecondAxis> axes, BookCells cells = {});
  // Stops the finishing thread; what it had not finished yet is dropped.
  ~PartFinisher();
  PartFinisher(const PartFinisher&) = delete;
  PartFinisher& operator=(const PartFinisher&) = delete;

  // The charts' second axes, when they are known only after construction;
  // called before the first add().
  void set_axes(std::vector<SecondAxis> axes);
  // The cells, when they are given only after construction; called before
  // anything is handed over.
  void set_cells(BookCells cells);
  // Hands over the XML the writer gives for sheet `index` (from 0) before
  // the workbook is saved: the finishing thread rewrites and compresses it
  // ahead, and the writer's part of the same sheet, handed to add() empty,
  // takes that work. The sheet's cells are not changed after this. Never
  // waits; throws what finishing an earlier part threw.
  void add_early(int index, std::string sheet_xml);
  // Hands `part` to the finishing thread, which adds it to the archive, in
  // the order given; an empty sheet takes the work done ahead for it. The
  // part is rewritten and compressed on the calling thread while the
  // finishing thread is busy, on the finishing thread otherwise.
  // `part.data` is left empty. Throws what finishing an earlier part threw.
  void add(Part& part);
  // How many of the parts added took the work done ahead for them.
  int parts_taken_early() const { return taken_early_; }
  // Stops the finishing thread and gives back the cells handed over at
  // construction; nothing is added after this.
  BookCells take_cells() {
    stop();
    return std::move(cells_);
  }
  // Waits for every part to be finished, then writes `target`.tmp and
  // renames it to `target`. Throws std::system_error on a file error, or what
  // finishing a part threw; nothing is left at `target`.tmp.
  void write(const std::filesystem::path& target);

 private:
  struct Job {
    Part part;
    int early = -1;                  // the sheet handed over ahead, or -1 for the writer's part
    std::unique_ptr<Packed> packed;  // the writer's part as packed by add()
  };
  void finish_in_order();
  void finish(Job& job);
  void stop();

  std::vector<SecondAxis> axes_;
  BookCells cells_;
  // The finishing thread's own, until it ends.
  std::string spare_;  // room for the next sheet with the builder's data
  ArchiveWriter archive_;
  std::map<int, Deflated> early_;  // by sheet
  MappedBytes ahead_;              // the bytes of early_
  int taken_early_ = 0;
  // The calling thread's own.
  std::optional<Deflater> packer_;
  std::string packer_spare_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;  // handed over, not finished yet
  bool closing_ = false;
  bool busy_ = false;  // the finishing thread is on a part
  std::exception_ptr failure_;
  std::thread worker_;
};

// The finishing pass over parts at hand, or over the archive saved at `saved`.
void finish_parts(std::vector<Part>& parts, const std::filesystem::path& target, const std::vector<SecondAxis>& axes,
                  BookCells cells = {});
void finish_workbook(const std::filesystem::path& saved, const std::filesystem::path& target,
                     const std::vector<SecondAxis>& axes, BookCells cells = {});

}  // namespace vantorq::excel
