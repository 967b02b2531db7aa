#pragma once
// First-in first-out bytes: packets go in at the back, chunks come out at the
// front. The storage grows to the largest backlog seen and is never shrunk.

#include <cstddef>
#include <span>
#include <vector>

namespace veltra::audio {

class ByteQueue {
  public:
    std::size_t size() const { return storage_.size() - head_; }

    // Room for `bytes` more at the back, so that appending them does not
    // reallocate.
    void reserve_back(std::size_t bytes);
    void append(std::span<const std::byte> bytes);
    void append_zeros(std::size_t count);

    // The first `count` bytes; count <= size().
    std::span<const std::byte> front(std::size_t count) const;
    void pop_front(std::size_t count);

    std::size_t capacity() const { return storage_.capacity(); }

  private:
    void compact();

    std::vector<std::byte> storage_;
    std::size_t head_ = 0;  // bytes before it are already taken
};

}  // namespace veltra::audio
