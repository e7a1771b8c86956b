// Texts copied into blocks that never move, so the views handed out stay
// valid until the arena is destroyed. The blocks grow from 4 KiB to 1 MiB
// as texts come, so that the many small arenas of a frame's pieces hold
// little more than their texts. One thread at a time.
#ifndef ZEB_FRAMES_TEXT_ARENA_H_
#define ZEB_FRAMES_TEXT_ARENA_H_

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace zeb::frames {

class TextArena {
 public:
  std::string_view Store(std::string_view text) {
    if (text.empty()) return std::string_view();
    if (text.size() > kBlock / 4) return StoreApart(text);
    if (current_ == nullptr || used_ + text.size() > size_) {
      size_ = current_ == nullptr ? kFirstBlock : std::min(2 * size_, kBlock);
      while (size_ < text.size()) size_ *= 2;  // at most kBlock: the text is at most kBlock / 4
      blocks_.push_back(std::make_unique<char[]>(size_));
      current_ = blocks_.back().get();
      used_ = 0;
    }
    char* at = current_ + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return std::string_view(at, text.size());
  }

 private:
  static constexpr size_t kFirstBlock = 1 << 12;
  static constexpr size_t kBlock = 1 << 20;

  // A long text in a block of its own. Out of line, where the compiler does
  // not take a caller's short buffer for the source of a long copy.
  [[gnu::noinline]] std::string_view StoreApart(std::string_view text) {
    blocks_.push_back(std::make_unique<char[]>(text.size()));
    std::memcpy(blocks_.back().get(), text.data(), text.size());
    return std::string_view(blocks_.back().get(), text.size());
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* current_ = nullptr;  // the block being filled, the last small one
  size_t size_ = 0;          // of the block being filled
  size_t used_ = 0;
};

}  // namespace zeb::frames

#endif  // ZEB_FRAMES_TEXT_ARENA_H_
