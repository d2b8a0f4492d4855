#include "vantorq/excel/cell_arena.h"

#include <sys/mman.h>

#include <cstdint>

namespace vantorq::excel {

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
}

CellArena::CellArena(std::size_t bytes) {
  // Mapped one huge page larger, so that the arena can start on a huge-page boundary.
  const std::size_t mapped = bytes + HUGE_PAGE;
  void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return;  // every allocation then comes from the heap
  mapping_ = m;
  mapped_ = mapped;
  const auto at = reinterpret_cast<std::uintptr_t>(m);
  base_ = static_cast<char*>(m) + ((HUGE_PAGE - at % HUGE_PAGE) % HUGE_PAGE);
  size_ = bytes;
#ifdef MADV_HUGEPAGE
  ::madvise(base_, size_, MADV_HUGEPAGE);  // a hint: without huge pages it works all the same
#endif
}

CellArena::~CellArena() {
  if (mapping_) ::munmap(mapping_, mapped_);
}

void* CellArena::take(std::size_t bytes, std::size_t align) noexcept {
  if (!base_) return nullptr;
  const std::size_t start = (used_ + align - 1) / align * align;
  if (start > size_ || bytes > size_ - start) return nullptr;
  used_ = start + bytes;
  return base_ + start;
}

void CellArena::give_back(void* p, std::size_t bytes) noexcept {
  if (static_cast<char*>(p) + bytes == base_ + used_) used_ = static_cast<std::size_t>(static_cast<char*>(p) - base_);
}

}  // namespace vantorq::excel
