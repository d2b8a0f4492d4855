#pragma once
// The finishing pass over the workbook's parts: each part is rewritten
// (finish.h) and compressed once, as soon as the writer hands it over, so no
// part is kept in memory longer than that. The archive is written beside the
// target as "{target}.tmp" and moved into place with one rename.

#include <filesystem>
#include <vector>

#include "vantorq/excel/finish.h"
#include "vantorq/excel/sheet_cells.h"
#include "vantorq/excel/zip_archive.h"

namespace vantorq::excel {

class PartFinisher {
 public:
  // `cells` holds, by sheet position, the prepared cells whose data takes the
  // place of the writer's sheet data (a null entry keeps the writer's).
  explicit PartFinisher(std::vector<SecondAxis> axes, BookCells cells = {})
      : axes_(std::move(axes)), cells_(std::move(cells)) {}

  // Rewrites `part` in place and adds it to the archive.
  void add(Part& part);
  // The cells handed over at construction.
  BookCells take_cells() { return std::move(cells_); }
  // Writes `target`.tmp and renames it to `target`. Throws std::system_error
  // on a file error; nothing is left at `target`.tmp.
  void write(const std::filesystem::path& target);

 private:
  const std::vector<SecondAxis> axes_;
  BookCells cells_;
  std::string spare_;  // room for the next sheet with the builder's data
  ArchiveWriter archive_;
};

// The finishing pass over parts at hand, or over the archive saved at `saved`.
void finish_parts(std::vector<Part>& parts, const std::filesystem::path& target, const std::vector<SecondAxis>& axes,
                  BookCells cells = {});
void finish_workbook(const std::filesystem::path& saved, const std::filesystem::path& target,
                     const std::vector<SecondAxis>& axes, BookCells cells = {});

}  // namespace vantorq::excel
