#pragma once
// The finishing pass over the workbook's parts: each part is rewritten
// (finish.h) and compressed once, as soon as the writer hands it over, so no
// part is kept in memory longer than that. The archive is written beside the
// target as "{target}.tmp" and moved into place with one rename.

#include <filesystem>
#include <optional>
#include <vector>

#include "vantorq/excel/finish.h"
#include "vantorq/excel/sheet_cells.h"
#include "vantorq/excel/zip_archive.h"

namespace vantorq::excel {

class PartFinisher {
 public:
  // `sheets` holds, by sheet position, the data that takes the place of the
  // writer's sheet data (an empty entry keeps the writer's).
  explicit PartFinisher(std::vector<SecondAxis> axes, std::vector<std::optional<SheetData>> sheets = {})
      : axes_(std::move(axes)), sheets_(std::move(sheets)) {}

  // Rewrites `part` in place and adds it to the archive.
  void add(Part& part);
  // The sheet data not used yet (all of it when no part came).
  std::vector<std::optional<SheetData>> take_sheets() { return std::move(sheets_); }
  // Writes `target`.tmp and renames it to `target`. Throws std::system_error
  // on a file error; nothing is left at `target`.tmp.
  void write(const std::filesystem::path& target);

 private:
  const std::vector<SecondAxis> axes_;
  std::vector<std::optional<SheetData>> sheets_;
  ArchiveWriter archive_;
};

// The finishing pass over parts at hand, or over the archive saved at `saved`.
void finish_parts(std::vector<Part>& parts, const std::filesystem::path& target, const std::vector<SecondAxis>& axes,
                  std::vector<std::optional<SheetData>> sheets = {});
void finish_workbook(const std::filesystem::path& saved, const std::filesystem::path& target,
                     const std::vector<SecondAxis>& axes, std::vector<std::optional<SheetData>> sheets = {});

}  // namespace vantorq::excel
