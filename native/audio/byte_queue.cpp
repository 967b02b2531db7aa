/*
 * Taken bytes stay in storage behind head_ until room is reserved, so popping never moves bytes.
 */
#include "audio/byte_queue.hpp"

#include <algorithm>
#include <iterator>

namespace veltra::audio {

void ByteQueue::compact() {
    if (head_ == 0) {
        return;
    }
    const auto first = storage_.begin() + static_cast<std::ptrdiff_t>(head_);
    std::move(first, storage_.end(), storage_.begin());
    storage_.resize(storage_.size() - head_);
    head_ = 0;
}

void ByteQueue::reserve_back(std::size_t bytes) {
    // Compacting first lets the reserve reuse the room of bytes already taken.
    compact();
    storage_.reserve(storage_.size() + bytes);
}

void ByteQueue::append(std::span<const std::byte> bytes) {
    storage_.insert(storage_.end(), bytes.begin(), bytes.end());
}

void ByteQueue::append_zeros(std::size_t count) {
    storage_.resize(storage_.size() + count, std::byte{0});
}

std::span<const std::byte> ByteQueue::front(std::size_t count) const {
    return std::span<const std::byte>(storage_).subspan(head_, count);
}

void ByteQueue::pop_front(std::size_t count) {
    // Popping past the end takes only what is left (10 held, pop 15: head_ advances 10); an
    // emptied queue is cleared and head_ reset, so no compaction is needed.
    head_ += std::min(count, size());
    if (head_ == storage_.size()) {
        storage_.clear();
        head_ = 0;
    }
}

}  // namespace veltra::audio
