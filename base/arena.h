// Memory for the records of one grouping call, handed out in order and
// given back all at once when the arena goes: a request's records make a
// few dozen allocations that all end together. Starts in a buffer the
// caller lends (on its stack), then takes chunks from the heap, keeping a
// few for the thread's next arenas. One thread at a time.
#ifndef ZEB_BASE_ARENA_H_
#define ZEB_BASE_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/platform.h"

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
      Release(chunks_);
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
  // Chunks hold kChunkSize bytes, or as many as one larger allocation needs.
  static constexpr size_t kChunkSize = 32768;
  // Chunks of the usual size a thread keeps for its next requests: giving
  // them back to the allocator would have it return the memory to the
  // system and take it again, page by page, for every large spell.
  static constexpr size_t kKeptChunks = 16;

  struct alignas(std::max_align_t) Chunk {
    Chunk* next;
    size_t size;
  };
  struct Spare {
    Chunk* chunks = nullptr;
    size_t count = 0;
    ~Spare() {
      while (chunks != nullptr) {
        Chunk* next = chunks->next;
        ::operator delete(chunks);
        chunks = next;
      }
    }
  };
  static Spare& Spares() { return platform::PerThread<Spare>(); }

  static char* Aligned(char* p, size_t align) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((value + align - 1) & ~(uintptr_t{align} - 1));
  }

  static void Release(Chunk* chunk) {
    Spare& spare = Spares();
    if (chunk->size == kChunkSize && spare.count < kKeptChunks) {
      chunk->next = spare.chunks;
      spare.chunks = chunk;
      ++spare.count;
    } else {
      ::operator delete(chunk);
    }
  }

  void Grow(size_t atLeast) {
    const size_t size = atLeast > kChunkSize ? atLeast : kChunkSize;
    Chunk* chunk = nullptr;
    Spare& spare = Spares();
    if (size == kChunkSize && spare.chunks != nullptr) {
      chunk = spare.chunks;
      spare.chunks = chunk->next;
      --spare.count;
    } else {
      chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk) + size));
      chunk->size = size;
    }
    chunk->next = chunks_;
    chunks_ = chunk;
    next_ = reinterpret_cast<char*>(chunk + 1);
    end_ = next_ + size;
  }

  char* next_;
  char* end_;
  Chunk* chunks_ = nullptr;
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

#endif  // ZEB_BASE_ARENA_H_
