#include "vantorq/excel/part_finisher.h"

#include <system_error>
#include <utility>

#include "vantorq/output_file.h"

namespace vantorq::excel {

namespace fs = std::filesystem;

namespace {

// What the finishing pass does to one part of the archive.
enum class PartRole { sheet, chart, styles, media, other };

PartRole part_role(const std::string& name) {
  if (name.rfind("xl/worksheets/sheet", 0) == 0) return PartRole::sheet;
  if (name.rfind("xl/charts/chart", 0) == 0) return PartRole::chart;
  if (name == "xl/styles.xml") return PartRole::styles;
  if (name.rfind("xl/media/", 0) == 0) return PartRole::media;
  return PartRole::other;
}

// The sheet's position (from 0) in "xl/worksheets/sheet{n}.xml", or -1.
int sheet_index(const std::string& name) {
  constexpr std::string_view prefix = "xl/worksheets/sheet";
  int n = 0;
  std::size_t i = prefix.size();
  if (i >= name.size()) return -1;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) n = n * 10 + (name[i] - '0');
  return name.compare(i, std::string::npos, ".xml") == 0 && n > 0 ? n - 1 : -1;
}

// Rewrites `part`; true when its data was swapped with `spare` (a sheet with
// the builder's cells).
bool rewrite_part(Part& part, const std::vector<SecondAxis>& axes, const BookCells& cells, std::string& spare) {
  bool swapped = false;
  std::string& data = part.data;
  const PartRole role = part_role(part.name);
  switch (role) {
    case PartRole::sheet: {
      const int i = sheet_index(part.name);
      const SheetCells* own =
          i >= 0 && static_cast<std::size_t>(i) < cells.size() ? cells[static_cast<std::size_t>(i)].get() : nullptr;
      if (own) own->write_validations(data);
      drop_cached_results_in_place(data);
      join_validations_in_place(data);
      if (own) swapped = own->write_into(data, spare);
      break;
    }
    case PartRole::chart:
      for (const SecondAxis& a : axes) data = add_second_axis(data, a);
      data = show_axes(data);
      break;
    case PartRole::styles:
      data = order_fonts(data);
      break;
    case PartRole::media:
    case PartRole::other:
      break;
  }
  part.store = role == PartRole::media;  // images are compressed already
  return swapped;
}

// A sheet the writer left empty, for the work done ahead for it.
bool left_ahead(const Part& part) { return part.data.empty() && part_role(part.name) == PartRole::sheet; }

}  // namespace

PartFinisher::PartFinisher(std::vector<SecondAxis> axes, BookCells cells)
    : axes_(std::move(axes)), cells_(std::move(cells)) {
  worker_ = std::thread([this] { finish_in_order(); });
}

PartFinisher::~PartFinisher() { stop(); }

void PartFinisher::stop() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void PartFinisher::set_axes(std::vector<SecondAxis> axes) {
  std::lock_guard lock(mutex_);
  axes_ = std::move(axes);
}

void PartFinisher::set_cells(BookCells cells) {
  std::lock_guard lock(mutex_);
  cells_ = std::move(cells);
}

void PartFinisher::finish(Job& job) {
  Part& part = job.part;
  if (job.early >= 0) {
    // The sheet data goes to spare_ and back, so that its room, as large
    // as the largest sheet, stays here for the next one.
    const bool swapped = rewrite_part(part, axes_, cells_, spare_);
    early_[job.early] = archive_.deflate(part.data, ahead_);
    if (swapped) spare_.swap(part.data);
    return;
  }
  if (job.packed) {
    archive_.add_packed(part, *job.packed);
    return;
  }
  if (!left_ahead(part)) {
    const bool swapped = rewrite_part(part, axes_, cells_, spare_);
    archive_.add(part);
    if (swapped) spare_.swap(part.data);
    return;
  }
  auto e = early_.find(sheet_index(part.name));
  if (e == early_.end()) throw WorkbookError("a sheet was neither written nor finished ahead");
  archive_.add_deflated(part, e->second, ahead_);
  ++taken_early_;
}

void PartFinisher::finish_in_order() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // closing, and nothing left
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    busy_ = true;
    if (!failure_) {
      lock.unlock();
      try {
        finish(job);
      } catch (...) {
        lock.lock();
        failure_ = std::current_exception();
        lock.unlock();
      }
      lock.lock();
    }
    busy_ = false;
  }
}

void PartFinisher::add_early(int index, std::string sheet_xml) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    Job job;
    job.part.name = "xl/worksheets/sheet" + std::to_string(index + 1) + ".xml";
    job.part.data = std::move(sheet_xml);
    job.early = index;
    waiting_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void PartFinisher::add(Part& part) {
  bool idle = false;
  {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    idle = waiting_.empty() && !busy_;
  }
  Job job;
  if (idle || left_ahead(part)) {
    // The finishing thread has nothing else to do, or only the bytes done
    // ahead to put in place.
    job.part = std::move(part);
  } else {
    // It is still busy, with the sheets handed over ahead mostly: the part
    // is rewritten and compressed here, and it only puts the bytes in place.
    if (!packer_) packer_.emplace();
    const bool swapped = rewrite_part(part, axes_, cells_, packer_spare_);
    job.packed = std::make_unique<Packed>(pack(part, part.data, *packer_));
    if (swapped) packer_spare_.swap(part.data);
    // Everything of the part but its data, which the packed bytes stand for;
    // the data's room stays with the caller.
    std::string room;
    room.swap(part.data);
    job.part = part;
    part.data.swap(room);
  }
  part.data.clear();
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void PartFinisher::write(const fs::path& target) {
  stop();
  if (failure_) std::rethrow_exception(failure_);
  write_file_whole(target, archive_.finish());
}

void finish_parts(std::vector<Part>& parts, const fs::path& target, const std::vector<SecondAxis>& axes,
                  BookCells cells) {
  PartFinisher finisher(axes, std::move(cells));
  for (Part& p : parts) finisher.add(p);
  finisher.write(target);
}

void finish_workbook(const fs::path& saved, const fs::path& target, const std::vector<SecondAxis>& axes,
                     BookCells cells) {
  std::vector<Part> parts = read_archive(saved);
  finish_parts(parts, target, axes, std::move(cells));
}

}  // namespace vantorq::excel
