#pragma once
// Memory for the cells a workbook's builder keeps: one large mapping, in huge
// pages where the system gives them, handed out in order and given back
// whole when the last user goes. A workbook's cells take a few megabytes that
// are written once; in 4 KB pages each page costs a fault on first write.

#include <cstddef>
#include <memory>
#include <new>

namespace vantorq::excel {

class CellArena {
 public:
  // Reserves `bytes` of address space; memory is only taken as it is written.
  explicit CellArena(std::size_t bytes = std::size_t{64} << 20);
  ~CellArena();
  CellArena(const CellArena&) = delete;
  CellArena& operator=(const CellArena&) = delete;

  // `bytes` at `align`, or nullptr when the arena is used up (or was never mapped).
  void* take(std::size_t bytes, std::size_t align) noexcept;
  // Gives `bytes` at `p` back when they are the last taken; otherwise they
  // stay used until the arena goes.
  void give_back(void* p, std::size_t bytes) noexcept;
  bool holds(const void* p) const noexcept {
    return base_ && static_cast<const char*>(p) >= base_ && static_cast<const char*>(p) < base_ + size_;
  }

 private:
  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  void* mapping_ = nullptr;
  std::size_t mapped_ = 0;
};

// An allocator over a shared CellArena; without one, or once it is used up,
// the ordinary heap.
template <typename T>
class ArenaAllocator {
 public:
  using value_type = T;
  ArenaAllocator() noexcept = default;
  explicit ArenaAllocator(std::shared_ptr<CellArena> arena) noexcept : arena_(std::move(arena)) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    if (arena_)
      if (void* p = arena_->take(n * sizeof(T), alignof(T))) return static_cast<T*>(p);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (arena_ && arena_->holds(p)) arena_->give_back(p, n * sizeof(T));
    else std::allocator<T>().deallocate(p, n);
  }
  const std::shared_ptr<CellArena>& arena() const noexcept { return arena_; }

  template <typename U>
  bool operator==(const ArenaAllocator<U>& other) const noexcept {
    return arena_ == other.arena();
  }

 private:
  std::shared_ptr<CellArena> arena_;
};

}  // namespace vantorq::excel
