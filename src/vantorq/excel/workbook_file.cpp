// The workbook written to its file: the builder, the writer's parts captured
// in memory and the finishing pass, on two threads.

#include <optional>
#include <system_error>
#include <vector>

#include "vantorq/excel/book.h"
#include "vantorq/excel/part_capture.h"
#include "vantorq/excel/part_finisher.h"
#include "vantorq/output_file.h"

namespace vantorq::excel {

namespace fs = std::filesystem;

fs::path build_workbook(const fs::path& path, const std::optional<WorkbookData>& data) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw std::system_error(ec, parent.string());
  }
  // Fails early, with the system's message, when the target or its folder cannot take the file.
  check_output_target(path);
  clear_stale_files(path);

  // The writer's archive is kept in memory; the finishing pass writes the
  // result beside the target and moves it into place. Should the writer write
  // its own file all the same, it goes beside the target and is finished from there.
  const fs::path part = path.string() + ".part";
  // Only the writer's own file goes: whatever else stands at that name stays.
  auto remove_part = [&part] {
    std::error_code ignore;
    if (fs::is_regular_file(fs::symlink_status(part, ignore))) fs::remove(part, ignore);
  };
  std::vector<SecondAxis> axes;
  std::optional<PartFinisher> finisher;
  bool captured = false;
  PartCapture capture;
  try {
    try {
      // Each sheet the builder has finished is written and compressed while
      // it fills the next ones, and each other part as soon as the writer
      // has written it. The finishing thread starts first: a new thread can
      // take a few milliseconds to be given a processor.
      finisher.emplace(std::vector<SecondAxis>{});
      Book book(data, part.string());
      finisher->set_cells(book.take_cells());
      book.on_sheet_done([&finisher](int index, std::string xml) { finisher->add_early(index, std::move(xml)); });
      book.build();
      axes = book.second_axes;
      finisher->set_axes(axes);
      capture.send_to([&finisher](Part& p) { finisher->add(p); });
      capture.written_ahead(book.sheets_handed_over());
      book.save();
      captured = capture.complete();
    } catch (...) {
      // The writer's error code stands for what finishing a part threw.
      if (capture.failure()) std::rethrow_exception(capture.failure());
      throw;
    }
  } catch (const std::system_error& e) {
    remove_part();
    throw std::system_error(e.code(), path.string());
  } catch (...) {
    remove_part();
    throw;
  }
  try {
    if (captured) {
      finisher->write(path);
    } else {
      BookCells cells = finisher->take_cells();
      finisher.reset();
      finish_workbook(part, path, axes, std::move(cells));
    }
  } catch (...) {
    std::error_code ignore;
    // A file the writer wrote itself takes the target's place; the error still reaches the caller.
    if (!captured) fs::rename(part, path, ignore);
    if (captured || ignore) remove_part();
    try {
      throw;
    } catch (const std::system_error& e) {
      throw std::system_error(e.code(), path.string());
    }
  }
  remove_part();
  return path;
}

}  // namespace vantorq::excel
