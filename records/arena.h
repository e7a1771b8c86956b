// Memory for the records of one grouping call, handed out in order and
// given back all at once when the arena goes: a request's records make a
// few dozen allocations that all end together. Starts in a buffer the
// caller lends (on its stack), then takes chunks from the heap, each twice
// the last. One thread at a time.
#ifndef ZEB_RECORDS_ARENA_H_
#define ZEB_RECORDS_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace zeb {

class Arena {
 public:
  Arena(void* buffer, size_t size)
      : next_(static_cast<char*>(buffer)), end_(static_cast<char*>(buffer) + size) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    while (chunks_ != nullptr) {
      Chunk* next = chunks_->next;
      ::operator delete(chunks_);
      chunks_ = next;
    }
  }

  // REQUIRES: align is a power of two no larger than alignof(max_align_t).
  void* Allocate(size_t size, size_t align) {
    char* at = Aligned(next_, align);
    if (at > end_ || static_cast<size_t>(end_ - at) < size) {
      Grow(size + align);
      at = Aligned(next_, align);
    }
    next_ = at + size;
    return at;
  }

 private:
  struct alignas(std::max_align_t) Chunk {
    Chunk* next;
  };

  static char* Aligned(char* p, size_t align) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((value + align - 1) & ~(uintptr_t{align} - 1));
  }

  void Grow(size_t atLeast) {
    chunkSize_ = chunkSize_ * 2 > atLeast ? chunkSize_ * 2 : atLeast;
    void* memory = ::operator new(sizeof(Chunk) + chunkSize_);
    Chunk* chunk = static_cast<Chunk*>(memory);
    chunk->next = chunks_;
    chunks_ = chunk;
    next_ = reinterpret_cast<char*>(chunk + 1);
    end_ = next_ + chunkSize_;
  }

  char* next_;
  char* end_;
  Chunk* chunks_ = nullptr;
  size_t chunkSize_ = 8192;
};

// A standard allocator over an arena, or over the heap without one.
template <typename T>
class ArenaAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  ArenaAllocator() = default;
  explicit ArenaAllocator(Arena* arena) : arena_(arena) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& other) : arena_(other.arena()) {}

  T* allocate(size_t n) {
    if (arena_ == nullptr) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(arena_->Allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, size_t) {
    if (arena_ == nullptr) ::operator delete(p);
  }

  Arena* arena() const { return arena_; }
  // A copied container starts afresh on the heap.
  ArenaAllocator select_on_container_copy_construction() const { return ArenaAllocator(); }

  friend bool operator==(const ArenaAllocator& a, const ArenaAllocator& b) {
    return a.arena_ == b.arena_;
  }
  friend bool operator!=(const ArenaAllocator& a, const ArenaAllocator& b) {
    return a.arena_ != b.arena_;
  }

 private:
  Arena* arena_ = nullptr;
};

}  // namespace zeb

#endif  // ZEB_RECORDS_ARENA_H_
